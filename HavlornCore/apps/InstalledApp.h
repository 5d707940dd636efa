// One listed app and one listing. An app is a user's AppImage, or a desktop
// entry (of the user, of all users, exported by Flatpak or snap). Only the
// user's own AppImages can be uninstalled; every other entry carries the
// exclusion that tells the user how it is removed instead. Stored as JSON
// inside uninstall plans (dates as ISO 8601 text).
// Callers: the lister, the finders, the planner and guard, the reports.
// Thread-safe: plain values.
#pragma once

#include "HavlornCore/disk/FileIdentity.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

enum class AppKind { appImage, desktopEntry, flatpak, snap };

// In order of precedence: the first that holds is the entry's.
enum class AppExclusion { havlorn, flatpak, snap, system, alias, symlink };

std::string_view toString(AppKind kind);
std::optional<AppKind> appKindFromString(std::string_view text);
std::string_view toString(AppExclusion exclusion);
std::optional<AppExclusion> appExclusionFromString(std::string_view text);
// The sentence the user sees for an app that cannot be uninstalled.
std::string_view reason(AppExclusion exclusion);

struct InstalledApp {
    std::string path;                      // the AppImage, the entry file, app/ID or /snap/NAME
    std::string resolvedPath;              // real path; path itself for a link
    std::string name;                      // Name= in the user's language, else fileName
    std::string fileName;                  // last component without ".AppImage" / ".desktop"
    std::optional<std::string> bundleName; // Name= as read
    std::optional<std::string> bundleID;   // "appimage:FILE", the Flatpak ID, the desktop ID
    std::optional<std::string> version;    // X-AppImage-Version; never Version=
    std::optional<FileIdentity> identity;
    bool isAppStore = false; // Flatpak or snap
    bool ownedByUser = false;
    bool needsAdmin = false;
    std::optional<AppExclusion> exclusion;
    std::optional<Timestamp> modified; // whole seconds
    AppKind kind = AppKind::appImage;
    // The desktop ID that launches it (for an AppImage: its integration entry).
    std::optional<std::string> desktopID;
    std::optional<std::string> startupWMClass;

    bool canUninstall() const { return !exclusion.has_value(); }
    const std::string& id() const { return path; }

    bool operator==(const InstalledApp&) const = default;
};

// Absent fields are left out; strict on reading (DecodeError).
Json toJson(const InstalledApp& app);
InstalledApp installedAppFromJson(const Json& value);

struct AppListing {
    std::vector<InstalledApp> apps;        // by name, excluded ones included
    std::vector<std::string> scannedRoots; // the AppImage folders, whether or not they exist

    std::vector<InstalledApp> uninstallable() const;
    std::set<std::string> bundleIDs() const;

    bool operator==(const AppListing&) const = default;
};

} // namespace havlorn
