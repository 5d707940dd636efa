/*
 * Keeps the last scan result and the live-folder dates, and converts both to and from JSON.
 * noteLive updates the dates and trims them by age, then by count, while lastSeenLiveInside
 * searches them for a folder. Loading treats the two parts separately, so damage to one does not
 * cost the other.
 */
#include "HavlornCore/disk/DiskCache.h"

#include "HavlornCore/disk/HomePath.h"

#include <algorithm>
#include <exception>

namespace havlorn {

void DiskCache::noteLive(const std::vector<std::string>& cwds, Timestamp now) {
    for (const auto& cwd : cwds)
        if (cwd.starts_with('/') && cwd != "/") lastSeenLive[cwd] = now;
    // An entry noted in this call has age 0 and survives; one aged exactly 31,536,000 s goes.
    std::erase_if(lastSeenLive, [now](const auto& entry) { return now - entry.second >= liveLifetime; });
    if (lastSeenLive.size() <= static_cast<std::size_t>(maxLiveEntries)) return;
    std::vector<std::pair<std::string, Timestamp>> entries(lastSeenLive.begin(), lastSeenLive.end());
    // Newest first, so the resize cuts off the oldest. Entries with equal dates keep the map's
    // path order, which makes the cut repeatable.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    entries.resize(static_cast<std::size_t>(maxLiveEntries));
    lastSeenLive = std::map<std::string, Timestamp>(entries.begin(), entries.end());
}

// Scans every entry, because a project counts as live through any folder beneath it; with no match
// the answer is absent.
std::optional<Timestamp> DiskCache::lastSeenLiveInside(const std::string& folder) const {
    std::optional<Timestamp> latest;
    for (const auto& [path, date] : lastSeenLive)
        if (HomePath::isInside(path, folder) && (!latest || date > *latest)) latest = date;
    return latest;
}

DiskCache DiskCache::load(const JSONStore& store) {
    auto document = store.loadDocument(file);
    if (!document) return {};
    try {
        return diskCacheFromJson(*document);
    } catch (const std::exception&) {
        return {};
    }
}

void DiskCache::save(const JSONStore& store) const { store.saveDocument(toJson(*this), file); }

Json toJson(const DiskCache& cache) {
    Json out = Json::object();
    if (cache.lastResult) out["lastResult"] = toJson(*cache.lastResult);
    Json live = Json::object();
    for (const auto& [path, date] : cache.lastSeenLive)
        live[path] = JSONStore::encodeDate(date);
    out["lastSeenLive"] = std::move(live);
    return out;
}

DiskCache diskCacheFromJson(const Json& value) {
    // This stands outside the inner try blocks, so a wrong top level reaches the caller; load
    // turns that into an empty cache.
    const json::ObjectReader r(value);
    DiskCache cache;
    if (const Json* result = r.raw("lastResult")) {
        try {
            cache.lastResult = diskScanResultFromJson(*result);
        } catch (const std::exception&) {
            // A result of another format: keep the live-folder record anyway.
        }
    }
    if (const Json* live = r.raw("lastSeenLive"); live && live->is_object()) {
        try {
            // Filled apart and moved in only when complete: one undecodable date drops the whole
            // record instead of leaving half of it.
            std::map<std::string, Timestamp> map;
            for (const auto& [path, date] : live->items())
                map[path] = JSONStore::decodeDate(date, "lastSeenLive");
            cache.lastSeenLive = std::move(map);
        } catch (const std::exception&) {
        }
    }
    return cache;
}

} // namespace havlorn
