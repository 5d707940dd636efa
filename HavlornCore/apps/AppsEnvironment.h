// The places the app inventory works in: the homes, the XDG data folders,
// the Flatpak installations, the snap folders, the GNOME Shell state file,
// /proc, the AppImage folders, the report-only system launcher folders, the
// user's protected paths and Havlorn's own AppImage. Every rule of the
// lister, the finders, the planner and the guard reads its places from here,
// so each runs against a fixture tree; only `live` reads the environment.
// Callers: the apps state, the command-line reports, the engine's tests.
// Thread-safe: an immutable value; `resolve` may be called from any thread.
#pragma once

#include "HavlornCore/apps/LibraryFolder.h"
#include "HavlornCore/disk/DiskProtectedList.h"
#include "HavlornLogic/foundation/Folders.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct AppsEnvironment {
    std::string home; // real path
    std::string dataHome;
    std::string configHome;
    std::string cacheHome;
    std::string stateHome;
    std::vector<std::string> dataDirs;
    std::vector<std::string> searchPath; // PATH, in order
    std::vector<std::string> languages;  // most wanted first
    std::string flatpakUserDir;
    std::string flatpakSystemDir;
    std::string snapRoot;         // /snap
    std::string snapApplications; // /var/lib/snapd/desktop/applications
    std::string gnomeStateFile;   // <data home>/gnome-shell/application_state
    std::string procRoot;         // /proc
    // System launcher folders: what lies there for an app is reported, never moved.
    std::vector<std::string> reportOnlyRoots;
    std::optional<std::string> selfBundlePath; // the AppImage Havlorn runs from
    std::vector<std::string> protectedPaths;
    std::uint32_t userID = 0;
    std::function<std::string(const std::string&)> resolve = &AppsEnvironment::realPath;

    static constexpr std::string_view havlornBundleID = "app.havlorn.Havlorn";
    // Below the home: where users keep AppImages.
    static constexpr std::array<std::string_view, 5> appImageFolderNames = {"Applications", "AppImages",
                                                                            "Downloads", "bin", ".local/bin"};

    // HOME and the XDG homes through RealHomes (cache and state resolved the
    // same way), XDG_DATA_DIRS, PATH, the languages, FLATPAK_USER_DIR and
    // FLATPAK_SYSTEM_DIR, APPIMAGE; the real user id. Throws HavlornError
    // when the home folder is unknown.
    static AppsEnvironment live(std::vector<std::string> protectedPaths,
                                const folders::EnvLookup& env = folders::processEnvironment());

    std::vector<std::string> appImageFolders() const;
    std::string libraryFolder(LibraryFolder folder) const;
    // The folders whose applications/ the desktop-ID index reads, highest
    // priority first: the data home, the data dirs, then each Flatpak
    // exports/share and the snap folder unless the data dirs hold them.
    std::vector<std::string> desktopDataFolders() const;
    std::string flatpakExports(const std::string& installation) const {
        return installation + "/exports/share";
    }

    DiskProtectedList protectedList() const;
    // A system folder by the protected list's roots (a home under /var/home
    // is exempt); give it a resolved path.
    bool isSystemPath(const std::string& resolvedPath) const;

    // The real path of the folder that holds `path`, "/", and the last
    // component untouched, so a link at the end stays a link.
    std::string resolvingParent(const std::string& path) const;
    // realpath(3); the input unchanged when it cannot be resolved.
    static std::string realPath(const std::string& path);

    // The desktop's program lookup: a name with a "/" must be an absolute
    // path; a bare name is searched in searchPath. The found path names an
    // executable that is not a folder; nothing otherwise.
    std::optional<std::string> findProgram(std::string_view program) const;
};

} // namespace havlorn
