// The keep-awake settings: the "keepAwake" group of settings.json, embedded in
// the settings value. Decoding is lenient about missing keys (defaults) and
// clamps the floor and the maximum duration, but a wrong type or an unknown
// thermal level fails the whole group with DecodeError.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/keep-awake/ThermalLevel.h"

#include <array>
#include <cstdint>

namespace havlorn {

struct KeepAwakeRules {
    bool enabled = false;
    std::int64_t batteryFloor = 20; // percent
    ThermalLevel thermalLimit = ThermalLevel::serious;
    double idleRelease = 600; // seconds
    bool lidClosedOnBattery = false;
    double maxDuration = 14400; // seconds

    bool operator==(const KeepAwakeRules&) const = default;

    // The floors offered, and the bounds a decoded floor is clamped into.
    static constexpr std::int64_t batteryFloorMin = 5;
    static constexpr std::int64_t batteryFloorMax = 90;
    static constexpr std::array<ThermalLevel, 2> thermalChoices{ThermalLevel::serious,
                                                                ThermalLevel::critical};
    static constexpr std::array<double, 4> idleChoices{120, 300, 600, 1800};
    // Points above the floor the charge must reach before a battery release ends.
    static constexpr std::int64_t batteryHysteresis = 5;
};

// All six keys, in field order.
Json toJson(const KeepAwakeRules& rules);
// Throws DecodeError on a wrong type or a thermal limit outside 0...3.
KeepAwakeRules keepAwakeRulesFromJson(const Json& value);

} // namespace havlorn
