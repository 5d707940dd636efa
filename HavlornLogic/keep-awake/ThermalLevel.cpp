/*
 * Converts heat levels between numbers, labels and JSON, forgiving towards system readings but
 * strict towards stored values.
 */
#include "HavlornLogic/keep-awake/ThermalLevel.h"

namespace havlorn {

// Saturates at both ends: -1 gives nominal and 7 gives critical, so any reading yields a level.
ThermalLevel thermal::fromSystemState(std::int64_t raw) {
    if (raw <= 0) return ThermalLevel::nominal;
    if (raw >= 3) return ThermalLevel::critical;
    return static_cast<ThermalLevel>(raw);
}

// Here 4 gives nullopt, where fromSystemState() would give critical; the cast needs the range
// check first.
std::optional<ThermalLevel> thermal::fromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<ThermalLevel>(raw);
}

std::string thermal::label(ThermalLevel level) {
    switch (level) {
    case ThermalLevel::nominal:
        return "Cool";
    case ThermalLevel::fair:
        return "Fair";
    case ThermalLevel::serious:
        return "Serious";
    case ThermalLevel::critical:
        return "Critical";
    }
    return "Cool";
}

Json toJson(ThermalLevel level) { return thermal::rawValue(level); }

ThermalLevel thermalLevelFromJson(const Json& value) {
    const auto raw = json::as<std::int64_t>(value, "thermal level");
    auto level = thermal::fromRawValue(raw);
    // The message carries the rejected number, so a stored 4 reports "thermal level out of range:
    // 4".
    if (!level) throw DecodeError("thermal level out of range: " + std::to_string(raw));
    return *level;
}

} // namespace havlorn
