/*
 * Converts the hog watchdog's settings to JSON and back, with the thresholds as a nested object
 * that has its own pair of functions. The outer group is lenient about missing keys and the nested
 * one is strict.
 */
#include "HavlornCore/watchdogs/HogRules.h"

namespace havlorn {

Json toJson(const HogThresholds& t) {
    Json out = Json::object();
    out["cpuPercent"] = t.cpuPercent;
    out["footprintBytes"] = t.footprintBytes;
    out["energyTopRank"] = t.energyTopRank;
    return out;
}

HogThresholds hogThresholdsFromJson(const Json& value) {
    const json::ObjectReader r(value);
    HogThresholds t;
    t.cpuPercent = r.required<double>("cpuPercent");
    t.footprintBytes = r.required<std::uint64_t>("footprintBytes");
    t.energyTopRank = r.required<std::int64_t>("energyTopRank");
    return t;
}

Json toJson(const HogRules& rules) {
    Json out = Json::object();
    out["enabled"] = rules.enabled;
    out["thresholds"] = toJson(rules.thresholds);
    out["includeTerminalProcesses"] = rules.includeTerminalProcesses;
    out["allowRules"] = rules.allowRules;
    return out;
}

HogRules hogRulesFromJson(const Json& value) {
    const json::ObjectReader r(value);
    HogRules rules;
    rules.enabled = r.optional<bool>("enabled").value_or(rules.enabled);
    // A thresholds object is taken whole or not at all: {"cpuPercent": 200} alone throws for the
    // missing footprintBytes instead of mixing with the defaults. Without the key, the default
    // thresholds stay.
    if (const Json* t = r.raw("thresholds")) rules.thresholds = hogThresholdsFromJson(*t);
    rules.includeTerminalProcesses =
        r.optional<bool>("includeTerminalProcesses").value_or(rules.includeTerminalProcesses);
    rules.allowRules = r.optional<std::vector<std::string>>("allowRules").value_or(rules.allowRules);
    return rules;
}

} // namespace havlorn
