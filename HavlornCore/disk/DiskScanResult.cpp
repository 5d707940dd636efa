/*
 * Turns a scan result into JSON and back, and picks or sums its items by safety. Enum values are
 * stored as fixed words, and the functions that parse them must accept exactly what toString
 * writes. Writing and reading follow the same keys, so a key renamed on one side makes stored
 * results unreadable. Item, context and not-scanned lists keep their order through both
 * directions.
 */
#include "HavlornCore/disk/DiskScanResult.h"

#include "HavlornCore/disk/DiskJson.h"

#include <algorithm>

namespace havlorn {

std::string_view toString(NotScanned::Reason reason) {
    switch (reason) {
    case NotScanned::Reason::needsConsent:
        return "needsConsent";
    case NotScanned::Reason::noAccess:
        return "noAccess";
    case NotScanned::Reason::otherVolume:
        return "otherVolume";
    case NotScanned::Reason::cloud:
        return "cloud";
    case NotScanned::Reason::personalMedia:
        return "personalMedia";
    }
    // Reached only by a value outside the enum; the empty text matches no reason when read back.
    return {};
}

std::optional<NotScanned::Reason> notScannedReasonFromString(std::string_view text) {
    // Compares against toString so that each word is spelled in one place. A new reason must be
    // added to this list as well as to the switch, or it could be written but not read.
    for (auto r :
         {NotScanned::Reason::needsConsent, NotScanned::Reason::noAccess, NotScanned::Reason::otherVolume,
          NotScanned::Reason::cloud, NotScanned::Reason::personalMedia})
        if (toString(r) == text) return r;
    return std::nullopt;
}

std::string_view toString(DockerDiskState state) {
    return state == DockerDiskState::running ? "running" : "notRunning";
}

std::optional<DockerDiskState> dockerDiskStateFromString(std::string_view text) {
    // The match is exact and case-sensitive: "Running" gives nullopt.
    if (text == "running") return DockerDiskState::running;
    if (text == "notRunning") return DockerDiskState::notRunning;
    return std::nullopt;
}

std::vector<DiskItem> DiskScanResult::itemsOf(DiskSafety safety) const {
    std::vector<DiskItem> out;
    std::copy_if(items.begin(), items.end(), std::back_inserter(out),
                 [safety](const DiskItem& item) { return item.safety == safety; });
    std::stable_sort(out.begin(), out.end(), [](const DiskItem& a, const DiskItem& b) {
        // Only whether a kill time exists counts, not how recent it is. Items of 900 bytes without
        // one, 100 with and 300 with come out as 300, 100, 900. Comparing with a strict > below
        // leaves equal sizes as ties, which the stable sort needs to keep their order.
        if (a.serverKilledAt.has_value() != b.serverKilledAt.has_value()) return a.serverKilledAt.has_value();
        return a.uniqueBytes > b.uniqueBytes;
    });
    return out;
}

std::uint64_t DiskScanResult::total(DiskSafety safety) const {
    std::uint64_t sum = 0;
    // Adds up the matching items directly, as the order itemsOf gives them does not affect a sum
    // and the copies would be wasted.
    for (const auto& item : items)
        if (item.safety == safety) sum += item.uniqueBytes;
    return sum;
}

Json toJson(const DiskScanResult& result) {
    Json out = Json::object();
    out["scanID"] = result.scanID;
    out["startedAt"] = JSONStore::encodeDate(result.startedAt);
    out["finishedAt"] = JSONStore::encodeDate(result.finishedAt);
    out["home"] = result.home;
    out["complete"] = result.complete;
    // Starting from an explicit array makes a scan without items write an empty list, which the
    // reader can tell from a missing key.
    Json items = Json::array();
    for (const auto& item : result.items)
        items.push_back(toJson(item));
    out["items"] = std::move(items);
    Json context = Json::array();
    for (const auto& c : result.context) {
        Json o = Json::object();
        o["category"] = toString(c.category);
        o["path"] = c.path;
        o["bytes"] = c.bytes;
        context.push_back(std::move(o));
    }
    out["context"] = std::move(context);
    Json notScanned = Json::array();
    for (const auto& n : result.notScanned) {
        Json o = Json::object();
        o["path"] = n.path;
        o["reason"] = toString(n.reason);
        notScanned.push_back(std::move(o));
    }
    out["notScanned"] = std::move(notScanned);
    // An unknown figure leaves its key out, so it stays distinct from a measured 0 when read back.
    if (result.freeBytes) out["freeBytes"] = *result.freeBytes;
    if (result.trashBytes) out["trashBytes"] = *result.trashBytes;
    out["docker"] = toString(result.docker);
    out["rulesVersion"] = result.rulesVersion;
    return out;
}

DiskScanResult diskScanResultFromJson(const Json& value) {
    const json::ObjectReader r(value);
    // Filled locally and returned only at the end, so a decoding error part-way never hands the
    // caller a half-read result.
    DiskScanResult result;
    result.scanID = r.required<std::string>("scanID");
    result.startedAt = diskjson::requiredDate(r, "startedAt");
    result.finishedAt = diskjson::requiredDate(r, "finishedAt");
    result.home = r.required<std::string>("home");
    result.complete = r.required<bool>("complete");
    for (const auto& item : diskjson::requiredArray(r, "items"))
        result.items.push_back(diskItemFromJson(item));
    for (const auto& c : diskjson::requiredArray(r, "context")) {
        const json::ObjectReader cr(c);
        // The values are matched to the struct's fields by position, so they must follow the
        // declared order: category, path, bytes.
        result.context.push_back(
            DiskContext{diskjson::requiredEnum<DiskCategory>(cr, "category", diskCategoryFromString),
                        cr.required<std::string>("path"), cr.required<std::uint64_t>("bytes")});
    }
    for (const auto& n : diskjson::requiredArray(r, "notScanned")) {
        const json::ObjectReader nr(n);
        result.notScanned.push_back(
            NotScanned{nr.required<std::string>("path"),
                       diskjson::requiredEnum<NotScanned::Reason>(nr, "reason", notScannedReasonFromString)});
    }
    result.freeBytes = r.optional<std::uint64_t>("freeBytes");
    result.trashBytes = r.optional<std::uint64_t>("trashBytes");
    result.docker = diskjson::requiredEnum<DockerDiskState>(r, "docker", dockerDiskStateFromString);
    // Taken over as stored; comparing it with the rules now in use is left to the caller.
    result.rulesVersion = r.required<std::int64_t>("rulesVersion");
    return result;
}

} // namespace havlorn
