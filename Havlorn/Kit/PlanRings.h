// Two concentric plan-usage rings, 40 and 26 px across and 5 px thick: the
// outer one the session window, the inner one the week, each on a faint
// track and filled clockwise from the top to its share of 100 %; a missing
// value shows only its track.
// Thread-safety: GUI thread.
#pragma once

#include <QWidget>

#include <optional>

namespace havlorn {

class PlanRings : public QWidget {
  public:
    PlanRings(std::optional<double> session, std::optional<double> week, QWidget* parent = nullptr);
    void setValues(std::optional<double> session, std::optional<double> week);
    QSize sizeHint() const override { return {40, 40}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<double> session_;
    std::optional<double> week_;
};

} // namespace havlorn
