/*
 * Derives the quit figures and the trees to stop from the plan's member list, counting included
 * members only.
 */
#include "HavlornLogic/sessions/SessionQuitPlan.h"

#include <algorithm>
#include <limits>

namespace havlorn {

bool SessionQuitPlan::canQuit() const {
    for (const auto& m : members)
        if (m.pid == rootPID) return m.included;
    // An empty plan, or one lacking its root, cannot be quit.
    return false;
}

std::uint64_t SessionQuitPlan::freedBytes() const {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    for (const auto& m : members) {
        if (!m.included) continue;
        // Tests the room left before adding: with 10 left, a footprint of 20 gives max, and later
        // additions keep it there.
        total = m.footprint > max - total ? max : total + m.footprint;
    }
    return total;
}

std::vector<std::uint16_t> SessionQuitPlan::ports() const {
    std::vector<std::uint16_t> out;
    for (const auto& m : members)
        if (m.included) out.insert(out.end(), m.ports.begin(), m.ports.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<QuitMember> SessionQuitPlan::killRoots() const {
    std::vector<QuitMember> out;
    // Other included members are left out, since stopping a listed tree covers them.
    for (const auto& m : members)
        if (m.included && (m.pid == rootPID || m.detached)) out.push_back(m);
    return out;
}

} // namespace havlorn
