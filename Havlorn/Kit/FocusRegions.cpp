/*
 * Moves the focus between a window's regions on F6 and Shift+F6. Each press asks for the regions
 * anew, finds the one that holds the focus and tries them in turn until one has a control that Tab
 * would reach. The shortcuts are the window's children and go with it.
 */
#include "Havlorn/Kit/FocusRegions.h"

#include <QShortcut>
#include <QWidget>

namespace havlorn::Kit {

namespace {

bool takesTab(const QWidget* w) {
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

void move(QWidget* window, const std::vector<QWidget*>& regions, int step) {
    std::vector<QWidget*> shown;
    for (QWidget* r : regions)
        if (r && r->isVisible()) shown.push_back(r);
    if (shown.empty()) return;
    const QWidget* focus = window->focusWidget();
    int at = -1;
    // Runs to the end on purpose of the order: where one region lies inside another, the later
    // match counts.
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (focus && (shown[i] == focus || shown[i]->isAncestorOf(focus))) at = int(i);
    const int count = int(shown.size());
    // The region with the focus comes last, at n = count, so a lone region gets its first control
    // focused. Adding `count` keeps the index from going negative: from region 0 of 3, a step of
    // -1 gives (-1 + 3) % 3 = 2.
    for (int n = 1; n <= count; ++n) {
        // From outside every region, F6 goes to the first and Shift+F6 to the last.
        const int i = at < 0 ? (step > 0 ? n - 1 : count - n) : ((at + step * n) % count + count) % count;
        if (QWidget* target = firstFocusable(shown[std::size_t(i)])) {
            target->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

} // namespace

QWidget* firstFocusable(QWidget* region) {
    if (!region || !region->isVisible()) return nullptr;
    if (takesTab(region)) return region;
    // The focus chain runs round the whole window: stop once it comes back.
    for (QWidget* w = region->nextInFocusChain(); w && w != region; w = w->nextInFocusChain())
        if (region->isAncestorOf(w) && takesTab(w)) return w;
    return nullptr;
}

void cycleFocusRegions(QWidget* window, std::function<std::vector<QWidget*>()> regions) {
    for (const auto& [key, step] :
         {std::pair{QKeySequence(Qt::Key_F6), 1}, std::pair{QKeySequence(Qt::SHIFT | Qt::Key_F6), -1}}) {
        auto* shortcut = new QShortcut(key, window);
        QObject::connect(shortcut, &QShortcut::activated, window,
                         [window, regions, step] { move(window, regions(), step); });
    }
}

} // namespace havlorn::Kit
