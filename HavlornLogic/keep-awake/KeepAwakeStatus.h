// The outcome of one keep-awake decision: holding for the working sessions,
// not holding for them because the system refused the inhibitor, let go for
// the battery or for heat, switched off, or waiting for work.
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
    enum class Kind { holding, releasedBattery, releasedThermal, off, waiting, failed };

    Kind kind = Kind::off;
    std::vector<std::string> agents;            // holding, failed: one entry per working session
    std::int64_t percent = 0;                   // releasedBattery
    std::int64_t floor = 0;                     // releasedBattery
    ThermalLevel level = ThermalLevel::nominal; // releasedThermal
    std::string problem;                        // failed: the system's answer, may be empty

    static KeepAwakeStatus holding(std::vector<std::string> agents) {
        return {Kind::holding, std::move(agents), 0, 0, ThermalLevel::nominal, {}};
    }
    static KeepAwakeStatus releasedBattery(std::int64_t percent, std::int64_t floor) {
        return {Kind::releasedBattery, {}, percent, floor, ThermalLevel::nominal, {}};
    }
    static KeepAwakeStatus releasedThermal(ThermalLevel level) {
        return {Kind::releasedThermal, {}, 0, 0, level, {}};
    }
    static KeepAwakeStatus off() { return {}; }
    static KeepAwakeStatus waiting() { return {Kind::waiting, {}, 0, 0, ThermalLevel::nominal, {}}; }
    static KeepAwakeStatus failed(std::vector<std::string> agents, std::string problem) {
        return {Kind::failed, std::move(agents), 0, 0, ThermalLevel::nominal, std::move(problem)};
    }

    bool isHolding() const { return kind == Kind::holding; }
    // Payload fields that do not belong to the case are always at their
    // defaults, so member-wise equality is case-and-payload equality.
    bool operator==(const KeepAwakeStatus&) const = default;
};

} // namespace havlorn
