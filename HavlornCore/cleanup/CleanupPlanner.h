// Turns the disk items the user ticked into a CleanupPlan to review. A scan
// may be old, so every item gets a fresh look on disk and in the process
// table (`preflight`); only an item that is still what the scan saw, is not
// protected, is not in use and has a way to be cleaned becomes a step, every
// other one a skip with a sentence for the user. The same fresh look runs
// again in the dry run and right before each step of a run.
// Callers: the storage window's review action, the dry run, the runner.
// Thread-safe: the planner is a value; the ToolLocator locks its own cache.
// make() and preflight() block for an lstat and a full walk per item.
#pragma once

#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/cleanup/CleanupPlan.h"
#include "HavlornCore/disk/DiskItem.h"
#include "HavlornCore/disk/DiskProtectedList.h"
#include "HavlornCore/disk/LeftoverRuleSet.h"
#include "HavlornCore/disk/LivenessInput.h"
#include "HavlornCore/disk/RealHome.h"
#include "HavlornLogic/foundation/Time.h"

#include <optional>
#include <string>
#include <vector>

namespace havlorn {

class ToolLocator;

class CleanupPlanner {
  public:
    static constexpr double defaultTimeout = 600.0;
    static constexpr double longTimeout = 900.0;

    // The verdict of the fresh look: ok, or skip with the sentence shown.
    struct Preflight {
        std::optional<std::string> skipReason;

        static Preflight ok() { return {}; }
        static Preflight skip(std::string reason) { return {std::move(reason)}; }
        bool isOK() const { return !skipReason; }

        bool operator==(const Preflight&) const = default;
    };

    // `tools` may be null: then no tool can be found. It must outlive the planner.
    CleanupPlanner(std::string home, DiskProtectedList protectedList, LeftoverRuleSet ruleSet,
                   ToolLocator* tools);
    // The planner for the real homes (see RealHomes) and the user's
    // protected paths.
    static CleanupPlanner forHomes(const RealHomes& homes, const std::vector<std::string>& userPaths,
                                   LeftoverRuleSet ruleSet, ToolLocator* tools);

    // Never fails: every problem with an item becomes a skip reason.
    // Changes nothing on disk.
    CleanupPlan make(const std::vector<DiskItem>& items, const LivenessInput& liveness,
                     const ProcessSnapshot* snapshot, Timestamp now) const;

    // The fresh look. `rule` is the item's rule in the current rule set
    // (null when it is gone). forTrash absent: the item's own clean action
    // decides.
    static Preflight preflight(const DiskItem& item, const DiskProtectedList& protectedList,
                               const LeftoverRule* rule, const LivenessInput& liveness,
                               std::optional<bool> forTrash, Timestamp now);

    const std::string& home() const { return home_; }
    const DiskProtectedList& protectedList() const { return protectedList_; }
    const LeftoverRuleSet& ruleSet() const { return ruleSet_; }

  private:
    struct Resolution {
        std::optional<CleanupStep> step;
        std::string skipReason;
    };
    Resolution resolve(const DiskItem& item) const;

    std::string home_;
    DiskProtectedList protectedList_;
    LeftoverRuleSet ruleSet_;
    ToolLocator* tools_;
};

} // namespace havlorn
