// The capacity bar's stretches: per disk category its safe part (hatched)
// then the rest, then the volume's other used space and its free space; and
// the bar's widths, accessible value and tooltips.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/disk/DiskScanResult.h"
#include "HavlornCore/vitals/HostVitals.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct CapacitySegment {
    std::string id; // "docker", "docker.safe", "other", "free"
    std::string title;
    std::uint64_t bytes = 0;
    ColorRole color = ColorRole::storageOtherUsed;
    bool hatched = false;
    bool operator==(const CapacitySegment&) const = default;

    // Without a reading of the home folder's volume (or of size 0) only the
    // categories' stretches. With one, the used and free stretches are its
    // df figures, as the capacity line gives them, so blocks held back for
    // root show as neither.
    static std::vector<CapacitySegment> segments(const DiskScanResult& result,
                                                 const std::optional<HostVitals::Disk>& volume);
};

namespace CapacityBarGeometry {

inline constexpr double gap = 1.5;
inline constexpr double minimumWidth = 2;
inline constexpr double hatchSpacing = 5;
inline constexpr double hatchLineWidth = 1.5;

// Each segment's width in a bar `width` wide: its share of the segments' sum
// (at least 1) of the width left after the 1.5-pt gaps; at least 2 pt when it
// has bytes, 0 when it has none. The row may overrun the bar: the clip cuts it.
std::vector<double> widths(const std::vector<CapacitySegment>& segments, double width);
// "Docker, safe to clear: 3 bytes".
std::string tooltip(const CapacitySegment& segment);
// Every segment as its title and spoken size, joined by ", ".
std::string spokenValue(const std::vector<CapacitySegment>& segments);
inline constexpr const char* accessibleName = "Disk usage";
// White stripes: 0.5, or 0.75 with increased contrast; the outline 0.08 at
// 0.5 pt, or 0.5 at 1 pt.
double hatchOpacity(bool increasedContrast);
double outlineOpacity(bool increasedContrast);
double outlineWidth(bool increasedContrast);
inline double cornerRadius(double height) { return height / 2.6; }

} // namespace CapacityBarGeometry

} // namespace havlorn
