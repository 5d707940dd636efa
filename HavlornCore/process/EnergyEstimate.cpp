/*
 * Rates a process by its share of the energy in one sample and converts ratings to and from text.
 * The overload taking a list sums it and hands on the total, the one taking a total divides, and
 * the thresholds are applied in one place, to the share.
 */
#include "HavlornCore/process/EnergyEstimate.h"

#include <array>

namespace havlorn {

namespace {
constexpr std::array<BatteryImpact, 3> kAll = {BatteryImpact::low, BatteryImpact::medium,
                                               BatteryImpact::high};
} // namespace

std::span<const BatteryImpact> allBatteryImpacts() { return kAll; }

std::string_view rawValue(BatteryImpact impact) {
    switch (impact) {
    case BatteryImpact::low:
        return "Low";
    case BatteryImpact::medium:
        return "Medium";
    case BatteryImpact::high:
        return "High";
    }
    return "Low";
}

std::optional<BatteryImpact> batteryImpactFromRaw(std::string_view raw) {
    for (BatteryImpact i : kAll)
        if (rawValue(i) == raw) return i;
    return std::nullopt;
}

BatteryImpact EnergyEstimator::impact(double share) {
    // The higher bound goes first, since a share of 0.35 would also pass the medium test.
    if (share >= highShare) return BatteryImpact::high;
    if (share >= mediumShare) return BatteryImpact::medium;
    return BatteryImpact::low;
}

BatteryImpact EnergyEstimator::impact(const ResourceUsage& usage, const std::vector<ResourceUsage>& all) {
    return impact(usage, totalEnergy(all));
}

std::uint64_t EnergyEstimator::totalEnergy(const std::vector<ResourceUsage>& all) {
    std::uint64_t total = 0;
    for (const ResourceUsage& u : all)
        total += u.energy;
    return total;
}

BatteryImpact EnergyEstimator::impact(const ResourceUsage& usage, std::uint64_t total) {
    // Without this, a usage with energy but a zero total would divide to infinity and rate high.
    // Otherwise 30 out of 200 gives 0.15, which is medium.
    if (total == 0) return BatteryImpact::low;
    return impact(static_cast<double>(usage.energy) / static_cast<double>(total));
}

std::string_view EnergyLabel::title(bool hasBattery) { return hasBattery ? "Battery impact" : "Energy"; }

bool EnergyLabel::isShown(bool) { return true; }

} // namespace havlorn
