// Turning measured doubles into the integers and whole numbers that files and
// texts hold. Rates and products can be NaN or past any integer range after a
// clock step or a counter wrap; these never invoke undefined behaviour: NaN
// becomes 0 and out-of-range values stop at the type's ends.
// Thread-safe: pure functions.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace havlorn::vitals {

// Fraction dropped toward zero, clamped to the int64 range; NaN gives 0.
inline std::int64_t wholeInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

// Fraction dropped, clamped to 0...2^64-1; NaN and negatives give 0.
inline std::uint64_t wholeUInt64(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// A figure that must be a number: non-finite gives 0.
inline double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

} // namespace havlorn::vitals
