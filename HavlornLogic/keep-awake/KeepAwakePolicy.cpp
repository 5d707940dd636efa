/*
 * Tests the switch, heat and battery in that order, and the agents count only when none of these
 * lets go.
 */
#include "HavlornLogic/keep-awake/KeepAwakePolicy.h"

namespace havlorn {

KeepAwakeStatus KeepAwakePolicy::decide(const KeepAwakeRules& rules, const std::vector<std::string>& agents,
                                        const PowerState& power, ThermalLevel thermal) {
    if (!rules.enabled) {
        batteryReleased = false;
        return KeepAwakeStatus::off();
    }
    // Heat wins over the battery and leaves the battery memory alone.
    if (thermal >= rules.thermalLimit) return KeepAwakeStatus::releasedThermal(thermal);
    // An unknown charge is treated like mains power: no release, and the remembered one is cleared
    // below.
    if (power.onBattery && power.batteryPercent) {
        const std::int64_t p = *power.batteryPercent;
        // With a floor of 20, release begins at 20 and, once begun, lasts through 24; at 25 it
        // ends.
        if (p <= rules.batteryFloor ||
            (batteryReleased && p < rules.batteryFloor + KeepAwakeRules::batteryHysteresis)) {
            batteryReleased = true;
            return KeepAwakeStatus::releasedBattery(p, rules.batteryFloor);
        }
    }
    batteryReleased = false;
    if (agents.empty()) return KeepAwakeStatus::waiting();
    return KeepAwakeStatus::holding(agents);
}

} // namespace havlorn
