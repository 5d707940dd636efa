// TreeUsage: the summed CPU percent, memory footprint and battery impact of
// one process tree, for a row the user expanded. The impact is the tree's
// share of the energy of all the usage given, so it means something only when
// that usage covers more than the tree. Thread-safe: pure.
#pragma once

#include "HavlornCore/process/EnergyEstimate.h"
#include "HavlornCore/process/ResourceSampler.h"

#include <optional>
#include <vector>

namespace havlorn {

struct TreeUsage {
    double cpuPercent = 0;
    std::uint64_t footprint = 0;
    BatteryImpact impact = BatteryImpact::low;
    bool operator==(const TreeUsage&) const = default;

    // nullopt when no member has usage. A member listed twice counts once; a
    // usage entry listed twice counts twice.
    static std::optional<TreeUsage> aggregate(const std::vector<ProcessIdentity>& members,
                                              const std::vector<ResourceUsage>& usage);
};

} // namespace havlorn
