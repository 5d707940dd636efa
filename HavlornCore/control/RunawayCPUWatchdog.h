// The runaway-CPU check behind the reaper's runaway rule: a HogWatchdog of
// its own driven with only the CPU limit in force and builds left out. Its
// alerts become reaper triggers; logRule is the kill-log rule text.
// Thread-safe: a value with one owner (the sampler).
#pragma once

#include "HavlornCore/control/HogWatchdog.h"
#include "HavlornCore/reaper/ReapTrigger.h"

#include <string_view>

namespace havlorn {

class RunawayCPUWatchdog {
  public:
    static constexpr std::string_view logRule = "Runaway CPU";

    std::vector<HogAlert> evaluate(const std::vector<ResourceUsage>& usage, const ProcessSnapshot& snapshot,
                                   double percent, const std::function<bool(const ProcessRecord&)>& excluded,
                                   Timestamp now);
    static ReapTrigger trigger(const HogAlert& alert) { return ReapTrigger::runaway(alert.identity, false); }

    HogWatchdog dog;
};

} // namespace havlorn
