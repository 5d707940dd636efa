/*
 * Paints a single symbol in a fixed square and leaves clicks and keys to QAbstractButton.
 */
#include "Havlorn/Kit/IconButton.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QPainter>

namespace havlorn {

namespace {
constexpr int side = 20;
}

IconButton::IconButton(std::string symbol, const QString& help, QWidget* parent, ColorRef tint)
    : QAbstractButton(parent), symbol_(std::move(symbol)), tint_(tint) {
    setToolTip(help);
    // The button has no text of its own, so the tooltip also serves as its name for screen
    // readers.
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(side, side);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = Kit::resolve(tint_, this);
    if (!isEnabled() && !testAttribute(Qt::WA_TransparentForMouseEvents)) c.setAlphaF(c.alphaF() * 0.4f);
    const int glyph = SymbolIcon::sideForPoints(13);
    // Dividing by 2.0 keeps the glyph centred when the spare space is odd: 5 spare pixels give an
    // offset of 2.5.
    SymbolIcon::paint(p, QRectF((side - glyph) / 2.0, (side - glyph) / 2.0, glyph, glyph), symbol_, c);
    if (Kit::showsFocusRing(this)) Kit::paintFocusRing(p, QRectF(rect()), 5, palette());
}

} // namespace havlorn
