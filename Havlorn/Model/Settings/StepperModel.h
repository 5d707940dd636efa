// A stepper's value model: a closed range with a step; each step is clamped
// into the range, and the value shows as a whole number (truncated toward
// zero, so 4.9 shows as 4; beyond the 64-bit range it saturates, NaN shows 0).
// Thread-safe: a value type.
#pragma once

#include <string>
#include <string_view>

namespace havlorn {

struct StepperModel {
    double minimum = 0;
    double maximum = 0;
    double step = 1;

    // One step up (+1) or down (-1) from `value`, clamped; a value off the
    // grid or outside the range comes back inside it.
    double stepped(double value, int direction) const;
    bool canStep(double value, int direction) const;
    static std::string wholeText(double value);
    // What assistive technology reads: the whole number, then the unit's
    // word when there is one ("150 percent", "8 gigabytes", "200").
    static std::string spokenText(double value, std::string_view unit);
};

} // namespace havlorn
