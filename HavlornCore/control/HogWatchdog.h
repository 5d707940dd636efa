// The hog watchdog: processes over the CPU, memory or energy limit for three
// ticks in a row raise a HogAlert, then at most once an hour and never while
// snoozed. Build tools (the fixed names plus the Linux toolchain names of
// BuildTools), excluded processes and the user's allow rules are let off.
// A pure decision engine: the sampler owns one, feeds it the resource
// sampler's usage and the tick's snapshot, and presents what it returns.
// Thread-safe: a value with one owner.
#pragma once

#include "HavlornCore/process/EnergyEstimate.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/process/ResourceSampler.h"
#include "HavlornCore/watchdogs/HogRules.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace havlorn {

struct HogAlert {
    ProcessIdentity identity;
    std::string name;
    std::string command; // masked
    double cpuPercent = 0;
    std::uint64_t footprint = 0;
    BatteryImpact impact = BatteryImpact::low;
    std::vector<std::string> reasons; // "CPU", "memory", "energy", in that order

    bool operator==(const HogAlert&) const = default;
};

class HogWatchdog {
  public:
    // CPU percent a top energy user must exceed for the energy reason.
    static constexpr double energyCPUFloor = 50.0;

    // Alerts in usage order.
    std::vector<HogAlert> evaluate(const std::vector<ResourceUsage>& usage, const ProcessSnapshot& snapshot,
                                   const HogRules& rules, const std::function<bool(const ProcessRecord&)>& excluded,
                                   Timestamp now);
    // Holds alerts for the process back for HogRules::snooze seconds.
    void snooze(const ProcessIdentity& identity, Timestamp now);

    // The fixed names plus the Linux toolchain names: never alerted on.
    static bool isExcludedName(const std::string& name);

  private:
    std::unordered_map<ProcessIdentity, std::int64_t> strikes_;
    std::unordered_map<ProcessIdentity, Timestamp> lastAlert_;
    std::unordered_map<ProcessIdentity, Timestamp> snoozed_;
};

} // namespace havlorn
