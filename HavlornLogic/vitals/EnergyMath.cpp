/*
 * Converts energy deltas to joules by unit, divides them by the interval for watts, and rates
 * watts as a percentage or a word. Bad input ends as zero or the lowest state instead of an error.
 */
#include "HavlornLogic/vitals/EnergyMath.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <cmath>

namespace havlorn::EnergyMath {

std::optional<double> joules(std::int64_t value, std::string_view unit) {
    const std::string trimmed = text::trimWhitespace(unit);
    const auto v = static_cast<double>(value);
    if (trimmed == "J") return v;
    if (trimmed == "mJ") return v / 1e3;
    // Micro has two look-alike code points, the micro sign and the Greek letter mu; both are
    // accepted.
    if (trimmed == "uJ" || trimmed == "\u00B5J" || trimmed == "\u03BCJ") return v / 1e6;
    if (trimmed == "nJ") return v / 1e9;
    return std::nullopt;
}

double watts(std::int64_t value, std::string_view unit, double seconds) {
    // The negated comparison also turns away a NaN interval.
    if (value < 1 || !(seconds > 0)) return 0;
    const auto j = joules(value, unit);
    if (!j) return 0;
    return *j / seconds;
}

double watts(std::string_view named, const std::vector<Entry>& entries, double seconds) {
    double sum = 0;
    for (const auto& entry : entries)
        if (entry.channel == named) sum += watts(entry.value, entry.unit, seconds);
    return sum;
}

double load(double watts, double peak, double floor) {
    // With peak 2 and floor 10, 1 W reads as 10 percent, not 50.
    const double reference = peak > floor ? peak : floor;
    if (reference == 0) return 0;
    const double percent = watts / reference * 100.0;
    // Must come before the clamp, which would let NaN through.
    if (std::isnan(percent)) return 0;
    return std::clamp(percent, 0.0, 100.0);
}

std::string_view state(double watts) {
    // Written negated so that NaN counts as idle.
    if (!(watts >= 0.01)) return "Idle";
    if (watts < 0.5) return "Light use";
    return "Busy";
}

} // namespace havlorn::EnergyMath
