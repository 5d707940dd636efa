/*
 * Paints the popover's small controls by hand with the kit's colours, fonts and shapes, and leaves
 * clicks, checking and keys to Qt's button base. The size hints add up the same fonts and paddings
 * that painting uses, so change both together or texts get cut. Colours are looked up against the
 * widget at each paint. The spinner alone has moving state: a timer advances its step and asks for
 * a repaint, and a flag shared by all spinners decides on show whether that timer starts.
 */
#include "Havlorn/Views/PopoverControls.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace havlorn {

namespace {
bool animationsOn = true;
QFont buttonFont(bool large) { return Fonts::sans(large ? 13 : 12, QFont::DemiBold); }

} // namespace

ProminentButton::ProminentButton(const QString& text, ColorRef tint, bool large, QWidget* parent)
    : QAbstractButton(parent), tint_(tint), large_(large) {
    // Read by its text as it changes ("Stop all, frees 1.2 GB").
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(large ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The figure after the title ("frees 1.2 GB") keeps its width as it changes.
QFont ProminentButton::trailingFont() { return Fonts::monospacedDigits(Fonts::sans(TextStyle::callout)); }

void ProminentButton::setTrailing(const QString& trailing) {
    // An unchanged figure must not lay the whole list out again.
    if (trailing == trailing_) return;
    trailing_ = trailing;
    // The trailing text counts in sizeHint, so the layout has to ask again; update() alone would
    // paint the new figure in the old width.
    updateGeometry();
    update();
}

// Side padding is twice the pad used in paintEvent (2 x 16 or 2 x 10), plus a gap of 16 before a
// trailing text. A large button with a 100 px title and a 60 px figure asks for 100 + 32 + 60 + 16
// = 208 px.
QSize ProminentButton::sizeHint() const {
    const QFontMetrics fm(buttonFont(large_));
    int w = fm.horizontalAdvance(text()) + (large_ ? 32 : 20);
    if (!trailing_.isEmpty()) w += QFontMetrics(trailingFont()).horizontalAdvance(trailing_) + 16;
    return {w, large_ ? 32 : 24};
}

// Keeps a layout from squeezing the button below the width of its texts.
QSize ProminentButton::minimumSizeHint() const { return sizeHint(); }

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Light fills (the dark theme's violet) take dark text, others white on a fill deep enough for it.
    const Kit::FilledLook look = Kit::filledLook(Kit::resolve(tint_, this));
    QColor fill = look.fill;
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45f);
    if (isDown()) fill = fill.darker(115);
    Kit::paintRounded(p, QRectF(rect()), large_ ? 8 : 6, fill);
    if (Kit::showsFocusRing(this)) Kit::paintFocusRing(p, QRectF(rect()), large_ ? 8 : 6, palette());
    const QColor ink = look.ink;
    // The ink fades less than the fill when disabled, 170 of 255 against 45%, so the title stays
    // readable.
    p.setPen(QColor(ink.red(), ink.green(), ink.blue(), isEnabled() ? 255 : 170));
    const int pad = large_ ? 16 : 10;
    const QRect inner = rect().adjusted(pad, 0, -pad, 0);
    if (trailing_.isEmpty()) {
        p.setFont(buttonFont(large_));
        p.drawText(inner, Qt::AlignCenter, text());
        return;
    }
    // Both texts share one rectangle, aligned to opposite ends; just the width reserved in
    // sizeHint keeps them apart.
    p.setFont(buttonFont(large_));
    p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, text());
    p.setFont(trailingFont());
    p.drawText(inner, Qt::AlignVCenter | Qt::AlignRight, trailing_);
}

PlainButton::PlainButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PlainButton::sizeHint() const {
    return {QFontMetrics(Fonts::sans(12, QFont::Medium)).horizontalAdvance(text()) + 20, 24};
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Kit::paintCard(p, QRectF(rect()), 6, this);
    if (isDown()) Kit::paintRounded(p, QRectF(rect()), 6, Kit::color(ColorRole::hoverFill, this));
    if (Kit::showsFocusRing(this)) Kit::paintFocusRing(p, QRectF(rect()), 6, palette());
    // Set after the card and ring are painted, so disabling fades the text and leaves the card as
    // it is.
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    p.setFont(Fonts::sans(12, QFont::Medium));
    p.setPen(Kit::color(ColorRole::primary, this));
    p.drawText(rect(), Qt::AlignCenter, text());
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Kit::color(ColorRole::cardStroke, this));
}

Spinner::Spinner(int side, QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(side, side);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one turn in 960 ms; the remainder keeps step_ in 0 to 11.
        step_ = (step_ + 1) % 12;
        update();
    });
}

// Read when a spinner is shown, so set it before then: one already turning goes on until it is
// hidden.
void Spinner::setAnimationsEnabled(bool on) { animationsOn = on; }

// The timer runs just while the spinner is visible, so a hidden one causes no wake-ups. step_ is
// kept, and the arc goes on from where it stopped.
void Spinner::showEvent(QShowEvent*) {
    if (animationsOn) timer_->start();
}

void Spinner::hideEvent(QHideEvent*) { timer_->stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = 2;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPen track(Kit::resolve(ColorRef(ColorRole::secondary, 0.25), this), 2);
    p.setPen(track);
    p.drawEllipse(r);
    QPen arc(Kit::color(ColorRole::secondary, this), 2);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // Qt counts sixteenths of a degree, anticlockwise from 3 o'clock. Step 0 starts at 90 degrees,
    // the top; step 3 at 90 - 90 = 0, the right, so the arc turns clockwise. The negative span
    // draws 100 degrees clockwise from there.
    p.drawArc(r, (90 - step_ * 30) * 16, -100 * 16);
}

Switch::Switch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The 48 px cover the 34 px taken by the track and its right margin, the 8 px gap before it and 6
// px to spare.
QSize Switch::sizeHint() const {
    return {QFontMetrics(Fonts::sans(TextStyle::callout)).horizontalAdvance(text()) + 48, 22};
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF knobTrack(width() - 34, (height() - 18) / 2.0, 32, 18);
    p.setFont(Fonts::sans(TextStyle::callout));
    p.setPen(Kit::color(ColorRole::primary, this));
    p.drawText(QRectF(0, 0, knobTrack.left() - 8, height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
    Kit::paintSwitch(p, knobTrack, 2, this);
}

} // namespace havlorn
