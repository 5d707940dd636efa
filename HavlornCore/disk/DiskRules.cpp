/*
 * Bounds the disk settings and carries them to and from JSON. Reading starts from a default object
 * and overlays the keys that are present, so a number outside the working range survives loading
 * and saving; only the copy made by normalized() is bounded. Both JSON functions name every field
 * by hand, so a new setting has to be added to each of them or it is lost between runs.
 */
#include "HavlornCore/disk/DiskRules.h"

#include <algorithm>

namespace havlorn {

DiskRules DiskRules::normalized() const {
    DiskRules out = *this;
    // With 0 the result is 7, with 5000 it is 3650. The explicit template argument is needed
    // because the bounds are int literals and the field is 64 bits wide.
    out.staleProjectDays = std::clamp<std::int64_t>(staleProjectDays, 7, 3650);
    out.agentHistoryDays = std::clamp<std::int64_t>(agentHistoryDays, 1, 3650);
    out.discoveryDepth = std::clamp<std::int64_t>(discoveryDepth, 1, 12);
    out.maxWalkers = std::clamp<std::int64_t>(maxWalkers, 1, 8);
    return out;
}

Json toJson(const DiskRules& rules) {
    Json out = Json::object();
    out["includeProtectedFolders"] = rules.includeProtectedFolders;
    out["staleProjectDays"] = rules.staleProjectDays;
    out["agentHistoryDays"] = rules.agentHistoryDays;
    out["discoveryDepth"] = rules.discoveryDepth;
    out["excludePatterns"] = rules.excludePatterns;
    out["extraRoots"] = rules.extraRoots;
    out["showInMenuBar"] = rules.showInMenuBar;
    out["menuBarThreshold"] = rules.menuBarThreshold;
    out["protectedPaths"] = rules.protectedPaths;
    out["maxWalkers"] = rules.maxWalkers;
    return out;
}

DiskRules diskRulesFromJson(const Json& value) {
    const json::ObjectReader r(value);
    DiskRules d;
    using Strings = std::vector<std::string>;
    // `d` still holds its member initialisers here, so each fallback is the default declared in
    // the struct.
    d.includeProtectedFolders =
        r.optional<bool>("includeProtectedFolders").value_or(d.includeProtectedFolders);
    d.staleProjectDays = r.optional<std::int64_t>("staleProjectDays").value_or(d.staleProjectDays);
    d.agentHistoryDays = r.optional<std::int64_t>("agentHistoryDays").value_or(d.agentHistoryDays);
    d.discoveryDepth = r.optional<std::int64_t>("discoveryDepth").value_or(d.discoveryDepth);
    d.excludePatterns = r.optional<Strings>("excludePatterns").value_or(d.excludePatterns);
    d.extraRoots = r.optional<Strings>("extraRoots").value_or(d.extraRoots);
    d.showInMenuBar = r.optional<bool>("showInMenuBar").value_or(d.showInMenuBar);
    d.menuBarThreshold = r.optional<std::uint64_t>("menuBarThreshold").value_or(d.menuBarThreshold);
    d.protectedPaths = r.optional<Strings>("protectedPaths").value_or(d.protectedPaths);
    d.maxWalkers = r.optional<std::int64_t>("maxWalkers").value_or(d.maxWalkers);
    return d;
}

} // namespace havlorn
