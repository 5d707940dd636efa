/*
 * Finds where an agent runs by following ppid links through one snapshot, then reads the resulting
 * pid list in two ways: isFrontmost() looks for the frontmost pid in it, and hostApp() takes the
 * first entry that is a running application. Nothing is kept between calls except the set of
 * desktop ids, built on first use.
 */
#include "HavlornCore/process/AgentHost.h"

#include "HavlornCore/sessions/LaunchJobs.h"
#include "HavlornLogic/foundation/PlatformProfile.h"

#include <algorithm>

namespace havlorn::AgentHost {

const std::unordered_set<std::string_view>& terminalDesktopIDs() {
    static const std::unordered_set<std::string_view> ids(platform::terminalDesktopIDs().begin(),
                                                          platform::terminalDesktopIDs().end());
    return ids;
}

std::vector<std::int32_t> ancestors(std::int32_t pid, const ProcessSnapshot& snapshot, int limit) {
    std::vector<std::int32_t> out;
    if (limit <= 0) return out;
    // Holding pid itself from the start, the set ends a chain that leads back to it before pid is
    // listed as its own ancestor.
    std::set<std::int32_t> visited{pid};
    // Orphans are adopted by the user's service manager: the walk ends there as at init.
    const ProcessRecord* start = snapshot[pid];
    const auto manager = start ? LaunchJobs::userManagerPID(snapshot, start->uid) : std::nullopt;
    std::int32_t current = pid;
    for (;;) {
        const ProcessRecord* record = snapshot[current];
        if (!record) break;
        const std::int32_t parent = record->ppid;
        if (parent < 2 || visited.contains(parent)) break;
        if (manager && parent == *manager) break;
        visited.insert(parent);
        // The parent is added before its own record is looked up, so the last entry may be a pid
        // the snapshot lacks.
        out.push_back(parent);
        if (static_cast<int>(out.size()) >= limit) break;
        current = parent;
    }
    return out;
}

bool isFrontmost(std::optional<std::int32_t> agentPID, const std::vector<std::int32_t>& ancestors,
                 std::optional<std::int32_t> frontmostPID,
                 std::optional<std::string_view> frontmostDesktopID) {
    if (!frontmostPID) return false;
    if (agentPID && *agentPID == *frontmostPID) return true;
    // An empty list means unknown and falls through to the desktop id; a filled list without the
    // frontmost pid answers false at once.
    if (agentPID && !ancestors.empty())
        return std::find(ancestors.begin(), ancestors.end(), *frontmostPID) != ancestors.end();
    return frontmostDesktopID && terminalDesktopIDs().contains(*frontmostDesktopID);
}

std::optional<std::int32_t> hostApp(const std::vector<std::int32_t>& ancestors,
                                    const std::set<std::int32_t>& appPIDs) {
    for (std::int32_t pid : ancestors)
        if (appPIDs.contains(pid)) return pid;
    return std::nullopt;
}

} // namespace havlorn::AgentHost
