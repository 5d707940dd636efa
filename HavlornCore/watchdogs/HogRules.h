// The hog watchdog's settings: the "hogs" group of settings.json, with its
// limits (`HogThresholds`) and the watchdog's fixed constants. The sampler
// reads `enabled` and `includeTerminalProcesses`; the watchdog the rest.
// Thread-safe: plain values.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct HogThresholds {
    double cpuPercent = 150.0;                 // percent of one core
    std::uint64_t footprintBytes = 4294967296; // 4 GiB
    std::int64_t energyTopRank = 3;

    bool operator==(const HogThresholds&) const = default;
};

struct HogRules {
    bool enabled = false;
    HogThresholds thresholds;
    bool includeTerminalProcesses = false;
    std::vector<std::string> allowRules; // fnmatch patterns on the command line

    static constexpr int strikes = 3;
    static constexpr double snooze = 3600.0;
    static constexpr double alertCooldown = 3600.0;
    static constexpr std::array<std::string_view, 5> excludedNames = {"xcodebuild", "swift-frontend",
                                                                      "swift-build", "clang", "ld"};

    bool operator==(const HogRules&) const = default;
};

// All three keys; decoding requires all three (DecodeError otherwise).
Json toJson(const HogThresholds& thresholds);
HogThresholds hogThresholdsFromJson(const Json& value);

// All four keys; missing or null keys keep their defaults, a wrong type
// throws DecodeError.
Json toJson(const HogRules& rules);
HogRules hogRulesFromJson(const Json& value);

} // namespace havlorn
