// What every caller of the tree killer passes in: the grace period between
// SIGTERM and SIGKILL, SIGKILL at once, and whether the kill quits an agent
// session (which lifts the "agents" built-in rule). KillLimits holds the
// lowest pid that is ever signalled. Thread-safe: plain values.
#pragma once

#include <cstdint>

namespace havlorn {

struct KillLimits {
    // No process below this pid is ever signalled (100 itself may be).
    static constexpr std::int32_t minimumPID = 100;
};

struct KillOptions {
    struct Range {
        double lowerBound;
        double upperBound;
        bool contains(double v) const { return v >= lowerBound && v <= upperBound; }
    };

    static constexpr double defaultGracePeriod = 3.0;
    static constexpr Range gracePeriodRange{1.0, 15.0};
    static constexpr double pollInterval = 0.1;
    static constexpr double sigkillWait = 2.0;

    // Written later, the field is taken as is; the killer waits whatever it holds.
    double gracePeriod = defaultGracePeriod;
    bool immediateSIGKILL = false;
    bool sessionQuit = false;

    // Clamps the grace period into gracePeriodRange (NaN becomes the lower bound).
    KillOptions(double gracePeriod = defaultGracePeriod, bool immediateSIGKILL = false, bool sessionQuit = false);

    bool operator==(const KillOptions&) const = default;
};

} // namespace havlorn
