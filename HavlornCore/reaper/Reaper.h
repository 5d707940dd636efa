// Reaper: carries out one reap. It picks from the current ghosts those the
// rules let this occasion take, quits each tree in turn through the tree
// killer (or, in a dry run, only records it), appends one kill-log record per
// tree in one call, and returns the outcome for the notification. The ghost's
// repository path goes to the tree killer, so a user's repository rule
// protects a ghost from the reaper as it does from a kill by hand.
// Callers: the application state (one reap per due trigger) and the `reap`
// command. Thread-safe: a value; run blocks for the tree kills.
#pragma once

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/control/KillOptions.h"
#include "HavlornCore/control/TreeKiller.h"
#include "HavlornCore/reaper/ReaperRules.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct ReapResult {
    ReapTrigger trigger;
    bool dryRun = false;
    std::vector<Ghost> ghosts;
    std::vector<KillReport> reports;

    int caught() const;               // done reports; 0 in a dry run
    std::uint64_t freedBytes() const; // 0 in a dry run; saturating
    std::uint64_t wouldFree() const;  // selected footprints; saturating
};

// The kill-log trigger of a reap: cli for the tool, reaper otherwise.
KillLogEntry::Trigger logTrigger(const ReapTrigger& trigger);

class Reaper {
  public:
    Reaper(TreeKiller killer, KillLog log, KillOptions options)
        : killer_(std::move(killer)), log_(std::move(log)), options_(options) {}

    struct Run {
        std::vector<Ghost> ghosts;
        const ProcessSnapshot* snapshot = nullptr;
        ReapTrigger trigger;
        ReaperRules rules;
        bool dryRun = true;
        Timestamp now;
        std::optional<double> minimumAgeOverride;
        std::function<std::string(const Origin&)> originLabel = [](const Origin& o) { return o.label(); };
        std::optional<KillLogEntry::Trigger> logAs;
        std::optional<std::string> rule;
        std::map<ProcessIdentity, double> cpuPercent;
    };

    // Never throws; a failed append loses the records but not the result.
    ReapResult run(const Run& request) const;

    const TreeKiller& killer() const { return killer_; }

  private:
    TreeKiller killer_;
    KillLog log_;
    KillOptions options_;
};

} // namespace havlorn
