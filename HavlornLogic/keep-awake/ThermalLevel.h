// How hot the machine runs, as keep-awake sees it: four ordered levels. The
// keep-awake policy compares it with the user's limit; the thermal reader in
// HavlornCore makes it from the kernel's thermal zones.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace havlorn {

enum class ThermalLevel : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

namespace thermal {
inline constexpr std::array<ThermalLevel, 4> allCases{ThermalLevel::nominal, ThermalLevel::fair,
                                                      ThermalLevel::serious, ThermalLevel::critical};
// From an operating-system thermal state (0...3); anything above 3 is critical,
// anything below 0 nominal.
ThermalLevel fromSystemState(std::int64_t raw);
// 0...3 only.
std::optional<ThermalLevel> fromRawValue(std::int64_t raw);
inline int rawValue(ThermalLevel level) { return static_cast<int>(level); }
// "Cool", "Fair", "Serious", "Critical".
std::string label(ThermalLevel level);
} // namespace thermal

// In JSON a level is its raw value, a bare integer; other integers fail.
Json toJson(ThermalLevel level);
ThermalLevel thermalLevelFromJson(const Json& value);

} // namespace havlorn
