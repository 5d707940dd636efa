/*
 * Builds the one-time listing that the searches read. Each folder is listed by name, its entries
 * are tested with lstat and against the places that must stay, and what remains becomes a
 * candidate. Entries of launcher folders take a longer way through launcher(), which also reads
 * the file to learn its program. A folder that is missing or cannot be opened gives an empty list,
 * not an error.
 */
#include "HavlornCore/apps/LibraryIndex.h"

#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/launchagents/LaunchAgentScanner.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace havlorn {
namespace {

// The order readdir gives is unspecified, so the names are sorted to keep the results the same
// from run to run.
std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Device and inode come from the same lstat result as the type and date, so the candidate
// describes one moment of one object. The size is not taken here.
LibraryCandidate fromStat(const std::string& path, const std::string& name, const struct stat& st) {
    LibraryCandidate c;
    c.path = path;
    c.name = name;
    c.lowerName = text::lowercased(name);
    c.identity = FileIdentity{static_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    c.isDirectory = S_ISDIR(st.st_mode);
    c.modifiedSeconds = st.st_mtim.tv_sec;
    return c;
}

} // namespace

std::optional<LibraryCandidate> LibraryIndex::launcher(const std::string& folder, const std::string& name,
                                                       const std::string& home) {
    // The disabled suffix comes off before the type is judged: "foo.service" plus that suffix
    // becomes "foo.service", then "foo". Both endings are 8 characters long. The path below still
    // uses the full name, since that is what lies on disk.
    std::string stem = name;
    const std::string_view suffix = LaunchAgentScanner::disabledSuffix;
    if (stem.ends_with(suffix)) stem.resize(stem.size() - suffix.size());
    LaunchAgentItem::Kind kind;
    if (stem.ends_with(".desktop")) {
        kind = LaunchAgentItem::Kind::autostart;
        stem.resize(stem.size() - 8);
    } else if (stem.ends_with(".service")) {
        kind = LaunchAgentItem::Kind::unit;
        stem.resize(stem.size() - 8);
    } else {
        return std::nullopt;
    }
    // A file called just ".desktop" would leave no ID to match or group by.
    if (stem.empty()) return std::nullopt;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The file can change after the lstat above, so the read sets its own size limit and again
    // refuses links.
    const auto text = readBoundedFile(path, maxLauncherSize, /*followLinks=*/false);
    if (!text) return std::nullopt;
    LibraryCandidate c = fromStat(path, name, st);
    c.launcherStem = std::move(stem);
    c.program = LaunchAgentScanner::programOfFile(*text, kind, home);
    return c;
}

LibraryIndex LibraryIndex::build(const AppsEnvironment& environment) {
    LibraryIndex index;
    const DiskProtectedList protectedList = environment.protectedList();
    // Folders a search must never offer as a whole.
    std::vector<std::string> structural;
    // Gathered before the scan because one folder can lie inside another. By default ".config"
    // holds "autostart" and "systemd/user", so listing it meets "autostart" and "systemd", which
    // must not be taken for an app's files.
    for (const LibraryFolder f : libraryfolder::allCases)
        structural.push_back(environment.libraryFolder(f));
    for (const auto& f : environment.appImageFolders())
        structural.push_back(f);
    structural.push_back(environment.flatpakUserDir);
    structural.push_back(environment.flatpakSystemDir);

    for (const LibraryFolder folder : libraryfolder::allCases) {
        const std::string dir = environment.libraryFolder(folder);
        // Recorded before the existence test, so paths() names all eight folders, missing ones
        // too.
        index.paths_.push_back(dir);
        struct stat dirStat {};
        // With lstat, a folder that is itself a link is no directory and is skipped whole.
        if (::lstat(dir.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) continue;
        // The enum value is the array index, so the enum, allCases and the array size must grow
        // together.
        auto& out = index.folders_[static_cast<std::size_t>(folder)];
        for (const auto& name : sortedNames(dir)) {
            if (name.front() == '.') continue;
            const std::string path = dir + "/" + name;
            struct stat st {};
            // A device number other than the folder's own marks a mount point.
            if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_dev != dirStat.st_dev)
                continue;
            if (std::any_of(structural.begin(), structural.end(),
                            [&](const std::string& s) { return HomePath::isInside(s, path); }))
                continue;
            if (protectedList.reason(path)) continue;
            if (libraryfolder::isLauncher(folder)) {
                if (auto c = launcher(dir, name, environment.home)) out.push_back(std::move(*c));
            } else {
                out.push_back(fromStat(path, name, st));
            }
        }
    }
    return index;
}

} // namespace havlorn
