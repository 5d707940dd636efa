// The process-storm watchdog's settings: the "storms" group of settings.json,
// with the watchdog's fixed constants. Decoding never clamps.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <cstdint>

namespace havlorn {

struct StormRules {
    bool enabled = true;
    std::int64_t childThreshold = 200; // direct children before a parent counts
    bool excludeBuildTools = true;
    bool tableWarning = true;

    static constexpr int strikes = 3;
    static constexpr double alertCooldown = 3600.0;
    static constexpr std::int64_t thresholdMin = 50;
    static constexpr std::int64_t thresholdMax = 5000;
    static constexpr double tableWarnFraction = 0.8;

    bool operator==(const StormRules&) const = default;
};

// All four keys; missing or null keys keep their defaults, a wrong type
// throws DecodeError.
Json toJson(const StormRules& rules);
StormRules stormRulesFromJson(const Json& value);

} // namespace havlorn
