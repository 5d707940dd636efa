/*
 * Builds the list of installed apps from two sources, AppImage files in the user's folders and
 * desktop entries found through the index. list() first reads the entries and keeps those that
 * pass, then inspects the AppImage candidates and lets a matching user entry name them, and only
 * then turns the remaining entries into records. That order keeps an entry that integrates a
 * listed AppImage from appearing a second time. Programs and AppImages are matched by resolved
 * path, and the records are sorted by name at the end.
 */
#include "HavlornCore/apps/AppLister.h"

#include "HavlornCore/apps/AppImage.h"
#include "HavlornCore/desktop/DesktopExec.h"
#include "HavlornCore/disk/DiskWalker.h"
#include "HavlornLogic/foundation/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

namespace havlorn {
namespace {

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops the fraction of a second: 12.7 s becomes 12,000,000 microseconds.
Timestamp wholeSeconds(const struct stat& st) {
    return Timestamp::fromMicrosSince1970(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000);
}

// The device is part of the identity because inode numbers repeat across file systems.
FileIdentity identityOf(const struct stat& st) {
    return FileIdentity{static_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The prefix ends in a dot, so "app.havlorn.Tool" matches and "app.havlornx" does not.
bool isHavlornID(std::string_view id) {
    return id == AppsEnvironment::havlornBundleID || id.starts_with("app.havlorn.");
}

// Holds a copy of the entry, because list() moves the original into its list of passing entries.
struct Integration {
    std::string id;
    DesktopEntry entry;
};

} // namespace

DesktopIndex AppLister::index() const {
    std::vector<std::filesystem::path> folders;
    // Keeps the order of desktopDataFolders(): list() takes folder 0 for the user's data home.
    for (const auto& f : environment_.desktopDataFolders())
        folders.emplace_back(f);
    return DesktopIndex::build(std::move(folders));
}

// The same tests as the passes lambda in list(), without its program cache; a change to one
// belongs in the other. An entry without Exec, or with an empty one, passes, but an Exec line that
// yields no program fails.
bool AppLister::passesDesktopRules(const DesktopEntry& entry) const {
    if (entry.type != "Application" || entry.hidden) return false;
    if (entry.tryExec && !environment_.findProgram(*entry.tryExec)) return false;
    if (entry.exec && !entry.exec->empty()) {
        const auto program = desktopexec::program(*entry.exec);
        if (!program || !environment_.findProgram(*program)) return false;
    }
    return true;
}

std::optional<InstalledApp> AppLister::inspectAppImage(const std::string& path) const {
    return inspectAppImage(path, environment_.resolve);
}

// The resolver is a parameter so that list() can share its folder cache across candidates; the
// overload above uses the plain one.
std::optional<InstalledApp>
AppLister::inspectAppImage(const std::string& path,
                           const std::function<std::string(const std::string&)>& resolve) const {
    struct stat st {};
    // lstat, not stat: a link has to be seen as a link here, with its own owner, identity and
    // time.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    InstalledApp app;
    app.path = path;
    app.kind = AppKind::appImage;
    const std::string file = lastComponent(path);
    app.fileName = appimage::fileStem(file);
    // Without a launcher to name it, the file's name says what it is, as
    // AppImage tools write it ("Editor-2.1.0-x86_64.AppImage": Editor, 2.1.0).
    app.version = appimage::version(file);
    app.name = app.version ? appimage::stem(file) : app.fileName;
    // The prefix marks the ID as made from a file name; RunningAppInfo::mayOwnFolderNamed strips
    // it again.
    app.bundleID = "appimage:" + file;
    app.identity = identityOf(st);
    app.ownedByUser = st.st_uid == environment_.userID;
    // Among returned records this is true only for a link, since another user's regular file is
    // turned away below.
    app.needsAdmin = !app.ownedByUser;
    app.modified = wholeSeconds(st);
    // Both sides are resolved, so Havlorn is recognised even when either path leads through a
    // link.
    const bool isSelf =
        environment_.selfBundlePath && environment_.resolve(*environment_.selfBundlePath) == resolve(path);
    // Links are recorded before the AppImage test, so a dangling one gets a record too. The
    // resolved path stays the link's own and the ID is removed, so the record does not pose as the
    // target.
    if (S_ISLNK(st.st_mode)) {
        app.resolvedPath = path;
        app.bundleID.reset();
        app.exclusion = isSelf ? AppExclusion::havlorn : AppExclusion::symlink;
        return app;
    }
    // Only the user's own AppImages: another user's file is not theirs to remove.
    if (!S_ISREG(st.st_mode) || !app.ownedByUser || !appimage::isAppImageFile(path)) return std::nullopt;
    app.resolvedPath = resolve(path);
    if (isSelf) app.exclusion = AppExclusion::havlorn;
    return app;
}

AppListing AppLister::list() const {
    AppListing listing;
    listing.scannedRoots = environment_.appImageFolders();
    const DesktopIndex idx = index();
    const auto& folders = idx.folders();
    // Built by the same call as in desktopDataFolders(), so an entry's folder can be compared with
    // them as text below.
    const std::string flatpakUser = environment_.flatpakExports(environment_.flatpakUserDir);
    const std::string flatpakSystem = environment_.flatpakExports(environment_.flatpakSystemDir);
    const std::string snapFolder =
        std::filesystem::path(environment_.snapApplications).parent_path().string();

    // Entries that pass, in index order, and the user's entries by the
    // program they run (an AppImage's integration entry).
    // Real paths by folder: realpath reads every component, and most paths
    // here share a few folders.
    std::unordered_map<std::string, std::string> resolvedFolders;
    // Resolves only the parent and appends the last component: if /home/u/bin leads to /data/bin,
    // /home/u/bin/App becomes /data/bin/App. This holds only when the last component exists and is
    // no link, hence the lstat. Other paths, and those directly below "/", where the parent would
    // be empty, take the full resolve.
    const std::function<std::string(const std::string&)> resolveCached = [&](const std::string& path) {
        struct stat st {};
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0 || ::lstat(path.c_str(), &st) != 0 ||
            S_ISLNK(st.st_mode))
            return environment_.resolve(path);
        const std::string parent = path.substr(0, slash);
        auto it = resolvedFolders.find(parent);
        if (it == resolvedFolders.end())
            it = resolvedFolders.emplace(parent, environment_.resolve(parent)).first;
        return it->second + path.substr(slash);
    };
    // Many entries run the same few programs: look each up once.
    std::unordered_map<std::string, std::optional<std::string>> programCache;
    // The returned reference stays valid while the cache grows, because an unordered_map does not
    // move its elements on a rehash. Failed lookups are cached too, as empty values.
    const auto find = [&](const std::string& program) -> const std::optional<std::string>& {
        auto it = programCache.find(program);
        if (it == programCache.end())
            it = programCache.emplace(program, environment_.findProgram(program)).first;
        return it->second;
    };
    const auto passes = [&](const DesktopEntry& entry) {
        if (entry.type != "Application" || entry.hidden) return false;
        if (entry.tryExec && !find(*entry.tryExec)) return false;
        if (entry.exec && !entry.exec->empty()) {
            const auto program = desktopexec::program(*entry.exec);
            if (!program || !find(*program)) return false;
        }
        return true;
    };
    // Points into idx, which has to outlive this list; the entries themselves are owned here.
    std::vector<std::pair<const DesktopIndex::Entry*, DesktopEntry>> passing;
    std::map<std::string, Integration> byProgram;
    for (const auto& e : idx.entries()) {
        auto entry = DesktopEntry::read(e.file, environment_.languages);
        if (!entry || !passes(*entry)) continue;
        // Folder 0 is the user's data home. Only entries from there can lend their name and
        // version to an AppImage.
        if (e.folder == 0) {
            // TryExec and Exec may name different programs; a match on either one ties the entry
            // to the AppImage.
            std::vector<std::string> programs;
            if (entry->tryExec) programs.push_back(*entry->tryExec);
            if (entry->exec)
                if (auto program = desktopexec::program(*entry->exec))
                    programs.push_back(std::move(*program));
            // Keys are resolved paths, as InstalledApp::resolvedPath is. try_emplace keeps the
            // first entry in index order when several run the same program.
            for (const auto& program : programs)
                if (const auto& found = find(program))
                    byProgram.try_emplace(resolveCached(*found), Integration{e.id, *entry});
        }
        passing.emplace_back(&e, std::move(*entry));
    }

    // Filled while the AppImages are inspected and read by the entry loop after it, so the two
    // loops cannot change places.
    std::set<std::string> integrationIDs;
    for (const auto& folder : environment_.appImageFolders()) {
        for (const auto& candidate : appimage::candidates(folder)) {
            auto app = inspectAppImage(candidate, resolveCached);
            if (!app) continue;
            // Links are left out and keep the name taken from their file.
            if (!app->exclusion || app->exclusion == AppExclusion::havlorn) {
                const auto it = byProgram.find(app->resolvedPath);
                if (it != byProgram.end()) {
                    const DesktopEntry& entry = it->second.entry;
                    // A missing or empty Name leaves the name from the file, and a missing version
                    // leaves the one parsed from it. With both present the entry wins: a file
                    // named 2.1.0 whose entry says 2.1.1 is listed as 2.1.1.
                    if (entry.name && !entry.name->empty()) app->name = *entry.name;
                    app->bundleName = entry.name;
                    if (entry.xAppImageVersion) app->version = entry.xAppImageVersion;
                    app->desktopID = it->second.id;
                    app->startupWMClass = entry.startupWMClass;
                    integrationIDs.insert(it->second.id);
                }
            }
            listing.apps.push_back(std::move(*app));
        }
    }

    for (const auto& [e, entry] : passing) {
        // NoDisplay is tested only here, so that a hidden launcher can still describe its AppImage
        // above.
        if (entry.noDisplay || integrationIDs.contains(e->id)) continue;
        InstalledApp app;
        app.fileName = e->id;
        app.name = entry.name && !entry.name->empty() ? *entry.name : e->id;
        app.bundleName = entry.name;
        app.desktopID = e->id;
        app.startupWMClass = entry.startupWMClass;
        const std::string& folder = folders[e->folder].string();
        if (entry.xFlatpak && !entry.xFlatpak->empty()) {
            app.kind = AppKind::flatpak;
            // The user installation is the default. An entry from the system exports belongs to
            // the system one. For an entry from elsewhere, such as a copy in the data home, the
            // disk decides: the system installation is taken only if it holds the app and the
            // user's does not.
            std::string installation = environment_.flatpakUserDir;
            if (folder == flatpakSystem)
                installation = environment_.flatpakSystemDir;
            else if (folder != flatpakUser) {
                struct stat st {};
                const std::string systemApp = environment_.flatpakSystemDir + "/app/" + *entry.xFlatpak;
                if (::lstat((environment_.flatpakUserDir + "/app/" + *entry.xFlatpak).c_str(), &st) != 0 &&
                    ::lstat(systemApp.c_str(), &st) == 0)
                    installation = environment_.flatpakSystemDir;
            }
            app.path = installation + "/app/" + *entry.xFlatpak;
            app.bundleID = *entry.xFlatpak;
        } else if (entry.xSnapInstanceName && !entry.xSnapInstanceName->empty()) {
            app.kind = AppKind::snap;
            app.path = environment_.snapRoot + "/" + *entry.xSnapInstanceName;
            app.bundleID = *entry.xSnapInstanceName;
        } else {
            // An entry in the snap folder without an instance name still counts as a snap, but its
            // path is then the desktop file.
            app.kind = folder == snapFolder ? AppKind::snap : AppKind::desktopEntry;
            app.path = e->file.string();
            app.bundleID = e->id;
        }
        app.isAppStore = app.kind == AppKind::flatpak || app.kind == AppKind::snap;
        app.resolvedPath = resolveCached(app.path);
        struct stat st {};
        // If the path cannot be read, identity and time stay unset and ownership keeps its
        // default.
        if (::lstat(app.path.c_str(), &st) == 0) {
            app.identity = identityOf(st);
            app.modified = wholeSeconds(st);
            app.ownedByUser = st.st_uid == environment_.userID;
        }
        app.needsAdmin = !app.ownedByUser;
        // The first match wins, so Havlorn is marked as itself even when it comes as a Flatpak or
        // snap. Every record of this loop gets an exclusion; only AppImages can be listed without
        // one.
        if (isHavlornID(e->id) || (environment_.selfBundlePath &&
                                   app.resolvedPath == environment_.resolve(*environment_.selfBundlePath)))
            app.exclusion = AppExclusion::havlorn;
        else if (app.kind == AppKind::flatpak)
            app.exclusion = AppExclusion::flatpak;
        else if (app.kind == AppKind::snap)
            app.exclusion = AppExclusion::snap;
        else if (e->folder != 0)
            app.exclusion = AppExclusion::system;
        else
            app.exclusion = AppExclusion::alias;
        listing.apps.push_back(std::move(app));
    }

    // Sort keys once per name: comparing through the collator costs more.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(listing.apps.size());
    for (std::size_t i = 0; i < listing.apps.size(); ++i)
        keys.emplace_back(text::localizedStandardSortKey(listing.apps[i].name), i);
    // Only the keys are compared, so records with equal keys keep the order they were found in,
    // AppImages before desktop entries.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InstalledApp> sorted;
    sorted.reserve(listing.apps.size());
    // Each index occurs once in keys, so no record is moved from twice.
    for (const auto& [key, i] : keys)
        sorted.push_back(std::move(listing.apps[i]));
    listing.apps = std::move(sorted);
    return listing;
}

// Other exclusions do not matter here: Havlorn's own AppImage and Flatpaks are measured although
// they carry one.
bool AppLister::measures(const InstalledApp& app) {
    if (app.exclusion == AppExclusion::symlink || app.exclusion == AppExclusion::alias) return false;
    return app.kind == AppKind::appImage || app.kind == AppKind::flatpak;
}

std::uint64_t AppLister::size(const InstalledApp& app) {
    if (!measures(app)) return 0;
    return DiskWalker::throttled([&] { return DiskWalker::measure(app.path).bytes; });
}

} // namespace havlorn
