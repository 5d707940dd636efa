/*
 * Turns picks into a plan in one pass, without touching the picked files. A pick goes through a
 * fixed chain of tests; the first that fails records a skip with its reason, and what passes them
 * all becomes a target. A refused app takes its leftovers out with it, while a refused leftover
 * affects only itself. The set of planned paths lives for one call and spans its whole list, so a
 * path shared by two picks is planned once.
 */
#include "HavlornCore/apps/UninstallPlanner.h"

#include "HavlornLogic/foundation/Uuid.h"

#include <set>

namespace havlorn {

UninstallPlan UninstallPlanner::plan(const std::vector<UninstallSelection>& selections, Timestamp now) const {
    if (selections.empty()) throw UninstallRefusal(UninstallRefusal::Reason::nothingSelected);
    const UninstallGuard guard(environment_);
    UninstallPlan plan{uuid::make(), now, environment_.home, {}, {}, {}, {}};
    std::set<std::string> planned;
    auto skip = [&](const std::string& path, std::string_view why) {
        plan.skipped.push_back({path, std::string(why)});
    };

    for (const auto& s : selections) {
        // Gathered before the tests, so these notes reach the plan even when the app itself is
        // skipped.
        plan.notRemoved.insert(plan.notRemoved.end(), s.notRemoved.begin(), s.notRemoved.end());
        const InstalledApp& a = s.app;
        if (a.exclusion) {
            skip(a.path, reason(*a.exclusion));
            continue;
        }
        // Both optionals are dereferenced below, so this test must stay ahead of the target's
        // construction.
        if (!a.bundleID || !a.identity) {
            skip(a.path, cantBeUninstalled);
            continue;
        }
        if (auto why = guard.scopeProblem(a.path, UninstallTarget::Kind::app)) {
            skip(a.path, *why);
            continue;
        }
        if (FileIdentity::of(a.path) != a.identity) {
            skip(a.path, changedSinceListed);
            continue;
        }
        // Claimed only after the other tests, so a refused path never blocks a later pick. The
        // same app picked twice gives one target and one skip, and the second pick's leftovers are
        // not looked at.
        if (!planned.insert(a.path).second) {
            skip(a.path, alreadyPlanned);
            continue;
        }
        plan.apps.push_back(a);
        // An app goes in ahead of its leftovers. The runner needs this order: it learns that an
        // app stayed before it reaches that app's files.
        plan.targets.push_back(UninstallTarget{a.path, UninstallTarget::Kind::app, *a.identity, s.appBytes,
                                               a.path, *a.bundleID, a.name});
        for (const auto& l : s.leftovers) {
            if (l.confidence == AppLeftover::Confidence::orphan || !l.identity) {
                skip(l.path, notThisAppsFile);
            } else if (auto why = guard.scopeProblem(l.path, UninstallTarget::Kind::leftover)) {
                skip(l.path, *why);
            } else if (!planned.insert(l.path).second) {
                skip(l.path, alreadyPlanned);
            } else {
                plan.targets.push_back(UninstallTarget{l.path, UninstallTarget::Kind::leftover, *l.identity,
                                                       l.bytes, a.path, *a.bundleID, a.name});
            }
        }
    }
    return plan;
}

UninstallPlan UninstallPlanner::planOrphans(const std::vector<AppLeftover>& orphans, Timestamp now) const {
    if (orphans.empty()) throw UninstallRefusal(UninstallRefusal::Reason::nothingSelected);
    const UninstallGuard guard(environment_);
    UninstallPlan plan{uuid::make(), now, environment_.home, {}, {}, {}, {}};
    std::set<std::string> planned;
    for (const auto& o : orphans) {
        if (o.confidence != AppLeftover::Confidence::orphan || !o.identity) {
            plan.skipped.push_back({o.path, std::string(notAnOrphan)});
        } else if (auto why = guard.scopeProblem(o.path, UninstallTarget::Kind::orphan)) {
            plan.skipped.push_back({o.path, *why});
        } else if (!planned.insert(o.path).second) {
            plan.skipped.push_back({o.path, std::string(alreadyPlanned)});
        } else {
            // With no app path and no entry in the plan's apps, the runner never holds an orphan
            // back for an app.
            plan.targets.push_back(UninstallTarget{o.path, UninstallTarget::Kind::orphan, *o.identity,
                                                   o.bytes, std::nullopt, o.bundleID, o.bundleID});
        }
    }
    return plan;
}

} // namespace havlorn
