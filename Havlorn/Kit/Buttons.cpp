/*
 * Draws push buttons and switches by hand, leaving clicks, focus and checked state to Qt's button
 * classes. Colours are resolved from the tint during each paint, so a setter has just to store its
 * value and ask for a repaint, plus a new layout when the size hint depends on it. The background
 * goes down first, then the focus ring, then symbol and text. paintSwitch keeps no state and reads
 * everything from the button it is given.
 */
#include "Havlorn/Kit/Buttons.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QPainter>

namespace havlorn {

namespace {
QFont buttonFont() { return Fonts::sans(12, QFont::DemiBold); }
constexpr int symbolGap = 5;
} // namespace

KitButton::KitButton(const QString& text, Style style, ColorRef tint, QWidget* parent)
    : QPushButton(text, parent), style_(style), tint_(tint) {
    setFont(buttonFont());
    setCursor(Qt::PointingHandCursor);
    // Fixed both ways, so a layout keeps the button at its size hint instead of stretching it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KitButton::setTint(ColorRef tint) {
    if (tint == tint_) return;
    tint_ = tint;
    // No updateGeometry here: the tint has no part in the size hint.
    update();
}

void KitButton::setSymbol(std::string symbol) {
    symbol_ = std::move(symbol);
    updateGeometry();
    update();
}

void KitButton::setShape(int sidePadding, qreal radius) {
    sidePadding_ = sidePadding;
    radius_ = radius;
    updateGeometry();
    update();
}

QSize KitButton::sizeHint() const {
    // A symbol adds its side and the gap to the width. Text 50 px wide with padding 12 gives 74
    // without one.
    const int lead = symbol_.empty() ? 0 : SymbolIcon::sideForPoints(12) + symbolGap;
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * sidePadding_ + lead, 26};
}

void KitButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor ink;
    if (style_ == Style::prominent) {
        // Light fills (the dark theme's violet or amber) take dark text, others white on a fill deep enough
        // for it.
        const Kit::FilledLook look = Kit::filledLook(Kit::resolve(tint_, this));
        QColor fill = look.fill;
        // Fades the fill and, further down, the ink separately; the focus ring keeps its own
        // strength.
        if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45f);
        if (isDown()) fill = fill.darker(115);
        Kit::paintRounded(p, box, radius_, fill);
        ink = look.ink;
    } else {
        Kit::paintCard(p, box, radius_, this);
        // A pressed secondary button gets the hover colour laid over its card, while a prominent
        // one darkens its fill.
        if (isDown()) Kit::paintRounded(p, box, radius_, Kit::color(ColorRole::hoverFill, this));
        ink = Kit::textColor(tint_, this);
    }
    if (!isEnabled()) ink.setAlphaF(0.5f);
    if (Kit::showsFocusRing(this)) Kit::paintFocusRing(p, QRectF(rect()), radius_, palette());
    p.setPen(ink);
    p.setFont(font());
    if (symbol_.empty()) {
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
        return;
    }
    // The symbol and the text centred together.
    const int glyph = SymbolIcon::sideForPoints(12);
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    // Never starts closer than 10 px to the left edge. In a width of 120, a 14 px glyph, the gap
    // of 5 and 60 px of text start at 20.5, and the text at 39.5.
    const qreal left = std::max(10.0, (width() - glyph - symbolGap - textWidth) / 2.0);
    SymbolIcon::paint(p, QRectF(left, (height() - glyph) / 2.0, glyph, glyph), symbol_, ink);
    p.drawText(QRectF(left + glyph + symbolGap, 0, width() - left - glyph - symbolGap, height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

namespace Kit {
KitButton* prominentButton(const QString& text, ColorRef tint, QWidget* parent) {
    return new KitButton(text, KitButton::Style::prominent, tint, parent);
}
KitButton* secondaryButton(const QString& text, QWidget* parent) {
    return new KitButton(text, KitButton::Style::secondary, ColorRole::primary, parent);
}

void paintSwitch(QPainter& p, const QRectF& track, qreal inset, const QAbstractButton* button) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplied, so an opacity already set on the painter still counts.
    if (!button->isEnabled()) p.setOpacity(p.opacity() * 0.45);
    const qreal radius = track.height() / 2;
    paintRounded(p, track, radius,
                 color(button->isChecked() ? ColorRole::lavender : ColorRole::track, button));
    // The knob fills the track's height less the inset on both sides. A track 36 by 20 at x 0 with
    // inset 2 gives a knob of 16, at x 2 when off and 18 when on.
    const qreal knob = track.height() - 2 * inset;
    const qreal x = button->isChecked() ? track.right() - knob - inset : track.left() + inset;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
    p.restore();
    // After the restore, so the dimming does not reach the ring.
    if (showsFocusRing(button)) {
        // Around the track, as far as the button's own pixels reach.
        const QRectF ring = track.adjusted(-3, -3, 3, 3).intersected(QRectF(button->rect()));
        paintFocusRing(p, ring, ring.height() / 2, button->palette());
    }
}
} // namespace Kit

} // namespace havlorn
