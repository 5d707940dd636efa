/*
 * Turns a scan result into the disk-scan document and converts that document to JSON and back.
 * diskScan copies the scan's own values, works out a total per safety level and sends each item
 * through entry, which shortens paths and masks the command. Encoding and decoding walk the same
 * tree: each type handles its own keys and leaves nested values to the nested type. The toJson and
 * fromJson of a type therefore have to agree on key names and on which keys may be absent.
 */
#include "HavlornCore/cli-output/CLIOutputDisk.h"

#include "HavlornCore/disk/DiskItemCommand.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/SecretMasker.h"

namespace havlorn::CLIOutput {

namespace {

// Flattens one measured item into plain strings and numbers. Enumerated values become their
// toString text, and an optional that is empty here stays empty, so its key is later left out.
DiskEntry entry(const DiskItem& item, const std::string& home) {
    DiskEntry e;
    e.path = HomePath::display(item.path, home);
    // Uses the shortened path, so e.path has to be set first: path "~/a" under rule "r" gives
    // "~/a#r". Two rules that report the same folder still get different ids.
    e.id = e.path + "#" + item.ruleID;
    e.rule = item.ruleID;
    e.label = item.label;
    e.tool = item.tool;
    e.category = std::string(toString(item.category));
    e.safety = std::string(toString(item.safety));
    e.bytes = item.bytes;
    e.uniqueBytes = item.uniqueBytes;
    e.sharedBytes = item.sharedBytes();
    e.files = item.fileCount;
    e.atLeast = item.partial;
    if (item.modified) e.modified = item.modified->iso8601();
    e.verified = item.verified;
    e.actionable = item.isActionable();
    e.blocked = item.blocked;
    e.reasons = item.reasons;
    e.action = std::string(toString(item.clean.kind));
    // An item without a command leaves e.command unset, which drops the key. That differs from a
    // command with no words, which is written as an empty string.
    if (auto argv = commandArgv(item)) {
        // Shortening works word by word and changes the list in place, so the masker below already
        // sees the "~" forms.
        for (auto& word : *argv)
            word = HomePath::display(word, home);
        // Joined as they are: no shell quoting, an empty list gives "".
        const auto masked = SecretMasker::mask(*argv);
        std::string command;
        // The blank goes in front of each word but the first, so three words get two blanks and
        // none trails.
        for (std::size_t i = 0; i < masked.size(); ++i) {
            if (i) command += ' ';
            command += masked[i];
        }
        e.command = std::move(command);
    }
    if (item.projectPath) e.project = HomePath::display(*item.projectPath, home);
    e.ifRemoved = item.ifRemoved;
    return e;
}

} // namespace

Json Total::toJson() const { return Json{{"bytes", bytes}, {"count", count}}; }

Total Total::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    return {r.required<std::uint64_t>("bytes"), r.required<std::int64_t>("count")};
}

Json Totals::toJson() const {
    return Json{{"safe", safe.toJson()}, {"review", review.toJson()}, {"reportOnly", reportOnly.toJson()}};
}

// The values are matched to members by position. All three have the same type, so reordering the
// members of Totals would mix up the safety levels without a compile error.
Totals Totals::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    return {requiredObject<Total>(r, "safe"), requiredObject<Total>(r, "review"),
            requiredObject<Total>(r, "reportOnly")};
}

// The keys modified, blocked, command and project appear only when the member holds a value; none
// is written as null. The others are written even when zero, false or empty, because fromJson
// requires them.
Json DiskEntry::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["rule"] = rule;
    out["label"] = label;
    out["tool"] = tool;
    out["path"] = path;
    out["category"] = category;
    out["safety"] = safety;
    out["bytes"] = bytes;
    out["uniqueBytes"] = uniqueBytes;
    out["sharedBytes"] = sharedBytes;
    out["files"] = files;
    out["atLeast"] = atLeast;
    if (modified) out["modified"] = *modified;
    out["verified"] = verified;
    out["actionable"] = actionable;
    if (blocked) out["blocked"] = *blocked;
    out["reasons"] = reasons;
    out["action"] = action;
    if (command) out["command"] = *command;
    if (project) out["project"] = *project;
    out["ifRemoved"] = ifRemoved;
    return out;
}

// Requires exactly the keys that toJson writes unconditionally; loosening one side alone would let
// an encoded entry fail to decode. The id is taken as stored, not rebuilt from path and rule.
DiskEntry DiskEntry::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    DiskEntry e;
    e.id = r.required<std::string>("id");
    e.rule = r.required<std::string>("rule");
    e.label = r.required<std::string>("label");
    e.tool = r.required<std::string>("tool");
    e.path = r.required<std::string>("path");
    e.category = r.required<std::string>("category");
    e.safety = r.required<std::string>("safety");
    e.bytes = r.required<std::uint64_t>("bytes");
    e.uniqueBytes = r.required<std::uint64_t>("uniqueBytes");
    e.sharedBytes = r.required<std::uint64_t>("sharedBytes");
    e.files = r.required<std::int64_t>("files");
    e.atLeast = r.required<bool>("atLeast");
    e.modified = r.optional<std::string>("modified");
    e.verified = r.required<bool>("verified");
    e.actionable = r.required<bool>("actionable");
    e.blocked = r.optional<std::string>("blocked");
    e.reasons = r.required<std::vector<std::string>>("reasons");
    e.action = r.required<std::string>("action");
    e.command = r.optional<std::string>("command");
    e.project = r.optional<std::string>("project");
    e.ifRemoved = r.required<std::string>("ifRemoved");
    return e;
}

Json ContextEntry::toJson() const { return Json{{"category", category}, {"path", path}, {"bytes", bytes}}; }

// Category and path are both strings filled by position, so their order here must follow the
// struct.
ContextEntry ContextEntry::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    return {r.required<std::string>("category"), r.required<std::string>("path"),
            r.required<std::uint64_t>("bytes")};
}

Json NotScannedEntry::toJson() const { return Json{{"path", path}, {"reason", reason}}; }

NotScannedEntry NotScannedEntry::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    return {r.required<std::string>("path"), r.required<std::string>("reason")};
}

// freeBytes and trashBytes are left out when unset, which keeps an unknown amount apart from a
// real 0. The three lists are written even when empty, since decoding requires them.
Json Scan::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["startedAt"] = startedAt;
    out["finishedAt"] = finishedAt;
    out["complete"] = complete;
    if (freeBytes) out["freeBytes"] = *freeBytes;
    if (trashBytes) out["trashBytes"] = *trashBytes;
    out["docker"] = docker;
    out["rulesVersion"] = rulesVersion;
    out["totals"] = totals.toJson();
    out["items"] = toJsonArray(items);
    out["context"] = toJsonArray(context);
    out["notScanned"] = toJsonArray(notScanned);
    return out;
}

Scan Scan::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    Scan s;
    s.id = r.required<std::string>("id");
    s.startedAt = r.required<std::string>("startedAt");
    s.finishedAt = r.required<std::string>("finishedAt");
    s.complete = r.required<bool>("complete");
    s.freeBytes = r.optional<std::uint64_t>("freeBytes");
    s.trashBytes = r.optional<std::uint64_t>("trashBytes");
    s.docker = r.required<std::string>("docker");
    s.rulesVersion = r.required<std::int64_t>("rulesVersion");
    s.totals = requiredObject<Totals>(r, "totals");
    s.items = requiredObjects<DiskEntry>(r, "items");
    s.context = requiredObjects<ContextEntry>(r, "context");
    s.notScanned = requiredObjects<NotScannedEntry>(r, "notScanned");
    return s;
}

Json DiskScan::toJson() const { return Json{{"schema", schema}, {"scan", scan.toJson()}}; }

DiskScan DiskScan::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    // Has to come before the scan is read: a schema it refuses then ends decoding before the
    // layout below is relied on.
    requireSchema(r);
    DiskScan out;
    out.schema = r.required<std::int64_t>("schema");
    out.scan = requiredObject<Scan>(r, "scan");
    return out;
}

// The schema stays at its default, schemaVersion; everything else goes into the nested scan
// through the reference. The three lists keep the order of the result.
DiskScan diskScan(const DiskScanResult& result) {
    DiskScan document;
    Scan& scan = document.scan;
    scan.id = result.scanID;
    scan.startedAt = result.startedAt.iso8601();
    scan.finishedAt = result.finishedAt.iso8601();
    scan.complete = result.complete;
    scan.freeBytes = result.freeBytes;
    scan.trashBytes = result.trashBytes;
    // Any state other than notRunning is reported as running.
    scan.docker = result.docker == DockerDiskState::notRunning ? "notRunning" : "running";
    scan.rulesVersion = result.rulesVersion;
    // Pairs the byte sum from the result with a count taken here for the same level. With two safe
    // items and one review item, the three calls below count 2, 1 and 0.
    const auto total = [&](DiskSafety safety) {
        std::int64_t count = 0;
        for (const auto& item : result.items)
            if (item.safety == safety) ++count;
        return Total{result.total(safety), count};
    };
    scan.totals = {total(DiskSafety::safe), total(DiskSafety::review), total(DiskSafety::reportOnly)};
    for (const auto& item : result.items)
        scan.items.push_back(entry(item, result.home));
    for (const auto& context : result.context)
        scan.context.push_back({std::string(toString(context.category)), context.path, context.bytes});
    for (const auto& place : result.notScanned)
        scan.notScanned.push_back(
            {HomePath::display(place.path, result.home), std::string(toString(place.reason))});
    return document;
}

} // namespace havlorn::CLIOutput
