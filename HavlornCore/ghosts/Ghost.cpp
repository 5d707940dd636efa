/*
 * Builds ghost values and derives figures from them: the ports held by one tree's members, and the
 * totals over a list of ghosts. Both collect ports in a std::set, which removes duplicates and
 * gives ascending order.
 */
#include "HavlornCore/ghosts/Ghost.h"

#include <limits>
#include <set>

namespace havlorn {

Ghost::Ghost(ProcessRecord root, std::vector<ProcessIdentity> members, std::string label,
             std::optional<std::string> framework, Origin origin, std::vector<std::string> chainAtBirth)
    : root(std::move(root)), members(std::move(members)), label(std::move(label)),
      framework(std::move(framework)), origin(std::move(origin)), chainAtBirth(std::move(chainAtBirth)) {}

std::vector<std::uint16_t>
Ghost::memberPorts(const std::unordered_map<std::int32_t, std::vector<std::uint16_t>>& portsByPid) const {
    std::set<std::uint16_t> ports;
    for (const auto& member : members) {
        auto it = portsByPid.find(member.pid);
        // A member without an entry in the map adds nothing.
        if (it != portsByPid.end()) ports.insert(it->second.begin(), it->second.end());
    }
    return {ports.begin(), ports.end()};
}

GhostTotals GhostTotals::of(const std::vector<Ghost>& ghosts) {
    GhostTotals totals;
    std::set<std::uint16_t> ports;
    for (const auto& ghost : ghosts) {
        ++totals.count;
        // Compared with the room left, because the sum itself could wrap: with 5 bytes of room, a
        // footprint of 5 lands exactly on the maximum and 10 is held there.
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - totals.bytes;
        totals.bytes = ghost.footprint > room ? std::numeric_limits<std::uint64_t>::max()
                                              : totals.bytes + ghost.footprint;
        ports.insert(ghost.ports.begin(), ghost.ports.end());
    }
    totals.ports.assign(ports.begin(), ports.end());
    return totals;
}

} // namespace havlorn
