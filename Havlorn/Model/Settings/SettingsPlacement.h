// Where the settings window goes: on the screen of the tray anchor, its
// right edge under the anchor's right edge, 8 px below the top of the
// available area, clamped 8 px inside it (the left bound first, the right
// last; a window too tall keeps its bottom 8 px above the bottom).
// Thread-safe: a pure function.
#pragma once

#include "Havlorn/Model/PopoverPlacement.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace havlorn::SettingsPlacement {

inline constexpr int inset = 8;
inline constexpr int firstPassMs = 50;
inline constexpr int secondPassMs = 250;

// Qt coordinates (y down). `anchor`: the rectangle the popover placement
// last used; without one, the primary screen's available area. Nothing when
// there is no screen.
std::optional<QPoint> origin(const std::optional<QRect>& anchor,
                             const std::vector<PopoverPlacement::Screen>& screens, std::size_t primary,
                             QSize frameSize);

} // namespace havlorn::SettingsPlacement
