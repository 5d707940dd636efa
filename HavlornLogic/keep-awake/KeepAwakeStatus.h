// The outcome of one keep-awake decision: holding for the working sessions,
// let go for the battery or for heat, switched off, or waiting for work.
// Made by KeepAwakePolicy, shown through KeepAwakeCopy, fed to LidSleepPolicy.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/keep-awake/ThermalLevel.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace havlorn {

struct KeepAwakeStatus {
    enum class Kind { holding, releasedBattery, releasedThermal, off, waiting };

    Kind kind = Kind::off;
    std::vector<std::string> agents;            // holding: one entry per working session
    std::int64_t percent = 0;                   // releasedBattery
    std::int64_t floor = 0;                     // releasedBattery
    ThermalLevel level = ThermalLevel::nominal; // releasedThermal

    static KeepAwakeStatus holding(std::vector<std::string> agents) {
        return {Kind::holding, std::move(agents), 0, 0, ThermalLevel::nominal};
    }
    static KeepAwakeStatus releasedBattery(std::int64_t percent, std::int64_t floor) {
        return {Kind::releasedBattery, {}, percent, floor, ThermalLevel::nominal};
    }
    static KeepAwakeStatus releasedThermal(ThermalLevel level) {
        return {Kind::releasedThermal, {}, 0, 0, level};
    }
    static KeepAwakeStatus off() { return {}; }
    static KeepAwakeStatus waiting() { return {Kind::waiting, {}, 0, 0, ThermalLevel::nominal}; }

    bool isHolding() const { return kind == Kind::holding; }
    // Payload fields that do not belong to the case are always at their
    // defaults, so member-wise equality is case-and-payload equality.
    bool operator==(const KeepAwakeStatus&) const = default;
};

} // namespace havlorn
