// The battery impact of a process or a process tree: its share of the energy
// all sampled processes used in one interval, in three classes, and the
// caption it is shown under. Linux bills no energy per process, so the
// figures are the CPU-time stand-in of the resource sampler. Used by the hog
// watchdog and the tree usage. Thread-safe: pure functions.
#pragma once

#include "HavlornCore/process/ResourceSampler.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace havlorn {

enum class BatteryImpact { low, medium, high };

std::span<const BatteryImpact> allBatteryImpacts();
std::string_view rawValue(BatteryImpact impact); // "Low", "Medium", "High"
// Exact, case-sensitive.
std::optional<BatteryImpact> batteryImpactFromRaw(std::string_view raw);

namespace EnergyEstimator {
inline constexpr double mediumShare = 0.1;
inline constexpr double highShare = 0.3;

// At or above 0.3 high, at or above 0.1 medium, else (and NaN) low.
BatteryImpact impact(double share);
// The usage's energy over the total of `all` (which need not contain it).
BatteryImpact impact(const ResourceUsage& usage, const std::vector<ResourceUsage>& all);
// The same over a total summed once (totalEnergy), for callers that rate
// every usage of a list.
std::uint64_t totalEnergy(const std::vector<ResourceUsage>& all);
BatteryImpact impact(const ResourceUsage& usage, std::uint64_t total);
} // namespace EnergyEstimator

namespace EnergyLabel {
inline constexpr bool hideOnDesktops = false;
// "Battery impact" with an internal battery, else "Energy".
std::string_view title(bool hasBattery);
bool isShown(bool hasBattery);
} // namespace EnergyLabel

} // namespace havlorn
