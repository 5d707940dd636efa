// The time limits the application and the privileged helper share for
// lid-closed keep-awake, in seconds.
// Thread-safe: constants and a pure function.
#pragma once

#include <array>

namespace havlorn::LidSleepLimits {

inline constexpr double defaultMaxDuration = 14400;
inline constexpr double maxDurationCap = 43200;
inline constexpr double minDuration = 60;
inline constexpr std::array<double, 5> maxDurationChoices{3600, 7200, 14400, 28800, 43200};
inline constexpr double heartbeatInterval = 30;
inline constexpr double heartbeatTimeout = 90;
inline constexpr double tickInterval = 5;

// Bounded to 60...43200; not-a-number gives 60.
inline double clamp(double seconds) {
    const double low = seconds > minDuration ? seconds : minDuration; // NaN compares false
    return low < maxDurationCap ? low : maxDurationCap;
}

} // namespace havlorn::LidSleepLimits
