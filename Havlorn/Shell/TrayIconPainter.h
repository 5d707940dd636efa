// The tray icon's pixels. Hosts show no text beside an icon and paint it on a
// panel of any shade (StatusNotifierItem pixmaps are never recoloured), so
// the glyph is light with a dark outline, and the ghost count or the disk
// figure sits on a pill of its own in the corner; the cup shows while the
// computer is kept awake. Drawn at 22 and 44 px.
// Thread-safety: GUI thread (QPainter on images is safe anywhere, but the
// symbol cache is not).
#pragma once

#include "Havlorn/Model/TrayLabel.h"

#include <QIcon>
#include <QImage>
#include <QString>

#include <array>

namespace havlorn {

namespace TrayIconPainter {

inline constexpr std::array<int, 2> sizes = {22, 44};

// The badge's text: the label's badge, a figure shortened to fit the pill
// ("12 GB" → "12G"); empty for no badge.
QString badgeText(const TrayLabel& label);
// One square ARGB image `pixels` wide.
QImage paint(const TrayLabel& label, int pixels);
// Both sizes in one icon.
QIcon icon(const TrayLabel& label);
// The tooltip: the title, then the value on its own line when there is one.
QString toolTip(const TrayLabel& label);

} // namespace TrayIconPainter
} // namespace havlorn
