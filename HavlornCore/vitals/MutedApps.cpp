/*
 * Turns one usage sample and the muted names into sets, then tests processes against them,
 * starting with the identity lookup, which needs no cgroup read. The first app unit found on the
 * way up settles the answer, muted or not, so the name decides only when there is none.
 */
#include "HavlornCore/vitals/MutedApps.h"

#include "HavlornCore/desktop/AppUnit.h"

namespace havlorn {

MutedApps MutedApps::of(const std::vector<AppUsage>& apps, const std::vector<std::string>& mutedNames) {
    MutedApps m;
    m.names.insert(mutedNames.begin(), mutedNames.end());
    for (const auto& app : apps) {
        if (!m.names.contains(app.name)) continue;
        if (app.bundleID) m.desktopIDs.insert(*app.bundleID);
        // A process without a start time is left out, since its pid alone could match a later
        // process.
        for (const auto& p : app.procs)
            if (p.startTime) m.processes.insert(ProcessIdentity{p.pid, p.startTime});
    }
    return m;
}

bool MutedApps::covers(const ProcessRecord& record, const ProcessSnapshot& snapshot,
                       const std::function<std::optional<std::string>(std::int32_t)>& cgroupOf) const {
    if (empty()) return false;
    if (processes.contains(record.identity)) return true;
    // An ID is known here exactly when it is muted, so a launcher part
    // ("gnome-", "flatpak-") falls away only for a muted app's ID.
    const auto known = [this](std::string_view id) { return desktopIDs.contains(std::string(id)); };
    const ProcessRecord* r = &record;
    // Depth 0 is the process itself, so the limit of 11 allows eleven ancestors more.
    for (int depth = 0; r && depth <= ancestorLimit; ++depth) {
        if (const auto text = cgroupOf(r->pid()))
            if (const auto unit = AppUnit::fromCgroupFile(*text)) return known(unit->settle(known).desktopID);
        // Stops at the top of the tree and at a process that is its own parent; a parent not in
        // the snapshot ends the loop too.
        if (r->ppid <= 1 || r->ppid == r->pid()) break;
        r = snapshot[r->ppid];
    }
    // "Foo Helper (GPU)" is looked up as "Foo".
    const auto helper = record.name.find(" Helper");
    return names.contains(helper == std::string::npos ? record.name : record.name.substr(0, helper));
}

} // namespace havlorn
