// The storage views' shared vocabulary as view-model values: the colour role
// of each safety level and disk category, the symbol of each category and
// item, and the diagonal hatch that marks space safe to clear. The kit
// resolves the roles at paint time, so they follow the appearance.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/disk/DiskItem.h"

#include <string>
#include <vector>

namespace havlorn::StoragePalette {

// safe and review have palette entries; report only is the secondary text colour.
ColorRole color(DiskSafety safety);
ColorRole color(DiskCategory category);
std::string symbolName(DiskCategory category);
// "iphone" for the simulator tool exactly, else the category's symbol.
std::string symbolName(const DiskItem& item);
// "Safe", "Review", "Report only".
std::string capsuleText(DiskSafety safety);

} // namespace havlorn::StoragePalette

namespace havlorn::Hatch {

struct Line {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const Line&) const = default;
};

// Stripes at 45 degrees from the bottom edge up to the right, `spacing`
// apart, the first starting one height left of the rectangle so the
// bottom-left corner is covered. Not clipped. A spacing of 0 or less gives none.
std::vector<Line> lines(double x, double y, double width, double height, double spacing);

} // namespace havlorn::Hatch
