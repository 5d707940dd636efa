// The tray icon's pixels. Hosts show no text beside an icon and paint it on a
// panel of any shade (StatusNotifierItem pixmaps are never recoloured), so
// the glyph is light with a dark outline, and the ghost count or the disk
// figure sits on a pill of its own in the corner; the cup shows while the
// computer is kept awake. Drawn at 22 and 44 px.
// Thread-safety: GUI thread (QPainter on images is safe anywhere, but the
// symbol cache is not).
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace havlorn {

struct TrayIconInputs {
    std::int64_t ghostCount = 0;
    // The disk figure as the state words it ("12 GB"); shown only without ghosts.
    std::optional<std::string> diskFigure;
    bool awake = false;
    bool operator==(const TrayIconInputs&) const = default;
};

namespace TrayIconPainter {

inline constexpr std::array<int, 2> sizes = {22, 44};

// The badge's text: the count ("99+" above 99), else the figure shortened to
// fit the pill ("12 GB" → "12G"), else empty (no badge).
QString badgeText(const TrayIconInputs& inputs);
// One square ARGB image `pixels` wide.
QImage paint(const TrayIconInputs& inputs, int pixels);
// Both sizes in one icon.
QIcon icon(const TrayIconInputs& inputs);

} // namespace TrayIconPainter
} // namespace havlorn
