// Turns what the user picked into an UninstallPlan: apps with their ticked
// files, or ticked orphans. Every path is checked with the guard's scope
// test, every app against what was listed; what cannot go becomes a skip
// with the reason shown. A path already planned is skipped ("Already in this
// plan"): two copies of an AppImage share their leftovers, and a second move
// of one path would only report "Already gone" over the first's outcome.
// Moves nothing. Thread-safe: an immutable value.
#pragma once

#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/apps/UninstallGuard.h"
#include "HavlornCore/apps/UninstallPlan.h"

#include <string_view>
#include <vector>

namespace havlorn {

class UninstallPlanner {
  public:
    static constexpr std::string_view cantBeUninstalled = "Can't be uninstalled";
    static constexpr std::string_view changedSinceListed = "Changed since the list was made";
    static constexpr std::string_view notThisAppsFile = "Not one of this app's files";
    static constexpr std::string_view notAnOrphan = "Not an orphaned file";
    static constexpr std::string_view alreadyPlanned = "Already in this plan";

    explicit UninstallPlanner(AppsEnvironment environment) : environment_(std::move(environment)) {}

    // Throw UninstallRefusal when the list is empty; never otherwise.
    UninstallPlan plan(const std::vector<UninstallSelection>& selections, Timestamp now) const;
    UninstallPlan planOrphans(const std::vector<AppLeftover>& orphans, Timestamp now) const;

  private:
    AppsEnvironment environment_;
};

} // namespace havlorn
