/*
 * Lays out a row of symbol buttons and hangs key shortcuts on a wider widget, so the keys work
 * while the focus is elsewhere in it. Clicks and keys both end in copies of the caller's
 * callbacks. The owner pushes in which windows are available; that is stored as the buttons'
 * enabled state, which the settings shortcut reads too.
 */
#include "Havlorn/Views/PopoverFooter.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>

namespace havlorn {

namespace {
QFont titleFont() { return Fonts::sans(11.5, QFont::Medium); }
int symbolSide() { return SymbolIcon::sideForPoints(11); }
} // namespace

FooterButton::FooterButton(std::string symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), title_(title) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setSizePolicy(title.isEmpty() ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FooterButton::sizeHint() const {
    if (title_.isEmpty()) return {34, 28};
    return {symbolSide() + 5 + QFontMetrics(titleFont()).horizontalAdvance(title_) + 24, 28};
}

// A titled button may shrink to 60 px in a tight row; one without a title keeps its 34 px.
QSize FooterButton::minimumSizeHint() const { return title_.isEmpty() ? QSize(34, 28) : QSize(60, 28); }

void FooterButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Kit::paintCard(p, rect(), 9, this);
    if (Kit::showsFocusRing(this)) Kit::paintFocusRing(p, QRectF(rect()), 9, palette());
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QColor fore = Kit::color(ColorRole::primary, this);
    const int side = symbolSide();
    const QFontMetrics fm(titleFont());
    const int textWidth = title_.isEmpty() ? 0 : 5 + fm.horizontalAdvance(title_);
    // Centres symbol, gap and title as one group. At width 80 with a 15 px symbol and a 30 px
    // title, left is (80 - 15 - 35) / 2 = 15, and the title runs from 35 to 65.
    const qreal left = (width() - side - textWidth) / 2.0;
    SymbolIcon::paint(p, QRectF(left, (height() - side) / 2.0, side, side), symbol_, fore);
    if (!title_.isEmpty()) {
        p.setFont(titleFont());
        p.setPen(fore);
        p.drawText(QRectF(left + side + 5, 0, fm.horizontalAdvance(title_) + 1, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, title_);
    }
}

PopoverFooter::PopoverFooter(Actions actions, QWidget* shortcuts, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    open_ = new FooterButton("macwindow", "Open Havlorn", this);
    open_->setObjectName("openHavlorn");
    settings_ = new FooterButton("gearshape", {}, this);
    settings_->setObjectName("settings");
    settings_->setToolTip("Settings");
    // Replaces the empty name the constructor took from the empty title; without it a screen
    // reader has nothing to read.
    settings_->setAccessibleName("Settings");
    quit_ = new FooterButton("power", "Quit", this);
    quit_->setObjectName("quit");
    // What it quits, beside the rows' own Quit buttons.
    quit_->setAccessibleName("Quit Havlorn");
    quit_->setFixedWidth(80);
    row->addWidget(open_, 1);
    row->addWidget(settings_);
    row->addWidget(quit_);
    // Each connection keeps its own copy of the callback, as `actions` is gone after the
    // constructor. They are called unchecked, so all four must be set.
    connect(open_, &QAbstractButton::clicked, this, [f = actions.openMain] { f(); });
    connect(settings_, &QAbstractButton::clicked, this, [f = actions.openSettings] { f(); });
    connect(quit_, &QAbstractButton::clicked, this, [f = actions.quit] { f(); });

    // The shortcuts belong to `shortcuts`, which must not be null, and fire while it or a child
    // has the focus. A key press bypasses the button, hence the check of `enabledBy`; null means
    // the key is not tied to a button's state. The pointer is held bare, so that button must live
    // as long as the shortcut can fire.
    auto shortcut = [shortcuts](const QKeySequence& keys, std::function<void()> fn, QWidget* enabledBy) {
        auto* s = new QShortcut(keys, shortcuts);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(s, &QShortcut::activated, shortcuts, [fn, enabledBy] {
            if (!enabledBy || enabledBy->isEnabled()) fn();
        });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), actions.refresh, nullptr);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), actions.openSettings, settings_);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), actions.quit, nullptr);
    // Open and Settings start disabled until the owner calls this again; Quit is not affected.
    setAvailable(false, false);
}

void PopoverFooter::setAvailable(bool main, bool settings) {
    open_->setEnabled(main);
    settings_->setEnabled(settings);
}

} // namespace havlorn
