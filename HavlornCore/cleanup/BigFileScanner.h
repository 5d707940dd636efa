// The big-file finder's engine: walks the places the user picked (Downloads,
// the home folder, the developer caches, Desktop, Videos) once, lists every
// regular file at least as large as the threshold, largest first, and leaves
// out whatever the trash ledger would refuse to move. It never enters
// packages (folders with an app or bundle extension), git folders, Trash
// folders, protected folders or, in the home walk, ~/Applications (the app
// inventory's AppImages); hidden entries are visited only in the developer
// caches. Each root is one physical walk on one file system: links are never
// followed and mount points are not entered. It changes no file.
// Its user is the big-file finder's model, which runs `scan` off the main
// thread and hands `trashBlockReason` to the trash ledger.
// Thread-safety: immutable value; `scan` calls its callbacks on the calling
// thread only.
#pragma once

#include "HavlornCore/cleanup/BigFile.h"
#include "HavlornCore/disk/DiskProtectedList.h"
#include "HavlornCore/disk/RealHome.h"
#include "HavlornLogic/foundation/Folders.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

// Thresholds in decimal bytes.
enum class BigFileThreshold : std::int64_t { mb100 = 100'000'000, mb300 = 300'000'000, gb1 = 1'000'000'000 };

inline constexpr std::array<BigFileThreshold, 3> allBigFileThresholds = {
    BigFileThreshold::mb100, BigFileThreshold::mb300, BigFileThreshold::gb1};

constexpr std::int64_t bytes(BigFileThreshold threshold) { return static_cast<std::int64_t>(threshold); }
std::string_view title(BigFileThreshold threshold); // "100 MB", "300 MB", "1 GB"
// Only the three byte counts above give a threshold.
std::optional<BigFileThreshold> bigFileThresholdFromBytes(std::int64_t bytes);

// Declaration order is walking order.
enum class BigFileScope { downloads, home, devCaches, desktop, movies };

inline constexpr std::array<BigFileScope, 5> allBigFileScopes = {BigFileScope::downloads, BigFileScope::home,
                                                                 BigFileScope::devCaches,
                                                                 BigFileScope::desktop, BigFileScope::movies};

std::string_view toString(BigFileScope scope); // the stored form: "downloads", ... "movies"
std::optional<BigFileScope> bigFileScopeFromString(std::string_view text);
std::string_view title(BigFileScope scope); // "Downloads", "Home", "Dev caches", "Desktop", "Videos"

struct BigFileScanProgress {
    std::string folder; // "~" form of where the walk is
    std::int64_t filesChecked = 0;
    std::int64_t foldersChecked = 0;
    std::int64_t found = 0;
    double fraction = 0; // finished roots / roots

    bool operator==(const BigFileScanProgress&) const = default;
};

struct BigFileScanResult {
    std::vector<BigFile> files; // largest first, equal sizes by path
    std::int64_t threshold = 0;
    double duration = 0; // seconds
    bool cancelled = false;
    std::int64_t unreadable = 0; // places that could not be read

    std::int64_t totalBytes() const;
};

struct BigFileRoot {
    std::string path;
    bool hidden = false; // the walk visits hidden entries too

    bool operator==(const BigFileRoot&) const = default;
};

class BigFileScanner {
  public:
    // Names never entered wherever they occur; a ".Trash-<uid>" folder (a
    // volume's Trash) is never entered either.
    static constexpr std::array<std::string_view, 5> skippedFolderNames = {
        ".git", ".Trash", ".Spotlight-V100", ".fseventsd", ".DocumentRevisions-V100"};
    // Relative to the home: never entered by the walk of the home itself.
    static constexpr std::array<std::string_view, 1> homeExclusions = {"Applications"};
    // Lower-case extensions that make a folder a package.
    static constexpr std::array<std::string_view, 11> bundleExtensions = {
        "app",   "framework",     "bundle",       "plugin",    "kext",     "xpc",
        "appex", "photoslibrary", "musiclibrary", "tvlibrary", "xcarchive"};
    // The developer caches besides $XDG_CACHE_HOME, relative to the home.
    static constexpr std::array<std::string_view, 6> devCacheFolders = {
        ".npm",           ".gradle/caches", ".cargo/registry",
        ".m2/repository", ".pnpm-store",    ".local/share/pnpm/store"};

    // The folders come from the real homes, the user's XDG folders
    // (user-dirs.dirs in the config home) and XDG_CACHE_HOME from `env`.
    // Without a protected list, the one for the homes and no user paths.
    explicit BigFileScanner(const RealHomes& homes,
                            std::optional<DiskProtectedList> protectedList = std::nullopt,
                            const folders::EnvLookup& env = folders::processEnvironment());

    const std::string& home() const { return home_; }
    const DiskProtectedList& protectedList() const { return protected_; }

    // The absolute candidates of a scope, in order, before any existence
    // check: a disabled XDG folder gives none.
    std::vector<std::string> candidates(BigFileScope scope) const;

    // The roots the scan walks, in walking order: the existing candidates,
    // less those another root's walk already covers.
    std::vector<BigFileRoot> roots(const std::set<BigFileScope>& scopes) const;

    // Walks the roots; never throws, never changes a file. `cancelled` is
    // asked once per entry; `progress` at each root's start, every 200th
    // folder, every 100th other entry and once at the end.
    BigFileScanResult scan(const std::set<BigFileScope>& scopes, std::int64_t threshold,
                           const std::function<bool()>& cancelled,
                           const std::function<void(const BigFileScanProgress&)>& progress) const;

    // A folder above the file (not the file itself) has a package extension.
    static bool isInsideBundle(std::string_view path);

    // nullopt when the file may go to the Trash, else the sentence why not.
    std::optional<std::string> trashBlockReason(const std::string& path) const;

  private:
    // Whether the protected list refuses everything inside the folder, so the
    // walk need not enter it.
    bool guardsContents(const std::string& folder, const DiskProtectedList::KnownLinks& known) const;

    std::string home_;
    DiskProtectedList protected_;
    std::optional<std::string> downloads_;
    std::optional<std::string> desktop_;
    std::optional<std::string> videos_;
    std::string cacheHome_;
};

} // namespace havlorn
