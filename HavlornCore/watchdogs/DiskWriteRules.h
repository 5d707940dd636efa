// The disk-write watchdog's settings: the "diskWrites" group of
// settings.json, with the choices the settings pane offers.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <array>
#include <cstdint>

namespace havlorn {

struct DiskWriteRules {
    bool enabled = true;
    std::uint64_t bytesPerMinute = 500'000'000;
    double sustained = 180.0; // seconds over the limit before an alert
    bool autoQuitLeftBehind = false;

    static constexpr std::array<std::uint64_t, 5> thresholdChoices = {100'000'000, 250'000'000, 500'000'000,
                                                                      1'000'000'000, 2'000'000'000};
    static constexpr std::array<double, 4> sustainChoices = {60.0, 180.0, 300.0, 600.0};
    static constexpr double alertCooldown = 3600.0;

    bool operator==(const DiskWriteRules&) const = default;
};

// All four keys; missing or null keys keep their defaults, a wrong type
// throws DecodeError.
Json toJson(const DiskWriteRules& rules);
DiskWriteRules diskWriteRulesFromJson(const Json& value);

} // namespace havlorn
