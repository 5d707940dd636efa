#include "Havlorn/Model/Settings/StepperModel.h"

#include <algorithm>
#include <cmath>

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
    if (!std::isfinite(value)) return "0";
    return std::to_string(static_cast<long long>(std::trunc(value)));
}

} // namespace havlorn
