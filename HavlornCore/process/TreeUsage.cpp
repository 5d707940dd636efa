/*
 * Sums the usage entries that belong to a tree and rates the tree's part of the energy of all
 * entries given.
 */
#include "HavlornCore/process/TreeUsage.h"

#include <unordered_set>

namespace havlorn {

std::optional<TreeUsage> TreeUsage::aggregate(const std::vector<ProcessIdentity>& members,
                                              const std::vector<ResourceUsage>& usage) {
    const std::unordered_set<ProcessIdentity> tree(members.begin(), members.end());
    std::uint64_t total = 0, treeEnergy = 0;
    bool any = false;
    TreeUsage result;
    for (const ResourceUsage& u : usage) {
        // Counted before the membership test, so entries outside the tree enlarge the total: 30 of
        // 120 is a share of 0.25.
        total += u.energy;
        if (!tree.contains(u.identity)) continue;
        any = true;
        result.cpuPercent += u.cpuPercent;
        result.footprint += u.footprint;
        treeEnergy += u.energy;
    }
    if (!any) return std::nullopt;
    // With no energy at all the share is 0 rather than 0/0.
    const double share = total > 0 ? static_cast<double>(treeEnergy) / static_cast<double>(total) : 0.0;
    result.impact = EnergyEstimator::impact(share);
    return result;
}

} // namespace havlorn
