// The keep-awake decision: from the rules, the working sessions, the power
// source and the heat, whether to hold the machine awake. It remembers one
// thing between calls, a battery release still in force, which gives the
// battery floor its hysteresis. The keep-awake controller owns one for the
// life of the application. The caller folds its own master switch into
// rules.enabled.
// Thread-safe: plain value; one owner, one thread.
#pragma once

#include "HavlornLogic/keep-awake/KeepAwakeRules.h"
#include "HavlornLogic/keep-awake/KeepAwakeStatus.h"
#include "HavlornLogic/keep-awake/PowerState.h"

#include <string>
#include <vector>

namespace havlorn {

struct KeepAwakePolicy {
    bool batteryReleased = false;

    KeepAwakeStatus decide(const KeepAwakeRules& rules, const std::vector<std::string>& agents,
                           const PowerState& power, ThermalLevel thermal);
};

} // namespace havlorn
