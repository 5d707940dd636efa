#include "Havlorn/Kit/Card.h"

#include "Havlorn/Kit/Colors.h"

#include <QPainter>
#include <QPainterPath>

namespace havlorn {

namespace Kit {

void paintCard(QPainter& p, const QRectF& rect, qreal radius, const QWidget* colours) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    p.fillPath(shape, color(ColorRole::cardFill, colours));
    QPen pen(color(ColorRole::cardStroke, colours), 0.5);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), std::max<qreal>(0, radius - 0.25),
                      std::max<qreal>(0, radius - 0.25));
    p.restore();
}

void paintRounded(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, radius, radius);
    p.restore();
}

} // namespace Kit

Card::Card(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Kit::paintCard(p, QRectF(rect()), radius_, this);
}

} // namespace havlorn
