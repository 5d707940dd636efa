/*
 * Turns installed apps and their leftovers into the tool's JSON documents, and reads those
 * documents back. appEntries builds the rows for a whole listing and appsList wraps them, while
 * appLeftovers turns one app's report into a document of its own; both describe an app through
 * appEntry, so its fields are the same in either. findApp picks the app a user's query means.
 * Paths are passed through HomePath::display with the given home before they are stored, and each
 * toJson must use the same keys as its fromJson.
 */
#include "HavlornCore/cli-output/CLIOutputApps.h"

#include "HavlornCore/apps/AppLeftoverFinder.h"
#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/apps/LibraryFolder.h"
#include "HavlornCore/apps/LibraryIndex.h"
#include "HavlornCore/disk/HomePath.h"

#include <utility>

namespace havlorn::CLIOutput {

namespace {

// A known date gives its ISO 8601 text and an app known to be unused gives "never". Everything
// else gives none, including the date kind without a date, so the key is left out and "never" is
// not confused with "unknown".
std::optional<std::string> lastUsedText(const std::optional<AppLastUsed>& lastUsed) {
    if (!lastUsed) return std::nullopt;
    switch (lastUsed->kind) {
    case AppLastUsed::Kind::date:
        if (lastUsed->date) return lastUsed->date->iso8601();
        return std::nullopt;
    case AppLastUsed::Kind::never:
        return "never";
    case AppLastUsed::Kind::unknown:
        return std::nullopt;
    }
    // Reached only when kind holds a value outside the enumerators, since each case above returns.
    return std::nullopt;
}

} // namespace

Json AppEntry::toJson() const {
    Json out = Json::object();
    out["name"] = name;
    out["path"] = path;
    // Absent optionals get no key at all, whereas the counts and flags are written even when 0 or
    // false, because fromJson requires them.
    if (bundleId) out["bundleId"] = *bundleId;
    if (version) out["version"] = *version;
    if (bytes) out["bytes"] = *bytes;
    out["leftovers"] = leftovers;
    out["appStore"] = appStore;
    out["needsAdmin"] = needsAdmin;
    out["uninstallable"] = uninstallable;
    if (excluded) out["excluded"] = *excluded;
    if (lastUsed) out["lastUsed"] = *lastUsed;
    return out;
}

AppEntry AppEntry::fromJson(const Json& value) {
    // Strict on the fields toJson always writes and lenient on the optional ones; a field made
    // required here would reject documents in which toJson left it out.
    const json::ObjectReader r(value);
    AppEntry e;
    e.name = r.required<std::string>("name");
    e.path = r.required<std::string>("path");
    e.bundleId = r.optional<std::string>("bundleId");
    e.version = r.optional<std::string>("version");
    e.bytes = r.optional<std::uint64_t>("bytes");
    e.leftovers = r.required<std::int64_t>("leftovers");
    e.appStore = r.required<bool>("appStore");
    e.needsAdmin = r.required<bool>("needsAdmin");
    e.uninstallable = r.required<bool>("uninstallable");
    e.excluded = r.optional<std::string>("excluded");
    e.lastUsed = r.optional<std::string>("lastUsed");
    return e;
}

Json AppsList::toJson() const { return Json{{"schema", schema}, {"apps", toJsonArray(apps)}}; }

AppsList AppsList::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    // Checks only that the key is there. The read below also needs an integer, but the number is
    // not compared with schemaVersion, so a document with schema 2 is still decoded.
    requireSchema(r);
    AppsList out;
    out.schema = r.required<std::int64_t>("schema");
    out.apps = requiredObjects<AppEntry>(r, "apps");
    return out;
}

Json LeftoverEntry::toJson() const {
    Json out = Json::object();
    out["path"] = path;
    out["folder"] = folder;
    out["match"] = match;
    if (bytes) out["bytes"] = *bytes;
    if (modified) out["modified"] = *modified;
    return out;
}

LeftoverEntry LeftoverEntry::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    LeftoverEntry e;
    e.path = r.required<std::string>("path");
    e.folder = r.required<std::string>("folder");
    e.match = r.required<std::string>("match");
    e.bytes = r.optional<std::uint64_t>("bytes");
    e.modified = r.optional<std::string>("modified");
    return e;
}

Json AppLeftovers::toJson() const {
    Json j{{"schema", schema},
           {"app", app.toJson()},
           {"leftovers", toJsonArray(leftovers)},
           {"notRemoved", notRemoved}};
    // Added after the fixed members, because an initializer list cannot leave a key out.
    if (notSearched) j["notSearched"] = *notSearched;
    return j;
}

AppLeftovers AppLeftovers::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    requireSchema(r);
    AppLeftovers out;
    out.schema = r.required<std::int64_t>("schema");
    out.app = requiredObject<AppEntry>(r, "app");
    out.leftovers = requiredObjects<LeftoverEntry>(r, "leftovers");
    out.notRemoved = r.required<std::vector<std::string>>("notRemoved");
    out.notSearched = r.optional<std::string>("notSearched");
    return out;
}

// Size, leftover count and last use come from the caller, as they cost a measurement or a search;
// the rest is read from the app itself. With bytes as none, the entry has no size, which differs
// from a size of 0.
AppEntry appEntry(const InstalledApp& app, const std::string& home, std::optional<std::uint64_t> bytes,
                  std::int64_t leftovers, std::optional<AppLastUsed> lastUsed) {
    AppEntry e;
    e.name = app.name;
    e.path = HomePath::display(app.path, home);
    e.bundleId = app.bundleID;
    e.version = app.version;
    e.bytes = bytes;
    e.leftovers = leftovers;
    e.appStore = app.isAppStore;
    e.needsAdmin = app.needsAdmin;
    e.uninstallable = app.canUninstall();
    if (app.exclusion) e.excluded = std::string(reason(*app.exclusion));
    e.lastUsed = lastUsedText(lastUsed);
    return e;
}

AppsList appsList(std::vector<AppEntry> entries) {
    AppsList out;
    out.apps = std::move(entries);
    return out;
}

// None means the lister does not measure this kind of app, so the output omits "bytes" instead of
// claiming 0.
std::optional<std::uint64_t> measuredSize(const InstalledApp& app) {
    if (!AppLister::measures(app)) return std::nullopt;
    return AppLister::size(app);
}

// Entries keep the listing's order, one for each app. An app that cannot be uninstalled is not
// searched and reports 0 leftovers.
std::vector<AppEntry> appEntries(const AppListing& listing, const AppsEnvironment& environment,
                                 const AppUsageReading& usage, bool measureSizes) {
    const AppLeftoverFinder finder(environment);
    // Listing the user folders once serves every app's search.
    std::optional<LibraryIndex> index;
    std::vector<AppEntry> out;
    out.reserve(listing.apps.size());
    for (const auto& app : listing.apps) {
        std::int64_t leftovers = 0;
        if (app.canUninstall()) {
            // Built at the first app that can be uninstalled, then reused; a listing without one
            // never pays for reading the folders.
            if (!index) index = LibraryIndex::build(environment);
            leftovers = static_cast<std::int64_t>(finder.leftovers(app, false, *index).leftovers.size());
        }
        const auto bytes = measureSizes ? measuredSize(app) : std::nullopt;
        out.push_back(appEntry(app, environment.home, bytes, leftovers, usage.lastUsed(app)));
    }
    return out;
}

// Tries three readings of the query, each over the whole list before the next: exact bundle ID,
// then desktop ID, then path. An exact bundle ID therefore wins over a desktop ID match earlier in
// the list. Within one reading the first app listed wins.
std::optional<InstalledApp> findApp(std::string_view query, const AppListing& listing,
                                    const std::string& home) {
    for (const auto& app : listing.apps)
        if (app.bundleID && *app.bundleID == query) return app;
    // "foo.desktop" and "foo" both look for "foo". A query of just ".desktop" leaves an empty
    // string, which the check in the loop keeps from matching an app with an empty ID.
    std::string_view desktopID = query;
    if (desktopID.ends_with(".desktop")) desktopID.remove_suffix(std::string_view(".desktop").size());
    for (const auto& app : listing.apps)
        if (!desktopID.empty() &&
            ((app.desktopID && *app.desktopID == desktopID) || (app.bundleID && *app.bundleID == desktopID)))
            return app;
    std::string path = HomePath::expand(query, home);
    // Drops one trailing slash, as shell completion adds to folders, so "/opt/foo/" finds the app
    // at "/opt/foo".
    if (path.ends_with('/')) path.pop_back();
    for (const auto& app : listing.apps)
        if (app.path == path || app.resolvedPath == path) return app;
    return std::nullopt;
}

// The app's leftover count is taken from the same report as the list, so three items give a count
// of 3 and an array of three, in the report's order.
AppLeftovers appLeftovers(const AppLeftoverReport& report, const std::string& home,
                          std::optional<std::uint64_t> appBytes, std::optional<AppLastUsed> lastUsed) {
    AppLeftovers out;
    out.app = appEntry(report.app, home, appBytes, static_cast<std::int64_t>(report.leftovers.size()),
                       std::move(lastUsed));
    out.leftovers.reserve(report.leftovers.size());
    for (const auto& item : report.leftovers) {
        LeftoverEntry e;
        e.path = HomePath::display(item.path, home);
        e.folder = std::string(libraryfolder::homeRelativeName(item.folder));
        e.match = std::string(toString(item.confidence));
        e.bytes = item.bytes;
        // An item without a modification time gets no "modified" key.
        if (item.modified) e.modified = item.modified->iso8601();
        out.leftovers.push_back(std::move(e));
    }
    out.notRemoved.reserve(report.notRemoved.size());
    for (const auto& path : report.notRemoved)
        out.notRemoved.push_back(HomePath::display(path, home));
    out.notSearched = report.notSearched;
    return out;
}

} // namespace havlorn::CLIOutput
