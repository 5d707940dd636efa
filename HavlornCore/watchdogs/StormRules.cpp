/*
 * Converts the process-storm settings to JSON and back; both directions must use the same key
 * names.
 */
#include "HavlornCore/watchdogs/StormRules.h"

namespace havlorn {

Json toJson(const StormRules& rules) {
    Json out = Json::object();
    out["enabled"] = rules.enabled;
    out["childThreshold"] = rules.childThreshold;
    out["excludeBuildTools"] = rules.excludeBuildTools;
    out["tableWarning"] = rules.tableWarning;
    return out;
}

StormRules stormRulesFromJson(const Json& value) {
    const json::ObjectReader r(value);
    StormRules rules;
    rules.enabled = r.optional<bool>("enabled").value_or(rules.enabled);
    // The value is kept as stored: 10 stays 10 although thresholdMin is 50, so the limits are not
    // guaranteed for a decoded value.
    rules.childThreshold = r.optional<std::int64_t>("childThreshold").value_or(rules.childThreshold);
    rules.excludeBuildTools = r.optional<bool>("excludeBuildTools").value_or(rules.excludeBuildTools);
    rules.tableWarning = r.optional<bool>("tableWarning").value_or(rules.tableWarning);
    return rules;
}

} // namespace havlorn
