/*
 * Builds a session's process tree by walking up the parent pids and then down breadth first, and
 * turns what it met into one snapshot. Both walks share a set of pids already taken, so each pid
 * is recorded once. The other two functions work on data already gathered: one derives chains from
 * a tag in the processes' environments, the other searches recorded chains for a session root.
 */
#include "HavlornCore/reaper/SessionTree.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace havlorn {

namespace {

// What the signature matches need: path and arguments of the user's own
// processes, and for others only a name the kernel did not cut.
ProcessRecord recordOf(const ProcessTableReader& reader, const ProcessKernelInfo& info) {
    ProcessRecord r;
    r.identity = info.identity();
    r.ppid = info.ppid;
    r.pgid = info.pgid;
    r.uid = info.uid;
    r.status = info.status;
    r.hasControllingTTY = info.hasControllingTTY;
    if (info.uid != reader.currentUID()) {
        r.name = reader.nameOf(info);
        return r;
    }
    // When the arguments can't be read, the path is not read either, and the name is worked out
    // from the kernel's comm and the unset path.
    if (auto arguments = reader.arguments(info.pid)) {
        r.path = reader.path(info.pid);
        r.argv = SharedTextList(std::move(arguments->argv));
        r.environment = SharedTextList(std::move(arguments->environment));
    }
    r.name = ProcessTableReader::processName(info.comm, r.path);
    return r;
}

} // namespace

SessionTree SessionTree::capture(const ProcessTableReader& reader, const ChildLister& children,
                                 std::int32_t pid, Timestamp now) {
    SessionTree out;
    const auto first = pid > 0 ? reader.info(pid) : std::nullopt;
    if (!first) {
        // A pid of 0 or less, or one not running, gives an empty snapshot and no session, without
        // walking anything.
        out.snapshot = ProcessSnapshot(now, {});
        return out;
    }
    out.session = first->identity();

    std::vector<ProcessKernelInfo> members{*first};
    std::unordered_set<std::int32_t> taken{pid};

    // Up to pid 1: the chains name the agent, IDE or terminal above.
    for (std::int32_t p = first->ppid; p > 0 && taken.insert(p).second;) {
        auto info = reader.info(p);
        if (!info) break;
        // The walk ends at a parent pid of 0, a parent that can't be read, or a pid already taken,
        // so parent links that change during the walk can't make it loop.
        p = info->ppid;
        members.push_back(std::move(*info));
    }

    // Down: from the kernel's child lists, else from one read of the table.
    std::unordered_map<std::int32_t, std::vector<ProcessKernelInfo>> table;
    bool haveTable = false;
    const auto childrenOf = [&](std::int32_t parent) -> std::vector<ProcessKernelInfo> {
        if (!haveTable) {
            // An empty list is an answer, no children; only nullopt leads to the table read, and
            // from then on the lister is not asked again.
            if (auto listed = children(parent)) {
                std::vector<ProcessKernelInfo> found;
                for (const std::int32_t child : *listed)
                    // A child that exited and whose pid was taken again belongs elsewhere.
                    if (auto info = reader.info(child); info && info->ppid == parent)
                        found.push_back(std::move(*info));
                return found;
            }
            for (const std::int32_t p : reader.allPIDs())
                if (auto info = reader.info(p)) table[info->ppid].push_back(std::move(*info));
            haveTable = true;
        }
        auto it = table.find(parent);
        // Returned by value, so the caller can move the entries out without emptying the table.
        return it == table.end() ? std::vector<ProcessKernelInfo>{} : it->second;
    };
    std::deque<std::int32_t> queue{pid};
    while (!queue.empty()) {
        const std::int32_t parent = queue.front();
        queue.pop_front();
        for (auto& child : childrenOf(parent)) {
            // The system changes while it is walked, so a pid may turn up under a second parent;
            // the first sighting stands.
            if (!taken.insert(child.pid).second) continue;
            queue.push_back(child.pid);
            members.push_back(std::move(child));
        }
    }

    std::vector<ProcessRecord> records;
    records.reserve(members.size());
    for (const auto& info : members)
        records.push_back(recordOf(reader, info));
    out.snapshot = ProcessSnapshot(now, std::move(records));
    return out;
}

std::vector<AncestryRecorder::Record>
SessionTree::taggedChains(const ProcessSnapshot& snapshot, std::string_view tag, const AncestorEntry& root,
                          const AncestryRecorder& known, std::int32_t exceptPID) {
    std::vector<AncestryRecorder::Record> out;
    if (tag.empty()) return out;
    // The whole entry has to match: tag "a1" does not pick up a process tagged "a12".
    const std::string entry = std::string(tagVariable) + "=" + std::string(tag);
    for (const auto& [pid, record] : snapshot.processes) {
        // The root needs no chain to itself, and a record without an environment, as capture
        // leaves for other users' processes, can't show the tag.
        if (pid == exceptPID || record.identity == root.identity() || !record.environment) continue;
        const auto& env = *record.environment;
        if (std::find(env.begin(), env.end(), entry) == env.end()) continue;
        if (known.chain(record.identity)) continue;
        out.push_back({pid, record.identity.startTime, snapshot.takenAt, {root}});
    }
    return out;
}

std::optional<ProcessIdentity> SessionTree::recordedRoot(const std::vector<AncestryRecorder::Record>& records,
                                                         std::int32_t pid, Timestamp notAfter) {
    std::optional<ProcessIdentity> best;
    // Clamped at 0 because a negative time cast to unsigned would become a huge limit that lets
    // later processes through.
    const auto limit = static_cast<std::uint64_t>(std::max<std::int64_t>(0, notAfter.microsSince1970()));
    for (const auto& record : records)
        for (const auto& entry : record.chain)
            if (entry.pid == pid && entry.startTime <= limit && (!best || entry.startTime > best->startTime))
                best = entry.identity();
    // With starts at 10, 20 and 30 for the pid and a limit of 25, the one at 20 wins: 30 is too
    // late and 10 is an earlier use of the pid.
    return best;
}

} // namespace havlorn
