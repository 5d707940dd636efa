// A pill: a short status word on a capsule of its own colour: the text in the tint,
// the capsule the tint at 16 %, padded 8 px left and right and 3 px top and
// bottom, so the pill is as large as its padded text.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QWidget>

namespace havlorn {

class PillView : public QWidget {
  public:
    PillView(const QString& text, ColorRef tint, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setTint(ColorRef tint);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    ColorRef tint_;
};

} // namespace havlorn
