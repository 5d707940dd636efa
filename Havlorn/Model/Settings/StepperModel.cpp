#include "Havlorn/Model/Settings/StepperModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace havlorn {

double StepperModel::stepped(double value, int direction) const {
    if (!std::isfinite(value)) value = minimum;
    return std::clamp(value + direction * step, minimum, maximum);
}

bool StepperModel::canStep(double value, int direction) const {
    // A value outside the range may always step back into it.
    return stepped(value, direction) != value;
}

std::string StepperModel::wholeText(double value) {
    if (std::isnan(value)) return "0";
    // Clamped first: a cast of a double beyond the 64-bit range is undefined
    // (on x86 it gives the most negative number, even for a huge positive one).
    constexpr double top = 9223372036854775807.0; // 2^63, the first double past the range
    if (value >= top) return std::to_string(std::numeric_limits<long long>::max());
    if (value <= -top) return std::to_string(std::numeric_limits<long long>::min());
    return std::to_string(static_cast<long long>(std::trunc(value)));
}

std::string StepperModel::spokenText(double value, std::string_view unit) {
    std::string text = wholeText(value);
    if (!unit.empty()) text.append(" ").append(unit);
    return text;
}

} // namespace havlorn
