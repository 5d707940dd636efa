// The disk area's memory across launches, kept as disk-cache.json in the
// JSON store's folder: the last finished scan (shown at once after a
// restart) and when each folder was last the working directory of a live
// process (so a project someone works in does not count as stale).
// The storage window owns one and saves it; each scan gets a copy.
// Thread-safe: plain value.
#pragma once

#include "HavlornCore/settings/JSONStore.h"
#include "HavlornCore/disk/DiskScanResult.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct DiskCache {
    static constexpr const char* file = "disk-cache.json";
    static constexpr std::int64_t maxLiveEntries = 2000;
    static constexpr double liveLifetime = 31'536'000; // 365 days

    std::optional<DiskScanResult> lastResult;
    // Keys are paths exactly as reported: no trailing "/" removed, no link resolved.
    std::map<std::string, Timestamp> lastSeenLive;

    // Records every absolute cwd other than "/" at `now`, then drops entries
    // 365 days old or older and keeps the newest 2000.
    void noteLive(const std::vector<std::string>& cwds, Timestamp now);
    // Latest time the folder or anything beneath it was seen live.
    std::optional<Timestamp> lastSeenLiveInside(const std::string& folder) const;

    // Never fails: a missing, unreadable or undecodable file is an empty cache.
    static DiskCache load(const JSONStore& store);
    // Throws the store's HavlornError; the earlier file stays as it was.
    void save(const JSONStore& store) const;

    bool operator==(const DiskCache&) const = default;
};

Json toJson(const DiskCache& cache);
// Only a top level that is not an object throws; a bad "lastResult" or
// "lastSeenLive" is dropped on its own.
DiskCache diskCacheFromJson(const Json& value);

} // namespace havlorn
