// The panel under an expanded process row: CPU, memory and energy of its
// whole tree (from the state's row sampling) and the identity line, which
// can be selected and copied.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/RowDetailModel.h"

#include <QWidget>

namespace havlorn {

class Label;

class RowDetailView : public QWidget {
  public:
    explicit RowDetailView(QWidget* parent = nullptr);
    void set(const RowDetailModel& model);
    const RowDetailModel& model() const { return model_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct FigureView {
        Label* label;
        Label* value;
    };
    void setFigure(FigureView& view, const RowDetailModel::Figure& figure);

    RowDetailModel model_;
    FigureView cpu_{}, memory_{}, energy_{};
    Label* identity_;
};

} // namespace havlorn
