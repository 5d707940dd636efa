/*
 * Converts the local model rules to and from JSON, using the same three keys in both directions.
 */
#include "HavlornCore/localmodels/LocalModelRules.h"

namespace havlorn {

Json toJson(const LocalModelRules& rules) {
    Json out = Json::object();
    out["enabled"] = rules.enabled;
    out["autoUnload"] = rules.autoUnload;
    out["idleAfter"] = rules.idleAfter;
    return out;
}

LocalModelRules localModelRulesFromJson(const Json& value) {
    json::ObjectReader reader(value);
    // Starts from the struct's own defaults, which each value_or below keeps when the reader
    // yields no value.
    LocalModelRules rules;
    rules.enabled = reader.optional<bool>("enabled").value_or(rules.enabled);
    rules.autoUnload = reader.optional<bool>("autoUnload").value_or(rules.autoUnload);
    rules.idleAfter = reader.optional<double>("idleAfter").value_or(rules.idleAfter);
    return rules;
}

} // namespace havlorn
