/*
 * Computes where a popover goes in two steps: anchor reduces a tray rectangle, a pointer or the
 * primary screen to one point, and topLeft then places a popover of a given size at that point.
 * The side and the clamping area both come from the same screen lookup, so pass the same screen
 * list and primary index to each step. Nothing is kept between calls.
 */
#include "Havlorn/Model/PopoverPlacement.h"

#include <algorithm>

namespace havlorn::PopoverPlacement {

namespace {

// Null comes back only for an empty list. The result points into the caller's vector, so it must
// not outlive it.
const Screen* screenAt(QPoint point, const std::vector<Screen>& screens, std::size_t primary) {
    for (const auto& screen : screens)
        if (screen.geometry.contains(point)) return &screen;
    if (primary < screens.size()) return &screens[primary];
    return screens.empty() ? nullptr : &screens.front();
}

} // namespace

QPoint anchor(const std::optional<QRect>& trayGeometry, const std::optional<QPoint>& pointer,
              const std::vector<Screen>& screens, std::size_t primary) {
    if (trayGeometry && !trayGeometry->isEmpty()) {
        const auto* screen = screenAt(trayGeometry->center(), screens, primary);
        // QRect::bottom() is the last row inside the rectangle: an icon at y 0 with height 24 has
        // bottom 23 and anchors at 24, the first row under it.
        const bool upper = !screen || trayGeometry->center().y() < screen->geometry.center().y();
        // Below an icon in a top panel, above one in a bottom panel.
        return {trayGeometry->right(), upper ? trayGeometry->bottom() + 1 : trayGeometry->top()};
    }
    if (pointer) {
        for (const auto& screen : screens) {
            const QRect& g = screen.geometry;
            if (!g.contains(*pointer)) continue;
            // Distances 0 to 47 from either edge count; 48 does not.
            if (pointer->y() - g.top() < edgeBand || g.bottom() - pointer->y() < edgeBand) return *pointer;
        }
    }
    if (screens.empty()) return {0, 0};
    const QRect available = screens[primary < screens.size() ? primary : 0].available;
    return {available.right() - inset, available.top() + inset};
}

bool opensBelow(QPoint anchor, const std::vector<Screen>& screens, std::size_t primary) {
    const auto* screen = screenAt(anchor, screens, primary);
    return !screen || anchor.y() < screen->geometry.center().y();
}

QPoint topLeft(QPoint anchor, QSize size, const std::vector<Screen>& screens, std::size_t primary) {
    const auto* screen = screenAt(anchor, screens, primary);
    if (!screen) return {anchor.x() - size.width() + 1, anchor.y()};
    const QRect area = screen->available;
    const bool upper = opensBelow(anchor, screens, primary);
    // The anchor is the popover's last column: anchor x 1900 and width 360 give x 1541, covering
    // 1541 to 1900.
    int x = anchor.x() - size.width() + 1;
    int y = upper ? anchor.y() : anchor.y() - size.height();
    // Clamp right and bottom first, so a popover larger than the area keeps its top-left corner visible.
    x = std::min(x, area.right() - size.width() + 1);
    y = std::min(y, area.bottom() - size.height() + 1);
    x = std::max(x, area.left());
    y = std::max(y, area.top());
    return {x, y};
}

bool isClosingClick(std::optional<qint64> msSinceClose) {
    // A clock that ran backwards gives a negative value, which counts as a new click, as does
    // exactly 300.
    return msSinceClose && *msSinceClose >= 0 && *msSinceClose < reopenDebounceMs;
}

} // namespace havlorn::PopoverPlacement
