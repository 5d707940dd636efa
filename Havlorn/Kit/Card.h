// The card look: a rounded surface filled with cardFill and bordered by a
// 0.5-px cardStroke line that lies wholly inside the shape. No padding, no
// shadow, no clipping: callers pad their own content. `Card` is a plain
// container widget drawn that way; paintCard draws it for custom painters.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QWidget>

class QPainter;

namespace havlorn {

namespace Kit {
void paintCard(QPainter& painter, const QRectF& rect, qreal radius, const QWidget* colours);
// A rounded rectangle filled with one colour (chips, banners, tiles' backgrounds).
void paintRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill);
} // namespace Kit

class Card : public QWidget {
  public:
    explicit Card(qreal radius, QWidget* parent = nullptr);
    qreal radius() const { return radius_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal radius_;
};

// A plain container drawn as a rounded rectangle of one colour, resolved at
// paint time, so it follows the theme (the shaded boxes of sheets and inspectors).
class ShadedPanel : public QWidget {
  public:
    ShadedPanel(ColorRef fill, qreal radius, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ColorRef fill_;
    qreal radius_;
};

} // namespace havlorn
