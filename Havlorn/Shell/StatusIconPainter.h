// The status items' pixels. Hosts show no text beside an icon and never
// recolour a StatusNotifierItem pixmap, so everything is drawn into a square
// image, light with a dark rim so it reads on any panel: number = the
// metric's symbol over the figure; graph = the 30 × 16 bar chart scaled to
// the width; both = the figure over the bars. Drawn at 22 and 44 px.
// Thread-safety: GUI thread (the symbol cache).
#pragma once

#include "Havlorn/Model/MenuBarItemConfig.h"
#include "Havlorn/Model/StatusFigure.h"

#include <QIcon>
#include <QImage>

#include <array>

namespace havlorn::StatusIconPainter {

inline constexpr std::array<int, 2> sizes = {22, 44};

QImage paint(MenuBarMetric metric, MenuBarStyle style, const StatusFigure& figure, int pixels);
QIcon icon(MenuBarMetric metric, MenuBarStyle style, const StatusFigure& figure);

} // namespace havlorn::StatusIconPainter
