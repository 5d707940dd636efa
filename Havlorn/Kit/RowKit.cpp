/*
 * Draws the small pieces of a process row by hand. Constructors settle sizes and fonts, while
 * colours are resolved against the widget inside each paintEvent, so a repaint is enough to pick
 * up a changed palette. The lock piece is the exception: it paints nothing itself and lays out a
 * label beside a small painted square. The health dot alone can be given new content after
 * construction.
 */
#include "Havlorn/Kit/RowKit.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QBoxLayout>
#include <QPainter>

namespace havlorn {

// --- ActionTile

ActionTile::ActionTile(std::string symbol, ActionTileStyle style, std::function<void()> action,
                       QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), style_(style) {
    setFixedSize(26, 26);
    setFocusPolicy(Qt::NoFocus); // Space in the popover never clicks a tile
    setCursor(Qt::PointingHandCursor);
    // Calling an empty std::function throws, so a tile without an action is left unconnected and a
    // click on it does nothing here.
    if (action) connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

void ActionTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The opacity is set before anything is drawn, so the background and the symbol fade together.
    if (!isEnabled()) p.setOpacity(0.45);
    const ForeBack colours = actionTileColors(style_);
    QColor back = Kit::resolve(colours.background, this);
    // Pressing strengthens the background through its alpha alone: 0.2 becomes 0.36. From about
    // 0.56 upwards the product would pass 1, the largest alpha Qt accepts, hence the cap.
    if (isDown()) back.setAlphaF(std::min(1.0f, back.alphaF() * 1.8f));
    Kit::paintRounded(p, QRectF(rect()), 7, back);
    const int side = SymbolIcon::sideForPoints(12);
    // Dividing by 2.0 keeps the half pixel: a side of 15 in the 26 px tile starts at 5.5, where
    // integer division would put it off centre at 5.
    SymbolIcon::paint(p, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), symbol_,
                      Kit::resolve(colours.foreground, this));
    if (Kit::showsFocusRing(this)) Kit::paintFocusRing(p, QRectF(rect()), 7, palette());
}

// --- LockTile

namespace {

// The painted half of the lock tile. It has the same 26 px side and corner radius of 7 as an
// action tile, so rows with either one line up.
class LockSquare : public QWidget {
  public:
    explicit LockSquare(QWidget* parent) : QWidget(parent) { setFixedSize(26, 26); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Kit::paintRounded(p, QRectF(rect()), 7, Kit::resolve(ColorRef(ColorRole::primary, 0.05), this));
        const int side = SymbolIcon::sideForPoints(11);
        SymbolIcon::paint(p, QRectF((26 - side) / 2.0, (26 - side) / 2.0, side, side), "lock.fill",
                          Kit::color(ColorRole::secondary, this));
    }
};

} // namespace

LockTile::LockTile(const ProtectionReason& reason, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* label =
        Kit::plainLabel(Kit::qs(lockShortLabel(reason.kind())),
                        Fonts::sans(pointSize(TextStyle::caption2), QFont::Medium), ColorRole::secondary);
    // Fixed in both directions, the label keeps its hint, so spare room in the row does not
    // stretch it.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(label);
    row->addWidget(new LockSquare(this));
    const QString tip = Kit::qs(lockTooltip(reason));
    setToolTip(tip);
    // One element saying the tooltip; its short label says less.
    setAccessibleName(tip);
    Kit::combineAccessibleTexts(this);
}

// --- PortChip

PortChip::PortChip(std::uint16_t port, QWidget* parent)
    : QWidget(parent), text_(Kit::qs(portChipText(port))) {
    setFont(Fonts::mono(pointSize(TextStyle::callout), QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The text is drawn centred, so the extra 12 px leave 6 on either side and the extra 4 px leave 2
// above and below. The font must be set before this is asked, which the constructor does.
QSize PortChip::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text_) + 12, fm.height() + 4};
}

void PortChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Kit::paintRounded(p, QRectF(rect()), 5, Kit::resolve(ColorRef(ColorRole::lavender, 0.18), this));
    p.setPen(Kit::color(ColorRole::primary, this));
    p.drawText(rect(), Qt::AlignCenter, text_);
}

// --- HealthDot

HealthDot::HealthDot(PortHealthTracker::Health health, QWidget* parent) : QWidget(parent) {
    setFixedSize(7, 7);
    setHealth(health);
}

// Replaces look, tooltip and accessible name together, so what is seen and what is read out stay
// in step. The size does not depend on the health, so no new layout is needed, only a repaint.
void HealthDot::setHealth(PortHealthTracker::Health health) {
    look_ = healthDot(health);
    setToolTip(Kit::qs(look_.text));
    setAccessibleName(Kit::qs(look_.text));
    update();
}

void HealthDot::paintEvent(QPaintEvent*) {
    // An invisible look leaves the widget blank but still 7 px wide, so its neighbours do not
    // shift when the dot comes or goes.
    if (!look_.visible) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Kit::resolve(look_.fill, this));
    p.drawEllipse(QRectF(rect()));
}

// --- OriginBadge

OriginBadge::OriginBadge(const Origin& origin, QWidget* parent) : QWidget(parent), origin_(origin) {
    setFont(Fonts::sans(pointSize(TextStyle::caption), QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize OriginBadge::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(Kit::qs(origin_.label())) + 12, fm.height() + 2};
}

void OriginBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Looked up on each paint because the badge's look depends on the current appearance as well
    // as on the origin.
    const OriginBadgeLook look = originBadge(origin_, Kit::appearanceOf(this));
    // A radius of half the height rounds the ends fully, whatever height the font gives.
    Kit::paintRounded(p, QRectF(rect()), height() / 2.0, Kit::resolve(look.fill, this));
    p.setPen(Kit::textColor(look.textColor, this));
    p.drawText(rect(), Qt::AlignCenter, Kit::qs(look.text));
}

// --- BadGhostIcon

BadGhostIcon::BadGhostIcon(QWidget* parent) : QWidget(parent) {
    // Only the width is fixed; the height may grow with the row, and painting centres the triangle
    // in whatever it gets.
    setFixedWidth(22);
    setMinimumHeight(16);
    // It marks every ghost row alike: nothing to hear.
    Kit::hideFromAccessibility(this);
}

void BadGhostIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int side = SymbolIcon::sideForPoints(13);
    SymbolIcon::paint(p, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side),
                      "exclamationmark.triangle.fill", Kit::color(ColorRole::danger, this));
}

} // namespace havlorn
