/*
 * Converts the disk-write settings to JSON and back under the same four keys, so what toJson()
 * writes diskWriteRulesFromJson() reads.
 */
#include "HavlornCore/watchdogs/DiskWriteRules.h"

namespace havlorn {

Json toJson(const DiskWriteRules& rules) {
    Json out = Json::object();
    out["enabled"] = rules.enabled;
    out["bytesPerMinute"] = rules.bytesPerMinute;
    out["sustained"] = rules.sustained;
    out["autoQuitLeftBehind"] = rules.autoQuitLeftBehind;
    return out;
}

DiskWriteRules diskWriteRulesFromJson(const Json& value) {
    const json::ObjectReader r(value);
    // Its initialisers serve as the fallbacks: {"sustained": 300} gives 300 and leaves
    // bytesPerMinute at 500'000'000. Values outside the offered choices are kept as read.
    DiskWriteRules rules;
    rules.enabled = r.optional<bool>("enabled").value_or(rules.enabled);
    rules.bytesPerMinute = r.optional<std::uint64_t>("bytesPerMinute").value_or(rules.bytesPerMinute);
    rules.sustained = r.optional<double>("sustained").value_or(rules.sustained);
    rules.autoQuitLeftBehind = r.optional<bool>("autoQuitLeftBehind").value_or(rules.autoQuitLeftBehind);
    return rules;
}

} // namespace havlorn
