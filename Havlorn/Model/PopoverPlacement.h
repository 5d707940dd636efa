// Where the popover opens. The anchor is the tray icon's geometry when the
// tray reports one (XEmbed), else the pointer when it lies within 48 px of a
// screen's top or bottom edge (a click on a panel), else the primary
// screen's available top-right corner, inset 8 px. The popover opens below
// an anchor in a screen's upper half and above one in its lower half, its
// right edge at the anchor when it fits, clamped inside the available area.
// An activation within 300 ms of a close is the same click that closed it.
// Thread-safe: pure functions.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace havlorn::PopoverPlacement {

inline constexpr int edgeBand = 48;
inline constexpr int inset = 8;
inline constexpr int reopenDebounceMs = 300;

struct Screen {
    QRect geometry;
    QRect available;
};

// `screens` in any order; `primary` indexes it. An empty list anchors at the origin.
QPoint anchor(const std::optional<QRect>& trayGeometry, const std::optional<QPoint>& pointer,
              const std::vector<Screen>& screens, std::size_t primary);

// Whether the popover opens below `anchor` (an anchor in a screen's upper
// half) rather than above it; it grows away from its anchor.
bool opensBelow(QPoint anchor, const std::vector<Screen>& screens, std::size_t primary);

// The top-left corner of a popover of `size` at `anchor`.
QPoint topLeft(QPoint anchor, QSize size, const std::vector<Screen>& screens, std::size_t primary);

// Whether an activation `msSinceClose` after the popover closed should stay closed.
bool isClosingClick(std::optional<qint64> msSinceClose);

} // namespace havlorn::PopoverPlacement
