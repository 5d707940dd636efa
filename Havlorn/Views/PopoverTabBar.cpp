/*
 * Draws a row of icon buttons of which one is selected, and reports the user's picks through
 * tabChosen. A click selects and emits; an arrow key goes from the focused item to choose(), which
 * also moves the focus. setTab changes the selection silently, so a listener can call it while
 * handling tabChosen without starting a loop. Items are found by the numeric value of their tab,
 * so those values have to match the positions in allPopoverTabs and stay below the size of items_.
 */
#include "Havlorn/Views/PopoverTabBar.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace havlorn {

// One tab's button. It holds only its own look and focus policy; the bar decides which item is
// selected, and keys are passed to it as a new tab.
class PopoverTabBar::Item : public QAbstractButton {
  public:
    Item(PopoverTab tab, PopoverTabBar* bar) : QAbstractButton(bar), tab_(tab), bar_(bar) {
        // Only the selected item is a stop; the arrows move between them.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        const QString title =
            QString::fromUtf8(havlorn::title(tab).data(), qsizetype(havlorn::title(tab).size()));
        setToolTip(title);
        setAccessibleName(title);
        Kit::setAccessibleRole(this, QAccessible::PageTab);
        Kit::setAccessibleSelected(this, false);
        setObjectName(QStringLiteral("tab-") + QString::fromUtf8(toString(tab).data()));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {20, 26}; }
    // These minimums set the narrowest bar: 14 items of 16 px, 13 gaps of 2 and margins of 8 make
    // 258 px.
    QSize minimumSizeHint() const override { return {16, 26}; }
    void setSelected(bool selected) {
        // setTab calls this on every item, so the early return limits repaints and accessibility
        // changes to the items that really change.
        if (selected_ == selected) return;
        selected_ = selected;
        // The Tab stop travels with the selection, which leaves the bar with a single stop.
        setFocusPolicy(selected ? Qt::TabFocus : Qt::NoFocus);
        Kit::setAccessibleSelected(this, selected);
        update();
    }
    void setBadge(std::optional<Rgba> badge) {
        if (badge_ == badge) return;
        badge_ = badge;
        update();
    }
    bool selected() const { return selected_; }
    bool badged() const { return badge_.has_value(); }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Combinations with Ctrl, Alt or Meta are left to others; Shift is not tested, so
        // Shift+Left acts as Left.
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            QAbstractButton::keyPressEvent(event);
            return;
        }
        const int at = static_cast<int>(tab_);
        const int last = static_cast<int>(allPopoverTabs.size()) - 1;
        int next = at;
        switch (event->key()) {
        case Qt::Key_Left:
            // The ends clamp and do not wrap: Left on index 0 gives max(0, -1) = 0, and Right on
            // the last of 14 gives min(13, 14) = 13.
            next = std::max(0, at - 1);
            break;
        case Qt::Key_Right:
            next = std::min(last, at + 1);
            break;
        case Qt::Key_Home:
            next = 0;
            break;
        case Qt::Key_End:
            next = last;
            break;
        default:
            // Up, Down and the rest are the popover's.
            QAbstractButton::keyPressEvent(event);
            return;
        }
        // Accepted even at the ends, so the key does not travel on to the parent. An unchanged
        // index skips choose(), and tabChosen is not emitted for it.
        event->accept();
        if (next != at) bar_->choose(allPopoverTabs[static_cast<std::size_t>(next)]);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = rect();
        const QColor fill = Kit::resolve(tint(tab_), this);
        if (selected_) Kit::paintRounded(p, frame, 7, fill);
        if (Kit::showsFocusRing(this)) Kit::paintFocusRing(p, frame, 7, palette());
        // A selected icon is drawn on the tint, so its colour is derived from that fill to stay
        // legible.
        const QColor fore = selected_ ? Kit::inkOn(fill) : Kit::color(ColorRole::secondary, this);
        const int side = SymbolIcon::sideForPoints(11.5);
        const QRectF icon(frame.center().x() - side / 2.0, frame.center().y() - side / 2.0, side, side);
        SymbolIcon::paint(p, icon, symbol(tab_), fore);
        if (badge_) {
            // 6 px, 4 px in from the right edge and 3 px down from the top.
            p.setPen(Qt::NoPen);
            p.setBrush(Kit::toQColor(*badge_));
            // In an item 40 px wide the dot spans x from 30 to 36 and y from 3 to 9. It is painted
            // last so that it lies over the fill and the icon.
            p.drawEllipse(QRectF(frame.right() - 4 - 6, frame.top() + 3, 6, 6));
        }
    }

  private:
    PopoverTab tab_;
    PopoverTabBar* bar_;
    bool selected_ = false;
    std::optional<Rgba> badge_;
};

PopoverTabBar::PopoverTabBar(QWidget* parent) : QWidget(parent) {
    Kit::setAccessibleRole(this, QAccessible::PageTabList);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(2);
    for (auto tab : allPopoverTabs) {
        auto* item = new Item(tab, this);
        items_[static_cast<std::size_t>(tab)] = item;
        row->addWidget(item, 1);
        // Selection comes before the signal, so a listener that asks tab() already gets the new
        // one. Clicking the selected tab emits again.
        connect(item, &QAbstractButton::clicked, this, [this, tab] {
            setTab(tab);
            Q_EMIT tabChosen(tab);
        });
    }
    // Matches the initial value of tab_ and emits nothing, so an owner that starts on another tab
    // has to call setTab.
    items_[0]->setSelected(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PopoverTabBar::choose(PopoverTab tab) {
    setTab(tab);
    // Focus first: the new tab's content comes after, under the focus it keeps.
    items_[static_cast<std::size_t>(tab)]->setFocus(Qt::TabFocusReason);
    Q_EMIT tabChosen(tab);
}

void PopoverTabBar::setTab(PopoverTab tab) {
    tab_ = tab;
    for (auto t : allPopoverTabs)
        items_[static_cast<std::size_t>(t)]->setSelected(t == tab);
}

// A tab whose badgeDot is empty loses its dot, so each call replaces all badges and needs the full
// counts.
void PopoverTabBar::setCounts(const TabCounts& counts) {
    for (auto t : allPopoverTabs)
        items_[static_cast<std::size_t>(t)]->setBadge(badgeDot(t, counts));
}

QWidget* PopoverTabBar::item(PopoverTab tab) const { return items_[static_cast<std::size_t>(tab)]; }

bool PopoverTabBar::hasBadge(PopoverTab tab) const { return items_[static_cast<std::size_t>(tab)]->badged(); }

void PopoverTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Kit::paintCard(p, rect(), 10, this);
}

} // namespace havlorn
