/*
 * Builds the ordered list of processes that quitting a session concerns: the root, then its
 * descendants, then processes recorded under the root that the walk did not reach. plan() indexes
 * the candidates by pid and by parent, gathers these groups as pointers into the caller's vector,
 * and puts each through skipReason(), whose answer decides whether the member is included. A
 * skipped process stays in the list with its reason, and its children are still judged on their
 * own.
 */
#include "HavlornLogic/sessions/SessionQuitPlanner.h"

#include "HavlornLogic/sessions/AgentSessionBuilder.h"
#include "HavlornLogic/sessions/ProcessTreeWalk.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace havlorn::SessionQuitPlanner {
namespace {

// The first match wins, so the order picks the sentence shown: another user's protected process
// reports its owner, not the protection. nullopt means the process may be stopped.
std::optional<std::string> skipReason(const QuitCandidate& c, std::uint32_t currentUID) {
    if (c.pid < minimumPID) return "System process";
    // The builder's rule sees only what the candidate carries.
    TrackedProcess asTracked;
    asTracked.pid = c.pid;
    asTracked.ppid = c.ppid;
    asTracked.uid = c.uid;
    asTracked.name = c.name;
    asTracked.path = c.path;
    asTracked.commandLine = c.commandLine;
    if (AgentSessionBuilder::isSystem(asTracked)) return "System process";
    if (c.uid != currentUID) return "Owned by another user";
    if (c.havlorn) return "Havlorn itself";
    if (c.frontmost) return "The app you're using";
    if (c.hasControllingTTY && isShellName(c.name)) return "Your terminal shell";
    if (c.defaultProtection) return "Protected by default: " + *c.defaultProtection;
    if (c.userProtected) return "Protected by your rule";
    return std::nullopt;
}

} // namespace

bool isShellName(std::string_view name) {
    if (name.starts_with('-')) name.remove_prefix(1); // a login shell
    return std::find(shellNames.begin(), shellNames.end(), name) != shellNames.end();
}

SessionQuitPlan plan(std::int32_t rootPID, const std::string& agent,
                     const std::vector<QuitCandidate>& processes, std::uint32_t currentUID) {
    std::unordered_map<std::int32_t, const QuitCandidate*> pids;
    pids.reserve(processes.size());
    for (const auto& c : processes)
        pids.emplace(c.pid, &c); // keeps the first entry of a pid

    SessionQuitPlan result{.rootPID = rootPID, .agent = agent, .members = {}};
    auto rootIt = pids.find(rootPID);
    // An unknown root gives a plan with no members, still carrying the pid and agent asked for.
    if (rootIt == pids.end()) return result;

    std::unordered_map<std::int32_t, std::vector<const QuitCandidate*>> children;
    for (const auto& c : processes)
        children[c.ppid].push_back(&c);

    // Descendants breadth first, walking through skipped processes to their children.
    auto [below, visited] = walkBelow(rootPID, children, pids);
    std::vector<const QuitCandidate*> ordered{rootIt->second};
    ordered.insert(ordered.end(), below.begin(), below.end());

    // Processes the session started that have since left its tree.
    std::unordered_set<std::int32_t> detachedSet;
    for (const auto& c : processes) {
        // Comparing addresses drops later duplicates: of two entries with pid 500, only the first
        // is the one stored in pids.
        if (visited.contains(c.pid) || pids.at(c.pid) != &c) continue;
        if (c.recordedSessionPID != rootPID) continue;
        detachedSet.insert(c.pid);
        ordered.push_back(&c);
    }

    result.members.reserve(ordered.size());
    for (const auto* c : ordered) {
        auto reason = skipReason(*c, currentUID);
        // Kept separately because detached is filled in after reason has been moved into the
        // member.
        const bool included = !reason;
        // Only the top of a detached subtree needs its own kill; the rest hang below it.
        const bool topDetached = detachedSet.contains(c->pid) && c->ppid != rootPID &&
                                 !visited.contains(c->ppid) && !detachedSet.contains(c->ppid);
        // For example, with root 500, detached 700 (parent 1, outside the tree) and 701 (parent
        // 700), only 700 can be marked detached.
        result.members.push_back(QuitMember{
            .pid = c->pid,
            .startTime = c->startTime,
            .name = c->name,
            .commandLine = c->commandLine,
            .footprint = c->footprint,
            .ports = c->ports,
            .included = included,
            .skipReason = std::move(reason),
            .detached = included && topDetached,
        });
    }
    return result;
}

} // namespace havlorn::SessionQuitPlanner
