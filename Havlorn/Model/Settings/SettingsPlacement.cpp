/*
 * Computes the settings window's top-left corner by picking a screen, aligning to the anchor's
 * right edge and then clamping into the available area.
 */
#include "Havlorn/Model/Settings/SettingsPlacement.h"

#include <algorithm>

namespace havlorn::SettingsPlacement {

namespace {
// Exclusive edges, unlike QRect::right() and bottom().
int rightOf(const QRect& r) { return r.x() + r.width(); }
int bottomOf(const QRect& r) { return r.y() + r.height(); }
} // namespace

std::optional<QPoint> origin(const std::optional<QRect>& anchor,
                             const std::vector<PopoverPlacement::Screen>& screens, std::size_t primary,
                             QSize frameSize) {
    const PopoverPlacement::Screen* screen = nullptr;
    if (anchor)
        for (const auto& s : screens)
            if (s.geometry.intersects(*anchor)) {
                screen = &s;
                break;
            }
    if (!screen) {
        if (primary >= screens.size()) return std::nullopt;
        screen = &screens[primary];
    }
    const QRect v = screen->available;
    // value_or evaluates its argument even when an anchor exists, so the index is capped to stay
    // valid for an out-of-range primary.
    const QRect a = anchor.value_or(screens[std::min(primary, screens.size() - 1)].available);
    const int w = frameSize.width();
    const int h = frameSize.height();
    int x = rightOf(a) - w;
    x = std::max(x, v.x() + inset);
    // With an area from 0 to 1920 and a width of 800, x ends at 1112 or less.
    x = std::min(x, rightOf(v) - w - inset);
    int y = v.y() + inset;
    if (y + h > bottomOf(v) - inset) y = bottomOf(v) - inset - h;
    return QPoint(x, y);
}

} // namespace havlorn::SettingsPlacement
