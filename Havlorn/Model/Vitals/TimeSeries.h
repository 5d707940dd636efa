// One named, coloured series of samples taken one step apart, oldest first:
// what the live charts draw.
// Thread-safe: a plain value.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <string>
#include <vector>

namespace havlorn {

struct TimeSeries {
    std::string name;
    ColorRef color;
    std::vector<double> values;
    bool operator==(const TimeSeries&) const = default;
};

} // namespace havlorn
