/*
 * Indexes one pass by pid and by parent, and walks the result both ways: down through the child
 * lists for descendants, up through ppid for depth. Both walks remember the pids they have met, so
 * parent links that form a loop still let them end.
 */
#include "HavlornCore/process/ProcessSnapshot.h"

#include <deque>
#include <unordered_set>

namespace havlorn {

ProcessSnapshot::ProcessSnapshot(Timestamp at, std::vector<ProcessRecord> records,
                                 std::unordered_map<PID, ProcessCounters> passCounters)
    : takenAt(at), counters(std::move(passCounters)) {
    // A starting size only; the table grows if more parents turn up.
    children.reserve(records.size() / 2 + 1);
    for (auto& r : records) {
        const PID pid = r.pid();
        children[r.ppid].push_back(pid);
        processes.insert_or_assign(pid, std::move(r));
    }
}

ProcessSnapshot ProcessSnapshot::keyed(Timestamp at, std::map<PID, ProcessRecord> records,
                                       std::unordered_map<PID, ProcessCounters> passCounters) {
    ProcessSnapshot s;
    s.takenAt = at;
    s.processes = std::move(records);
    s.counters = std::move(passCounters);
    s.children.reserve(s.processes.size() / 2 + 1);
    // Reads the member, since the parameter was moved from above; the map's order puts each child
    // list in pid order.
    for (const auto& [pid, r] : s.processes)
        s.children[r.ppid].push_back(pid);
    return s;
}

const ProcessRecord* ProcessSnapshot::operator[](PID pid) const {
    auto it = processes.find(pid);
    return it == processes.end() ? nullptr : &it->second;
}

const ProcessCounters* ProcessSnapshot::countersOf(PID pid) const {
    auto it = counters.find(pid);
    return it == counters.end() ? nullptr : &it->second;
}

// With children 1: {2, 3} and 2: {4}, descendants(1) takes 2, 3, then 4, as each pid's children
// join the back of the queue.
std::vector<ProcessRecord> ProcessSnapshot::descendants(PID pid) const {
    std::vector<ProcessRecord> result;
    std::deque<PID> queue;
    if (auto it = children.find(pid); it != children.end())
        queue.assign(it->second.begin(), it->second.end());
    // Holding pid from the start keeps it out of the result when a loop leads back to it.
    std::unordered_set<PID> visited{pid};
    while (!queue.empty()) {
        const PID next = queue.front();
        queue.pop_front();
        // Also drops a pid that is listed twice under its parent.
        if (!visited.insert(next).second) continue;
        auto rec = processes.find(next);
        if (rec == processes.end()) continue;
        result.push_back(rec->second);
        if (auto it = children.find(next); it != children.end())
            queue.insert(queue.end(), it->second.begin(), it->second.end());
    }
    return result;
}

std::optional<int> ProcessSnapshot::depth(PID pid, PID below) const {
    PID current = pid;
    int count = 0;
    std::unordered_set<PID> visited;
    for (;;) {
        // Tested before the lookup, so the ancestor needs no record: with 7 under 1 and 1 under 0,
        // depth(7, 0) is 2.
        if (current == below) return count;
        if (!visited.insert(current).second) return std::nullopt;
        auto rec = processes.find(current);
        if (rec == processes.end()) return std::nullopt;
        if (rec->second.ppid == current) return std::nullopt;
        ++count;
        current = rec->second.ppid;
    }
}

ProcessSnapshot ProcessSnapshot::withDetails(const std::set<PID>& pids,
                                             const ProcessTableReader& reader) const {
    // A copy keeps the child lists as they are; only the asked-for records change.
    ProcessSnapshot out = *this;
    // A pid without a record is skipped, never added.
    for (const PID pid : pids)
        if (auto it = out.processes.find(pid); it != out.processes.end())
            it->second = it->second.withDetails(reader);
    return out;
}

} // namespace havlorn
