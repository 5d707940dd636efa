// The process-storm watchdog: a parent of the user's that keeps more than
// the threshold of direct children alive for three consecutive passes raises
// a StormAlert, then at most once an hour. ProcessTableFill says how full the
// task table is (all users and this user) against the kernel's limits.
// The sampler owns one StormWatchdog and calls evaluate on each refresh; it
// never signals or posts anything itself.
// Thread-safe: StormWatchdog has one owner; ProcessTableFill is a plain value.
#pragma once

#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/watchdogs/StormRules.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace havlorn {

struct StormAlert {
    ProcessIdentity identity;
    std::string name;
    std::string command; // masked
    std::int64_t children = 0;
    double perMinute = 0;
    std::uint64_t footprint = 0;

    bool operator==(const StormAlert&) const = default;
};

// The kernel's limits count threads, so these counts do too.
struct ProcessTableFill {
    // Threads against maxProc: the whole system's, or those of the pids
    // cgroup above this program when that one is fuller.
    std::int64_t total = 0;
    // Threads of the uid's processes in the snapshot.
    std::int64_t user = 0;
    // The least of pid_max and threads-max, or that cgroup's pids.max; 0 when
    // none can be read.
    std::int64_t maxProc = 0;
    // RLIMIT_NPROC; 0 when unlimited, unreadable or not enforced (root).
    std::int64_t maxPerUser = 0;

    double fraction() const;
    bool isNearlyFull() const { return fraction() >= StormRules::tableWarnFraction; }

    // Counts from the snapshot (the threads its stat read counted; the kernel
    // for a process it did not count), limits from the kernel
    // (linux/ProcessLimits.h).
    static ProcessTableFill read(const ProcessSnapshot& snapshot, std::uint32_t uid);

    bool operator==(const ProcessTableFill&) const = default;
};

class StormWatchdog {
  public:
    // Alerts of this pass, most children first.
    std::vector<StormAlert> evaluate(const ProcessSnapshot& snapshot, const StormRules& rules,
                                     std::uint32_t uid,
                                     const std::function<bool(const ProcessRecord&)>& excluded,
                                     const std::function<std::uint64_t(const ProcessRecord&)>& footprint,
                                     Timestamp now);

  private:
    std::unordered_map<ProcessIdentity, std::vector<std::pair<std::int64_t, Timestamp>>> strikes_;
    std::unordered_map<ProcessIdentity, Timestamp> lastAlert_;
};

} // namespace havlorn
