// The breadth-first walk below a session root that the session builder and
// the quit planner share: children in table order, through every process
// (system and foreign ones too, so what they started is still found), each
// pid once, loops and missing pids skipped.
// Thread-safe: pure function over the caller's tables.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace havlorn {

template <typename Process> struct ProcessTreeWalk {
    std::vector<const Process*> descendants; // breadth-first order, root excluded
    std::unordered_set<std::int32_t> visited; // the root and every pid reached
};

template <typename Process>
ProcessTreeWalk<Process>
walkBelow(std::int32_t rootPID,
          const std::unordered_map<std::int32_t, std::vector<const Process*>>& children,
          const std::unordered_map<std::int32_t, const Process*>& pids) {
    ProcessTreeWalk<Process> walk;
    walk.visited.insert(rootPID);
    std::deque<std::int32_t> queue;
    auto enqueueChildren = [&](std::int32_t pid) {
        if (auto it = children.find(pid); it != children.end())
            for (const auto* child : it->second)
                queue.push_back(child->pid);
    };
    enqueueChildren(rootPID);
    while (!queue.empty()) {
        const std::int32_t pid = queue.front();
        queue.pop_front();
        if (!walk.visited.insert(pid).second) continue;
        auto it = pids.find(pid);
        if (it == pids.end()) continue;
        walk.descendants.push_back(it->second);
        enqueueChildren(pid);
    }
    return walk;
}

} // namespace havlorn
