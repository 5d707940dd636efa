/*
 * Splits idle candidates into those to stop and those held back by a protection, then totals what
 * stopping would free. The totals read only the stop list, so skipped candidates never count.
 */
#include "HavlornLogic/sessions/IdleStop.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace havlorn {

std::uint64_t IdlePlan::freedBytes() const {
    std::uint64_t total = 0;
    for (const auto& c : stop) {
        // Compares with the room left, because adding first could wrap round to a small total.
        if (c.footprint > std::numeric_limits<std::uint64_t>::max() - total)
            return std::numeric_limits<std::uint64_t>::max();
        total += c.footprint;
    }
    return total;
}

std::vector<std::uint16_t> IdlePlan::ports() const {
    std::vector<std::uint16_t> all;
    for (const auto& c : stop)
        all.insert(all.end(), c.ports.begin(), c.ports.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

namespace IdleStop {

IdlePlan select(const std::vector<IdleCandidate>& candidates, double minimumAge) {
    IdlePlan plan;
    for (const auto& c : candidates) {
        // The negated >= also drops a NaN uptime, which a plain < test would let through.
        if (!c.ownedByCurrentUser || !(c.uptime >= minimumAge)) continue;
        (c.protectedReason ? plan.skipped : plan.stop).push_back(c);
    }
    // Takes the first port as listed, not the lowest: {8080, 3000} sorts as 8080. No ports gives
    // 0, ahead of real ports.
    const auto firstPort = [](const IdleCandidate& c) -> std::uint16_t {
        return c.ports.empty() ? 0 : c.ports.front();
    };
    std::stable_sort(plan.stop.begin(), plan.stop.end(), [&](const IdleCandidate& a, const IdleCandidate& b) {
        return std::make_tuple(firstPort(a), a.pid) < std::make_tuple(firstPort(b), b.pid);
    });
    std::stable_sort(plan.skipped.begin(), plan.skipped.end(),
                     [](const IdleCandidate& a, const IdleCandidate& b) { return a.pid < b.pid; });
    return plan;
}

} // namespace IdleStop
} // namespace havlorn
