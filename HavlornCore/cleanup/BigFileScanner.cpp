/*
 * Walks the folders of the chosen scopes and lists the regular files that reach a size threshold,
 * largest first. roots turns scopes into existing paths and drops those that another root's walk
 * covers; scan then walks the rest one after another, skips folders by name, exclusion and
 * protection, and gathers files by path. The folder locations are settled once in the constructor,
 * and the scan keeps its running state in locals. trashBlockReason puts a single path to the same
 * protection and bundle tests that scan applies to a file.
 */
#include "HavlornCore/cleanup/BigFileScanner.h"

#include "HavlornCore/disk/DiskPaths.h"
#include "HavlornCore/disk/DiskWalker.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/disk/UserDirs.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

namespace havlorn {
namespace {

constexpr std::string_view kInsideBundle = "Part of an app or package";

// Foundation's rule: a name that only starts with "." has no extension.
std::string_view extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool hasBundleExtension(std::string_view name) {
    const std::string_view ext = extensionOf(name);
    // The length cap saves copying long endings, so an entry of more than 16 characters in
    // bundleExtensions would not match here.
    if (ext.empty() || ext.size() > 16) return false;
    std::string lower(ext);
    // Lowers ASCII letters by hand, so the result doesn't depend on the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return std::find(BigFileScanner::bundleExtensions.begin(), BigFileScanner::bundleExtensions.end(),
                     lower) != BigFileScanner::bundleExtensions.end();
}

bool isSkippedName(std::string_view name) {
    // Trash folders on other volumes carry the user's number, as in ".Trash-1000", so they are
    // matched by prefix and not by a fixed name.
    return name.starts_with(".Trash-") ||
           std::find(BigFileScanner::skippedFolderNames.begin(), BigFileScanner::skippedFolderNames.end(),
                     name) != BigFileScanner::skippedFolderNames.end();
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string joined(const std::string& base, std::string_view rest) {
    std::string out = base;
    // Adds a slash just where one is missing: "/" and "x" give "/x", not "//x".
    if (out.empty() || out.back() != '/') out += '/';
    out += rest;
    return out;
}

bool insideHomeExclusion(std::string_view path, const std::string& home) {
    return std::any_of(BigFileScanner::homeExclusions.begin(), BigFileScanner::homeExclusions.end(),
                       [&](std::string_view entry) { return HomePath::isInside(path, joined(home, entry)); });
}

// Whether a component of `path` below `root` starts with ".".
bool hasHiddenComponentBelow(std::string_view path, std::string_view root) {
    // Expects path to start with root, as its caller has checked; a dot in root itself doesn't
    // count. For "/home/u/.cache/x" below "/home/u" the rest is "/.cache/x", so the answer is
    // true. min keeps substr from throwing when path is the shorter one.
    std::string_view rest = path.substr(std::min(path.size(), root.size()));
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        if (rest.starts_with('.')) return true;
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash);
    }
    return false;
}

Timestamp modificationTime(const struct stat& st) {
    // Nanoseconds are cut to whole microseconds: 2 s and 1,500,999 ns give 2,001,500.
    return Timestamp::fromMicrosSince1970(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000 +
                                          st.st_mtim.tv_nsec / 1000);
}

} // namespace

std::string_view title(BigFileThreshold threshold) {
    switch (threshold) {
    case BigFileThreshold::mb100:
        return "100 MB";
    case BigFileThreshold::mb300:
        return "300 MB";
    case BigFileThreshold::gb1:
        return "1 GB";
    }
    return "";
}

std::optional<BigFileThreshold> bigFileThresholdFromBytes(std::int64_t value) {
    // Matches exact byte counts; a value between two steps gives nothing and is not rounded.
    for (const BigFileThreshold t : allBigFileThresholds)
        if (bytes(t) == value) return t;
    return std::nullopt;
}

// bigFileScopeFromString finds scopes by these strings, so changing one makes text written earlier
// unreadable. Wording for display belongs in title.
std::string_view toString(BigFileScope scope) {
    switch (scope) {
    case BigFileScope::downloads:
        return "downloads";
    case BigFileScope::home:
        return "home";
    case BigFileScope::devCaches:
        return "devCaches";
    case BigFileScope::desktop:
        return "desktop";
    case BigFileScope::movies:
        return "movies";
    }
    return "";
}

std::optional<BigFileScope> bigFileScopeFromString(std::string_view text) {
    for (const BigFileScope s : allBigFileScopes)
        if (toString(s) == text) return s;
    return std::nullopt;
}

std::string_view title(BigFileScope scope) {
    switch (scope) {
    case BigFileScope::downloads:
        return "Downloads";
    case BigFileScope::home:
        return "Home";
    case BigFileScope::devCaches:
        return "Dev caches";
    case BigFileScope::desktop:
        return "Desktop";
    case BigFileScope::movies:
        return "Videos"; // the XDG folder; the stored form stays "movies"
    }
    return "";
}

// Adds up file lengths, not disk blocks: a sparse file counts in full, and two hard links to one
// file count twice.
std::int64_t BigFileScanResult::totalBytes() const {
    std::int64_t total = 0;
    for (const BigFile& f : files)
        total += f.size;
    return total;
}

BigFileScanner::BigFileScanner(const RealHomes& homes, std::optional<DiskProtectedList> protectedList,
                               const folders::EnvLookup& env)
    : home_(homes.home),
      protected_(protectedList ? std::move(*protectedList) : DiskProtectedList::forHomes(homes, {})) {
    const UserDirs dirs = UserDirs::read(homes.home, homes.configHome);
    downloads_ = dirs.download;
    desktop_ = dirs.desktop;
    videos_ = dirs.videos;
    std::map<std::string, std::string> environment;
    // This is the one variable passed on to DiskPaths, so no other setting of the environment
    // reaches it from here.
    if (auto cache = env("XDG_CACHE_HOME")) environment["XDG_CACHE_HOME"] = *cache;
    cacheHome_ = DiskPaths(home_, environment).tokens().at("XDG_CACHE_HOME");
}

std::vector<std::string> BigFileScanner::candidates(BigFileScope scope) const {
    // A user folder that isn't set yields no candidate, so its scope adds no root.
    const auto optional = [](const std::optional<std::string>& p) {
        return p ? std::vector<std::string>{*p} : std::vector<std::string>{};
    };
    switch (scope) {
    case BigFileScope::downloads:
        return optional(downloads_);
    case BigFileScope::home:
        return {home_};
    case BigFileScope::devCaches: {
        std::vector<std::string> out = {cacheHome_};
        for (std::string_view entry : devCacheFolders)
            out.push_back(joined(home_, entry));
        return out;
    }
    case BigFileScope::desktop:
        return optional(desktop_);
    case BigFileScope::movies:
        return optional(videos_);
    }
    return {};
}

std::vector<BigFileRoot> BigFileScanner::roots(const std::set<BigFileScope>& scopes) const {
    std::vector<BigFileRoot> found;
    // Goes by the fixed list and not by the set, so the roots come in that list's order.
    for (const BigFileScope scope : allBigFileScopes) {
        if (!scopes.contains(scope)) continue;
        for (const std::string& path : candidates(scope))
            if (exists(path)) found.push_back({path, scope == BigFileScope::devCaches});
    }
    // Tells whether walking o already reaches all that walking c would. Downloads inside home is
    // normally covered; a cache root is not, because the home walk passes over hidden entries.
    // Equal paths don't cover each other, or both would be dropped.
    const auto covers = [&](const BigFileRoot& o, const BigFileRoot& c) {
        if (o.path == c.path || !HomePath::isInside(c.path, o.path)) return false;
        if (!o.hidden && c.hidden) return false;
        // A walk that skips hidden entries never reaches a root below one.
        if (!o.hidden && hasHiddenComponentBelow(c.path, o.path)) return false;
        // The home walk doesn't enter its exclusions, so a root inside one needs a walk of its
        // own.
        return o.path != home_ || !insideHomeExclusion(c.path, home_);
    };
    std::vector<BigFileRoot> kept;
    // Compares with the whole of found, not with kept, so the order of the roots doesn't change
    // the outcome.
    for (const BigFileRoot& c : found)
        if (std::none_of(found.begin(), found.end(), [&](const BigFileRoot& o) { return covers(o, c); }))
            kept.push_back(c);
    return kept;
}

// Looks at the folders above the last name: with EXT a bundle extension, "/a/b.EXT/c" is inside a
// bundle, but "/a/b.EXT" is not. Trailing slashes go first, or the last name would be taken for a
// folder.
bool BigFileScanner::isInsideBundle(std::string_view path) {
    const auto last = path.find_last_not_of('/');
    if (last == std::string_view::npos) return false;
    path = path.substr(0, last + 1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return false;
    std::string_view folders = path.substr(0, slash); // the file's own name left out
    while (!folders.empty()) {
        const auto next = folders.find('/');
        if (hasBundleExtension(folders.substr(0, next))) return true;
        if (next == std::string_view::npos) break;
        folders.remove_prefix(next + 1);
    }
    return false;
}

std::optional<std::string> BigFileScanner::trashBlockReason(const std::string& path) const {
    // Protection is asked first, so its reason is the one given when both tests apply.
    if (auto why = protected_.reason(path, false, true)) return why;
    if (isInsideBundle(path)) return std::string(kInsideBundle);
    return std::nullopt;
}

bool BigFileScanner::guardsContents(const std::string& folder,
                                    const DiskProtectedList::KnownLinks& known) const {
    // No reason against the folder means the walk may enter, and the second question is spared.
    if (!protected_.reason(folder, false, false, known)) return false;
    // A folder that only lies above a protected path is refused for what it
    // holds, not for itself: its other entries may still be listed. Ask for
    // an entry no folder holds (a name of one control character).
    const DiskProtectedList::KnownLinks below{known.ancestorIsLink, false};
    // If just /a/b is protected, /a may be refused, but an invented entry in /a is not, so the
    // walk enters /a. In /a/b the invented entry is refused as well, and the folder is skipped.
    return protected_.reason(joined(folder, "\x01"), false, false, below).has_value();
}

BigFileScanResult
BigFileScanner::scan(const std::set<BigFileScope>& scopes, std::int64_t threshold,
                     const std::function<bool()>& cancelled,
                     const std::function<void(const BigFileScanProgress&)>& progress) const {
    // A steady clock keeps the duration right when the system time is changed during a scan.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<BigFileRoot> walkRoots = roots(scopes);
    // Keyed by path, so a file met in two walks is listed once.
    std::unordered_map<std::string, BigFile> found;
    BigFileScanProgress state;
    std::int64_t unreadable = 0;
    bool stopped = false;
    const auto report = [&](double fraction) {
        state.found = static_cast<std::int64_t>(found.size());
        state.fraction = fraction;
        if (progress) progress(state);
    };

    const double n = static_cast<double>(walkRoots.size());
    for (std::size_t i = 0; i < walkRoots.size() && !stopped; ++i) {
        const BigFileRoot& root = walkRoots[i];
        // Progress moves by root: with four roots the third starts at 0.5, and the value stays
        // there until that walk ends.
        const double fraction = static_cast<double>(i) / n;
        state.folder = HomePath::display(root.path, home_);
        report(fraction);

        // The walk follows no link, so below the root only the root's own
        // ancestors can be links: asked once per walk.
        const DiskProtectedList::KnownLinks known{DiskWalker::hasSymlinkedAncestor(root.path), false};
        // The exclusions bind the home walk alone; a root that lies inside one was asked for by
        // its own scope and is still walked.
        const bool homeRoot = root.path == home_;
        bool delivered = false;
        std::int64_t errors = 0;
        std::string path;

        DiskWalker::walk(root.path, [&](const DiskWalker::Entry& entry, const struct stat* st, int depth,
                                        DiskWalker::EntryKind kind) {
            delivered = true;
            // The name tests must not apply to the root, or a hidden cache folder that was asked
            // for would be skipped at once.
            if (depth == 0) {
                // The root itself is where the walk starts, not an entry.
                if (kind == DiskWalker::EntryKind::noAccess) ++errors;
                return DiskWalker::Decision::descend;
            }
            // Asked at each entry below the root, so a cancel takes effect within a folder; files
            // found so far stay in the result.
            if (cancelled && cancelled()) {
                stopped = true;
                return DiskWalker::Decision::stop;
            }
            if (kind == DiskWalker::EntryKind::noAccess) {
                ++errors;
                return DiskWalker::Decision::skip;
            }
            // Holds for files as well as folders. Roots from the developer cache scope have hidden
            // set and go past this test.
            if (!root.hidden && entry.name.starts_with('.')) return DiskWalker::Decision::skip;
            if (!st) return DiskWalker::Decision::descend; // no values: not counted

            if (kind == DiskWalker::EntryKind::directory) {
                ++state.foldersChecked;
                path.assign(entry.path);
                // The name tests come first and guardsContents last, as it may question the
                // protected list twice for one folder.
                const bool enter = !hasBundleExtension(entry.name) && !isSkippedName(entry.name) &&
                                   !(homeRoot && insideHomeExclusion(path, home_)) &&
                                   !guardsContents(path, known);
                // Reports every 200 folders, so a walk through many small folders still shows
                // where it is without a callback for each.
                if (state.foldersChecked % 200 == 0) {
                    state.folder = HomePath::display(path, home_);
                    report(fraction);
                }
                return enter ? DiskWalker::Decision::descend : DiskWalker::Decision::skip;
            }

            ++state.filesChecked;
            if (state.filesChecked % 100 == 0) report(fraction);
            // Links, sockets and devices are counted as checked but not listed.
            if (!S_ISREG(st->st_mode)) return DiskWalker::Decision::descend;
            const std::int64_t size = st->st_size;
            // A file of exactly the threshold's size is listed.
            if (size < threshold) return DiskWalker::Decision::descend;
            path.assign(entry.path);
            // Tests the whole path, so a root that itself lies in a bundle yields no files, though
            // the folder test saw just the names below it.
            if (isInsideBundle(path) || protected_.reason(path, false, true, known))
                return DiskWalker::Decision::descend;
            // Size, time and identity come from the same stat, so they describe one object even if
            // the path is replaced later.
            found.insert_or_assign(path, BigFile{path, size, modificationTime(*st), FileIdentity::of(*st)});
            return DiskWalker::Decision::descend;
        });

        if (stopped) break;
        // Nothing delivered: the root could not be opened at all.
        unreadable += delivered ? errors : 1;
    }

    // Sent after a cancel too; the result's cancelled flag tells the two endings apart.
    report(1.0);
    BigFileScanResult result;
    result.files.reserve(found.size());
    for (auto& [p, file] : found)
        result.files.push_back(std::move(file));
    // The map has no order of its own. Breaking ties by path gives the same files the same order
    // in each scan.
    std::sort(result.files.begin(), result.files.end(), [](const BigFile& a, const BigFile& b) {
        return a.size != b.size ? a.size > b.size : a.path < b.path;
    });
    result.threshold = threshold;
    result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cancelled = stopped;
    result.unreadable = unreadable;
    return result;
}

} // namespace havlorn
