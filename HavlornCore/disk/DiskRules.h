// The user's disk settings: the "disk" group of settings.json. The settings
// pane edits it; every scan receives a copy bounded by `normalized()`.
// Decoding keeps defaults for missing or null keys and never clamps.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace havlorn {

struct DiskRules {
    static constexpr std::uint64_t gigabyte = 1'000'000'000ULL;

    bool includeProtectedFolders = false;
    std::int64_t staleProjectDays = 90;
    std::int64_t agentHistoryDays = 30;
    std::int64_t discoveryDepth = 6;
    std::vector<std::string> excludePatterns;
    std::vector<std::string> extraRoots;
    bool showInMenuBar = true;
    std::uint64_t menuBarThreshold = 10 * gigabyte;
    std::vector<std::string> protectedPaths;
    std::int64_t maxWalkers = 4;

    // A copy with the day counts, discovery depth and walker count clamped
    // into the ranges a scan can work with.
    DiskRules normalized() const;

    bool operator==(const DiskRules&) const = default;
};

// Writes all ten keys in field order.
Json toJson(const DiskRules& rules);
// Missing or null keys keep their defaults; a present key of the wrong type
// throws DecodeError.
DiskRules diskRulesFromJson(const Json& value);

} // namespace havlorn
