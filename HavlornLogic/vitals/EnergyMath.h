// Turns the energy counters of one sampling interval into watts, a load
// percentage and a one-word state. The power reader feeds it per-channel
// energy deltas (on Linux RAPL's energy_uj, whose wrap its caller handles).
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::EnergyMath {

// One channel's energy delta over the interval.
struct Entry {
    std::string channel;
    std::string unit; // "J", "mJ", "uJ", "µJ", "μJ", "nJ"
    std::int64_t value = 0;

    bool operator==(const Entry&) const = default;
};

// Joules for a value in `unit` (trimmed of spaces and tabs); nullopt for an
// unknown unit.
std::optional<double> joules(std::int64_t value, std::string_view unit);
// Average watts over `seconds`; 0 for a value below 1, no time or an unknown unit.
double watts(std::int64_t value, std::string_view unit, double seconds);
// The sum of watts over every entry of the named channel; 0 when none match.
double watts(std::string_view named, const std::vector<Entry>& entries, double seconds);
// watts against the larger of peak and floor, as 0...100; 0 when that
// reference is 0 or the quotient is not a number.
double load(double watts, double peak, double floor);
// "Idle" below 0.01 W, "Light use" below 0.5 W, else "Busy".
std::string_view state(double watts);

} // namespace havlorn::EnergyMath
