/*
 * Converts disk items and their parts to and from JSON, and derives the few texts an item computes
 * itself. Each enumeration has a constant table that serves both directions: nameOf turns a value
 * into text, lookup turns text back into a value. The item's toJson calls the ones for its clean
 * action and activity, and diskItemFromJson mirrors it key by key, so a field added to one must be
 * added to the other. Writing leaves absent optionals out, while reading throws on required keys
 * that are not there.
 */
#include "HavlornCore/disk/DiskItem.h"

#include "HavlornCore/disk/DiskSize.h"

#include <cctype>

#include "HavlornCore/disk/DiskJson.h"

#include <utility>

namespace havlorn {
namespace {

// Walks the table from the front and compares whole texts with case, so "Docker" does not match
// "docker". Text found nowhere gives nullopt, which lets the JSON readers reject it instead of
// falling back to a default.
template <typename Enum, std::size_t N>
std::optional<Enum> lookup(const std::array<std::pair<Enum, std::string_view>, N>& table,
                           std::string_view text) {
    for (const auto& [value, name] : table)
        if (name == text) return value;
    return std::nullopt;
}

// The returned view points into a constant table of string literals, so it stays valid for the
// whole run. A value that has no row gives an empty view rather than an error, so a new enumerator
// needs a row in its names table and, where there is one, its titles table.
template <typename Enum, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) {
    for (const auto& [v, name] : table)
        if (v == value) return name;
    return {};
}

// These texts are what gets stored as JSON and matched again on reading. Renaming one makes
// earlier stored items fail to decode.
constexpr std::array<std::pair<DiskCategory, std::string_view>, 8> kCategoryNames = {{
    {DiskCategory::agentHistory, "agentHistory"},
    {DiskCategory::yourFiles, "yourFiles"},
    {DiskCategory::buildOutput, "buildOutput"},
    {DiskCategory::safeToClear, "safeToClear"},
    {DiskCategory::systemAndApps, "systemAndApps"},
    {DiskCategory::docker, "docker"},
    {DiskCategory::aiModels, "aiModels"},
    {DiskCategory::notScanned, "notScanned"},
}};
// Wording for people, used by title() and not by the text-to-value functions, so it can change
// without affecting stored data. It need not follow the stored name: safeToClear is shown as
// "Caches".
constexpr std::array<std::pair<DiskCategory, std::string_view>, 8> kCategoryTitles = {{
    {DiskCategory::agentHistory, "Agent history"},
    {DiskCategory::yourFiles, "Your files"},
    {DiskCategory::buildOutput, "Build output"},
    {DiskCategory::safeToClear, "Caches"},
    {DiskCategory::systemAndApps, "System and apps"},
    {DiskCategory::docker, "Docker"},
    {DiskCategory::aiModels, "AI models"},
    {DiskCategory::notScanned, "Not scanned"},
}};
constexpr std::array<std::pair<DiskSafety, std::string_view>, 3> kSafetyNames = {{
    {DiskSafety::safe, "safe"},
    {DiskSafety::review, "review"},
    {DiskSafety::reportOnly, "reportOnly"},
}};
constexpr std::array<std::pair<DiskSafety, std::string_view>, 3> kSafetyTitles = {{
    {DiskSafety::safe, "Safe to clear"},
    {DiskSafety::review, "Review first"},
    {DiskSafety::reportOnly, "Report only"},
}};
// Stored under "kind" in a clean action, so these texts are bound to existing data just as the
// category names are.
constexpr std::array<std::pair<CleanAction::Kind, std::string_view>, 6> kKindNames = {{
    {CleanAction::Kind::toolCommand, "toolCommand"},
    {CleanAction::Kind::trash, "trash"},
    {CleanAction::Kind::gitWorktreeRemove, "gitWorktreeRemove"},
    {CleanAction::Kind::gitWorktreePrune, "gitWorktreePrune"},
    {CleanAction::Kind::copyOnly, "copyOnly"},
    {CleanAction::Kind::none, "none"},
}};

} // namespace

std::string_view toString(DiskCategory category) { return nameOf(kCategoryNames, category); }
std::optional<DiskCategory> diskCategoryFromString(std::string_view text) {
    return lookup(kCategoryNames, text);
}
std::string_view title(DiskCategory category) { return nameOf(kCategoryTitles, category); }

std::string_view toString(DiskSafety safety) { return nameOf(kSafetyNames, safety); }
std::optional<DiskSafety> diskSafetyFromString(std::string_view text) { return lookup(kSafetyNames, text); }
std::string_view title(DiskSafety safety) { return nameOf(kSafetyTitles, safety); }
// Works because DiskSafety is declared from mildest to strictest. atLeast(safe, review) gives
// review, and atLeast(reportOnly, review) stays reportOnly, so a floor can raise the level but not
// lower it.
DiskSafety atLeast(DiskSafety safety, DiskSafety floor) { return std::max(safety, floor); }

std::string_view toString(CleanAction::Kind kind) { return nameOf(kKindNames, kind); }
std::optional<CleanAction::Kind> cleanActionKindFromString(std::string_view text) {
    return lookup(kKindNames, text);
}

// "kind" is written even for an action of kind none, because cleanActionFromJson requires it. The
// other keys appear only when set, which keeps an absent terminalOnly distinct from one that is
// false.
Json toJson(const CleanAction& action) {
    Json out = Json::object();
    out["kind"] = toString(action.kind);
    if (action.argv) out["argv"] = *action.argv;
    if (action.stopFirst) out["stopFirst"] = *action.stopFirst;
    if (action.note) out["note"] = *action.note;
    if (action.terminalOnly) out["terminalOnly"] = *action.terminalOnly;
    return out;
}

CleanAction cleanActionFromJson(const Json& value) {
    const json::ObjectReader r(value);
    CleanAction action;
    action.kind = diskjson::requiredEnum<CleanAction::Kind>(r, "kind", cleanActionKindFromString);
    action.argv = r.optional<std::vector<std::string>>("argv");
    action.stopFirst = r.optional<std::vector<std::string>>("stopFirst");
    action.note = r.optional<std::string>("note");
    action.terminalOnly = r.optional<bool>("terminalOnly");
    return action;
}

// Hides the default lastTouched that an unknown activity carries, so callers cannot take it for a
// real date.
std::optional<Timestamp> ProjectActivity::date() const {
    if (kind == Kind::unknown) return std::nullopt;
    return lastTouched;
}

// The kind becomes the single key of the outer object and the date sits under "_0" in its payload.
// Unknown gets an empty payload, since its lastTouched means nothing.
Json toJson(const ProjectActivity& activity) {
    Json out = Json::object();
    switch (activity.kind) {
    case ProjectActivity::Kind::active:
    case ProjectActivity::Kind::stale: {
        Json payload = Json::object();
        payload["_0"] = JSONStore::encodeDate(activity.lastTouched);
        out[activity.kind == ProjectActivity::Kind::active ? "active" : "stale"] = std::move(payload);
        break;
    }
    case ProjectActivity::Kind::unknown:
        out["unknown"] = Json::object();
        break;
    }
    return out;
}

// Reads back the one-key form toJson writes. The key picks the case and the inner object carries
// the date.
ProjectActivity projectActivityFromJson(const Json& value) {
    if (!value.is_object()) throw DecodeError("activity: expected an object");
    // Checked before begin() is read, because an empty object has no first entry to look at.
    if (value.size() != 1) throw DecodeError("Invalid number of keys found, expected one.");
    const auto first = value.begin();
    const std::string key = first.key();
    const json::ObjectReader inner(first.value());
    // Decided before "_0" is looked up, since an unknown activity is written without a date.
    if (key == "unknown") return ProjectActivity::unknown();
    const Json* date = inner.raw("_0");
    if (!date) throw DecodeError("activity: \"_0\" is missing");
    if (key == "active") return ProjectActivity::active(JSONStore::decodeDate(*date, "activity"));
    if (key == "stale") return ProjectActivity::stale(JSONStore::decodeDate(*date, "activity"));
    throw DecodeError("activity: unknown case \"" + key + "\"");
}

// Members are initialised in declaration order and id is declared first, so it is built from
// ruleID and path before either parameter is moved from. Moving id below them in the struct would
// build it from emptied strings. Rule "npm" with path "/u/.npm" gives the id "npm:/u/.npm".
DiskItem::DiskItem(std::string ruleID, std::string label, std::string tool, std::string path,
                   DiskCategory category, DiskSafety safety, std::uint64_t bytes, std::uint64_t uniqueBytes,
                   std::int64_t fileCount, std::optional<Timestamp> modified,
                   std::optional<FileIdentity> identity, CleanAction clean, std::string ifRemoved,
                   std::vector<std::string> reasons, std::optional<std::string> blocked, bool verified,
                   std::optional<std::string> projectPath, std::optional<ProjectActivity> activity,
                   bool partial, bool containsGit, std::vector<DiskChild> children,
                   std::optional<std::string> mainRepoPath)
    : id(ruleID + ":" + path), ruleID(std::move(ruleID)), label(std::move(label)), tool(std::move(tool)),
      path(std::move(path)), category(category), safety(safety), bytes(bytes), uniqueBytes(uniqueBytes),
      attributedBytes(bytes), fileCount(fileCount), modified(modified), identity(identity),
      clean(std::move(clean)), ifRemoved(std::move(ifRemoved)), reasons(std::move(reasons)),
      blocked(std::move(blocked)), verified(verified), projectPath(std::move(projectPath)),
      activity(activity), partial(partial), containsGit(containsGit), children(std::move(children)),
      mainRepoPath(std::move(mainRepoPath)) {}

std::string DiskItem::name() const {
    std::string_view p = path;
    // Stopping at one character keeps a path made only of slashes from shrinking to nothing, so
    // "//" ends as "/". For "/a/b/" this leaves "/a/b", and the part after the last slash is "b".
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    if (p == "/") return "/";
    const auto slash = p.rfind('/');
    // A path with no slash is already a bare name and is returned whole.
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Keys written without a condition here are the ones diskItemFromJson demands. Making one of them
// conditional would make its own output unreadable.
Json toJson(const DiskItem& item) {
    Json out = Json::object();
    out["id"] = item.id;
    out["ruleID"] = item.ruleID;
    out["label"] = item.label;
    out["tool"] = item.tool;
    out["path"] = item.path;
    out["category"] = toString(item.category);
    out["safety"] = toString(item.safety);
    out["bytes"] = item.bytes;
    out["uniqueBytes"] = item.uniqueBytes;
    out["attributedBytes"] = item.attributedBytes;
    out["fileCount"] = item.fileCount;
    if (item.modified) out["modified"] = JSONStore::encodeDate(*item.modified);
    if (item.identity) out["identity"] = toJson(*item.identity);
    out["clean"] = toJson(item.clean);
    out["ifRemoved"] = item.ifRemoved;
    out["reasons"] = item.reasons;
    if (item.blocked) out["blocked"] = *item.blocked;
    out["verified"] = item.verified;
    if (item.projectPath) out["projectPath"] = *item.projectPath;
    if (item.activity) out["activity"] = toJson(*item.activity);
    out["partial"] = item.partial;
    out["containsGit"] = item.containsGit;
    // Starts as an array, so an item without children still writes "children": [], which the
    // reader needs to find.
    Json children = Json::array();
    for (const auto& child : item.children) {
        Json c = Json::object();
        c["name"] = child.name;
        c["bytes"] = child.bytes;
        children.push_back(std::move(c));
    }
    out["children"] = std::move(children);
    if (item.mainRepoPath) out["mainRepoPath"] = *item.mainRepoPath;
    if (item.newestSession) out["newestSession"] = *item.newestSession;
    if (item.serverKilledAt) out["serverKilledAt"] = JSONStore::encodeDate(*item.serverKilledAt);
    return out;
}

// Fills a local default item, so a decoding error part way through throws and the caller gets no
// half-read item.
DiskItem diskItemFromJson(const Json& value) {
    const json::ObjectReader r(value);
    DiskItem item;
    item.id = r.required<std::string>("id");
    item.ruleID = r.required<std::string>("ruleID");
    item.label = r.required<std::string>("label");
    item.tool = r.required<std::string>("tool");
    item.path = r.required<std::string>("path");
    item.category = diskjson::requiredEnum<DiskCategory>(r, "category", diskCategoryFromString);
    item.safety = diskjson::requiredEnum<DiskSafety>(r, "safety", diskSafetyFromString);
    item.bytes = r.required<std::uint64_t>("bytes");
    item.uniqueBytes = r.required<std::uint64_t>("uniqueBytes");
    // Read on its own rather than taken from bytes, because it can be lower than bytes once shared
    // content has been counted for another item.
    item.attributedBytes = r.required<std::uint64_t>("attributedBytes");
    item.fileCount = r.required<std::int64_t>("fileCount");
    item.modified = diskjson::optionalDate(r, "modified");
    // A null pointer from raw leaves the identity absent. A value that is there must decode, or
    // the whole item fails.
    if (const Json* v = r.raw("identity")) item.identity = fileIdentityFromJson(*v);
    item.clean = cleanActionFromJson(diskjson::requiredObject(r, "clean"));
    item.ifRemoved = r.required<std::string>("ifRemoved");
    item.reasons = r.required<std::vector<std::string>>("reasons");
    item.blocked = r.optional<std::string>("blocked");
    item.verified = r.required<bool>("verified");
    item.projectPath = r.optional<std::string>("projectPath");
    if (const Json* v = r.raw("activity")) item.activity = projectActivityFromJson(*v);
    item.partial = r.required<bool>("partial");
    item.containsGit = r.required<bool>("containsGit");
    // Children are appended in stored order to a list that starts empty, so their order survives a
    // round trip.
    for (const auto& c : diskjson::requiredArray(r, "children")) {
        const json::ObjectReader cr(c);
        item.children.push_back(
            DiskChild{cr.required<std::string>("name"), cr.required<std::uint64_t>("bytes")});
    }
    item.mainRepoPath = r.optional<std::string>("mainRepoPath");
    item.newestSession = r.optional<bool>("newestSession");
    item.serverKilledAt = diskjson::optionalDate(r, "serverKilledAt");
    return item;
}

// Uses uniqueBytes, the size that removal would free, not the full bytes. A ticked item labelled
// "Logs" with safety review reads as "Logs", the spoken size, "review first" and "selected".
std::string DiskItem::accessibilityLabel(bool selected) const {
    std::string safetyTitle(title(safety));
    // The cast to unsigned char is required, as std::tolower has undefined behaviour for negative
    // char values.
    for (char& c : safetyTitle) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string out = label + ", " + DiskSize::spoken(uniqueBytes) + ", " + safetyTitle;
    if (blocked) out += ", blocked: " + *blocked;
    if (selected) out += ", selected";
    return out;
}

} // namespace havlorn
