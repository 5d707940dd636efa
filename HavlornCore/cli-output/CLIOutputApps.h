// The app documents of the command-line tool: `havlorn apps` prints every
// listed app as an AppsList, `havlorn leftovers` one app with its files as an
// AppLeftovers. Follows the common rules of CLIOutput.h, except that it
// carries dates: ISO 8601 in UTC to the whole second ("…Z"). Paths are in
// "~" form against the builder's home. `folder` and `match` are plain
// strings, so decoding accepts any. No document carries a byte total.
// Thread-safe: plain values; appEntries reads the file system, the rest are
// pure functions.
#pragma once

#include "HavlornCore/apps/AppLeftover.h"
#include "HavlornCore/apps/AppReaders.h"
#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/apps/InstalledApp.h"
#include "HavlornCore/cli-output/CLIOutput.h"
#include "HavlornLogic/foundation/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::CLIOutput {

struct AppEntry {
    std::string name;
    std::string path;
    std::optional<std::string> bundleId;
    std::optional<std::string> version;
    std::optional<std::uint64_t> bytes; // only when measured; never 0 for "not measured"
    std::int64_t leftovers = 0;         // a count of items
    bool appStore = false;
    bool needsAdmin = false;
    bool uninstallable = false;
    std::optional<std::string> excluded; // the exclusion's reason text
    std::optional<std::string> lastUsed; // ISO 8601, or "never"

    Json toJson() const;
    static AppEntry fromJson(const Json& value); // throws DecodeError
    bool operator==(const AppEntry&) const = default;
};

struct AppsList {
    std::int64_t schema = schemaVersion;
    std::vector<AppEntry> apps;

    Json toJson() const;
    static AppsList fromJson(const Json& value); // throws DecodeError
    bool operator==(const AppsList&) const = default;
};

struct LeftoverEntry {
    std::string path;
    std::string folder; // the folder below the home: ".config", ".var/app"...
    std::string match;  // "exact", "likely" or "orphan"
    std::optional<std::uint64_t> bytes;
    std::optional<std::string> modified;

    Json toJson() const;
    static LeftoverEntry fromJson(const Json& value); // throws DecodeError
    bool operator==(const LeftoverEntry&) const = default;
};

struct AppLeftovers {
    std::int64_t schema = schemaVersion;
    AppEntry app;
    std::vector<LeftoverEntry> leftovers;
    std::vector<std::string> notRemoved;
    std::optional<std::string> notSearched; // why the app's files were not looked for

    Json toJson() const;
    static AppLeftovers fromJson(const Json& value); // throws DecodeError
    bool operator==(const AppLeftovers&) const = default;
};

// One entry from what the caller has; bytes and leftovers are copied as given.
AppEntry appEntry(const InstalledApp& app, const std::string& home, std::optional<std::uint64_t> bytes,
                  std::int64_t leftovers, std::optional<AppLastUsed> lastUsed);

AppsList appsList(std::vector<AppEntry> entries);

// The size the reports give an app: AppLister::size for an AppImage or a
// Flatpak (throttled); nothing for links, launchers, desktop entries and
// snaps, which are never touched.
std::optional<std::uint64_t> measuredSize(const InstalledApp& app);

// One entry per listed app, in listing order. Apps that can be uninstalled
// get their leftovers counted (one library index for the whole report,
// nothing measured); every app asks `usage` for its last use; sizes only
// when measureSizes. Blocks on the file system.
std::vector<AppEntry> appEntries(const AppListing& listing, const AppsEnvironment& environment,
                                 const AppUsageReading& usage, bool measureSizes);

// The listed app whose ID equals the query as typed, else the first whose
// desktop file ID does (with or without ".desktop": an AppImage's is that of
// its integration entry), else the first whose path or resolved path equals
// the query read as a path ("~" and "~/" against home, one trailing "/"
// dropped). Exact byte comparison, nothing resolved.
std::optional<InstalledApp> findApp(std::string_view query, const AppListing& listing,
                                    const std::string& home);

// The report as it is: nothing is measured, searched or sorted here.
AppLeftovers appLeftovers(const AppLeftoverReport& report, const std::string& home,
                          std::optional<std::uint64_t> appBytes, std::optional<AppLastUsed> lastUsed);

} // namespace havlorn::CLIOutput
