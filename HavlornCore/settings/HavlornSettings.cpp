/*
 * Converts the settings value to and from one JSON object. Decoding starts from a
 * default-constructed value and replaces only what the document supplies, so fallbacks come from
 * the struct's initialisers. Groups go through their owners' codecs, and nothing here catches a
 * decode error, so it reaches the caller. A field must use the same key in both directions to
 * survive a save and reload.
 */
#include "HavlornCore/settings/HavlornSettings.h"

namespace havlorn {

Json toJson(const MCPSettings& settings) {
    Json out = Json::object();
    out["enabled"] = settings.enabled;
    return out;
}

// The fallback is spelled out here and must agree with the struct's own default.
MCPSettings mcpSettingsFromJson(const Json& value) {
    const json::ObjectReader r(value);
    return MCPSettings{r.optional<bool>("enabled").value_or(false)};
}

namespace {

// Replaces the group whole: with "hogs": {} the decoder, not the field's earlier value, decides
// what absent inner keys become.
template <typename T, typename Decode>
void readGroup(const json::ObjectReader& r, const char* key, T& field, Decode decode) {
    if (const Json* v = r.raw(key)) field = decode(*v);
}

} // namespace

HavlornSettings HavlornSettings::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    HavlornSettings s;
    // Without the key this stays 10; a 7 is kept although samplingIntervals does not offer it.
    s.samplingInterval = r.optional<double>("samplingInterval").value_or(s.samplingInterval);
    s.gracePeriod = r.optional<double>("gracePeriod").value_or(s.gracePeriod);
    s.folderAccessExplained = r.optional<bool>("folderAccessExplained").value_or(s.folderAccessExplained);
    s.onboardingDone = r.optional<bool>("onboardingDone").value_or(s.onboardingDone);
    s.ghostMinimumAge = r.optional<double>("ghostMinimumAge").value_or(s.ghostMinimumAge);
    readGroup(r, "reaper", s.reaper, reaperRulesFromJson);
    readGroup(r, "hogs", s.hogs, hogRulesFromJson);
    readGroup(r, "disk", s.disk, diskRulesFromJson);
    readGroup(r, "mcp", s.mcp, mcpSettingsFromJson);
    readGroup(r, "diskWrites", s.diskWrites, diskWriteRulesFromJson);
    readGroup(r, "storms", s.storms, stormRulesFromJson);
    readGroup(r, "localModels", s.localModels, localModelRulesFromJson);
    readGroup(r, "keepAwake", s.keepAwake, keepAwakeRulesFromJson);
    readGroup(r, "agentNotify", s.agentNotify, agentNotifyRulesFromJson);
    return s;
}

// Inside this body the member's name hides the free overloads, so toJson(reaper) would not compile
// without the using-declaration.
Json HavlornSettings::toJson() const {
    using havlorn::toJson;
    Json out = Json::object();
    out["samplingInterval"] = samplingInterval;
    out["gracePeriod"] = gracePeriod;
    out["folderAccessExplained"] = folderAccessExplained;
    out["onboardingDone"] = onboardingDone;
    out["ghostMinimumAge"] = ghostMinimumAge;
    out["reaper"] = toJson(reaper);
    out["hogs"] = toJson(hogs);
    out["disk"] = toJson(disk);
    out["mcp"] = toJson(mcp);
    out["diskWrites"] = toJson(diskWrites);
    out["storms"] = toJson(storms);
    out["localModels"] = toJson(localModels);
    out["keepAwake"] = toJson(keepAwake);
    out["agentNotify"] = toJson(agentNotify);
    return out;
}

} // namespace havlorn
