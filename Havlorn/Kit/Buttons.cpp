#include "Havlorn/Kit/Buttons.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"

#include <QPainter>

namespace havlorn {

namespace {
QFont buttonFont() { return Fonts::sans(12, QFont::DemiBold); }
} // namespace

KitButton::KitButton(const QString& text, Style style, ColorRef tint, QWidget* parent)
    : QPushButton(text, parent), style_(style), tint_(tint) {
    setFont(buttonFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KitButton::sizeHint() const { return {QFontMetrics(font()).horizontalAdvance(text()) + 24, 26}; }

void KitButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor ink;
    if (style_ == Style::prominent) {
        QColor fill = Kit::resolve(tint_, this);
        if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45f);
        if (isDown()) fill = fill.darker(115);
        Kit::paintRounded(p, box, 6, fill);
        // Light fills (the dark theme's violet or amber) take dark text.
        ink = fill.lightnessF() > 0.7 ? QColor(20, 16, 40) : QColor(255, 255, 255);
    } else {
        Kit::paintCard(p, box, 6, this);
        if (isDown()) Kit::paintRounded(p, box, 6, Kit::color(ColorRole::hoverFill, this));
        ink = Kit::color(ColorRole::primary, this);
    }
    if (!isEnabled()) ink.setAlphaF(0.5f);
    if (hasFocus()) {
        p.setPen(QPen(Kit::color(ColorRole::accent, this), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
}

namespace Kit {
KitButton* prominentButton(const QString& text, ColorRef tint, QWidget* parent) {
    return new KitButton(text, KitButton::Style::prominent, tint, parent);
}
KitButton* secondaryButton(const QString& text, QWidget* parent) {
    return new KitButton(text, KitButton::Style::secondary, ColorRole::primary, parent);
}
} // namespace Kit

} // namespace havlorn
