/*
 * Writes the keep-awake settings to JSON and reads them back under the same keys, so a key renamed
 * on one side must be renamed on the other.
 */
#include "HavlornLogic/keep-awake/KeepAwakeRules.h"

#include "HavlornLogic/keep-awake/LidSleepLimits.h"

#include <algorithm>

namespace havlorn {

Json toJson(const KeepAwakeRules& rules) {
    Json out = Json::object();
    out["enabled"] = rules.enabled;
    out["batteryFloor"] = rules.batteryFloor;
    out["thermalLimit"] = toJson(rules.thermalLimit);
    out["idleRelease"] = rules.idleRelease;
    out["lidClosedOnBattery"] = rules.lidClosedOnBattery;
    out["maxDuration"] = rules.maxDuration;
    return out;
}

KeepAwakeRules keepAwakeRulesFromJson(const Json& value) {
    json::ObjectReader reader(value);
    KeepAwakeRules rules;
    rules.enabled = reader.optional<bool>("enabled").value_or(false);
    // When the key is absent the member's initial 20 stays. A stored 3 becomes 5, and 95 becomes
    // 90.
    if (auto floor = reader.optional<std::int64_t>("batteryFloor"))
        rules.batteryFloor =
            std::clamp(*floor, KeepAwakeRules::batteryFloorMin, KeepAwakeRules::batteryFloorMax);
    if (const Json* limit = reader.raw("thermalLimit")) rules.thermalLimit = thermalLevelFromJson(*limit);
    // This fallback, like the 14400 below, repeats the struct's default; change them together.
    rules.idleRelease = reader.optional<double>("idleRelease").value_or(600);
    rules.lidClosedOnBattery = reader.optional<bool>("lidClosedOnBattery").value_or(false);
    // Bounds the fallback as well as a stored value: 30 becomes 60, 50000 becomes 43200.
    rules.maxDuration = LidSleepLimits::clamp(reader.optional<double>("maxDuration").value_or(14400));
    return rules;
}

} // namespace havlorn
