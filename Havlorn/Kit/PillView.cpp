/*
 * Paints a text centred on a rounded fill of its tint and sizes itself to fit. The constructor and
 * setText keep the text, the accessible name and the size hint in step, and paintEvent resolves
 * the colours anew on each paint.
 */
#include "Havlorn/Kit/PillView.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace havlorn {

namespace {
constexpr qreal padX = 8;
constexpr qreal padY = 3;
QFont pillFont() { return Fonts::sans(11, QFont::DemiBold); }
} // namespace

PillView::PillView(const QString& text, ColorRef tint, QWidget* parent)
    : QWidget(parent), text_(text), tint_(tint) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(pillFont());
    // Painted: its name is what it says.
    setAccessibleName(text);
}

void PillView::setText(const QString& text) {
    // An unchanged text costs neither a layout pass nor a repaint.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void PillView::setTint(ColorRef tint) {
    tint_ = tint;
    update();
}

QSize PillView::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounds up so that fractional text widths are not clipped: an advance of 30.2 plus 16 of
    // padding gives 47.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 2 * padX)),
            static_cast<int>(std::ceil(metrics.height() + 2 * padY))};
}

void PillView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Kit::resolve(tint_, this);
    QColor fill = tint;
    fill.setAlphaF(tint.alphaF() * 0.16);
    const QRectF box = QRectF(rect());
    // A radius of half the height makes the ends full half circles.
    Kit::paintRounded(p, box, box.height() / 2, fill);
    p.setPen(Kit::textColor(tint_, this));
    p.setFont(font());
    p.drawText(box, Qt::AlignCenter, text_);
}

} // namespace havlorn
