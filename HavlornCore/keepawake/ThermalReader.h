// The machine's thermal level from the kernel's thermal zones
// (<root>/thermal_zone*/temp against its trip_point_N_type/_temp): at or above
// a critical or hot trip gives critical; at or above a passive trip serious;
// within 10 °C below a passive trip fair; otherwise nominal. The hottest zone
// decides. With no zone whose temperature reads there is no level: the
// machine's heat is unknown, not cool. Trip points at or below 0 °C are
// ignored: some firmware reports such placeholders, which would read as
// always hot.
// Thread-safe: stateless.
#pragma once

#include "HavlornLogic/keep-awake/ThermalLevel.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::ThermalReader {

inline const std::filesystem::path defaultRoot{"/sys/class/thermal"};

std::optional<ThermalLevel> read(const std::filesystem::path& root = defaultRoot);

// One zone's type and temperature, for the vitals' sensor list.
struct Zone {
    std::string type; // "x86_pkg_temp", "acpitz", ...
    double celsius = 0;
    bool operator==(const Zone&) const = default;
};

// Every thermal_zone* with a readable temperature, in zone-number order.
std::vector<Zone> zones(const std::filesystem::path& root = defaultRoot);

} // namespace havlorn::ThermalReader
