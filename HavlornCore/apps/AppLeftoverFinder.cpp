/*
 * Finds what belongs to one app in the user's folders and which system launchers run it.
 * leftovers() goes through the candidates of a LibraryIndex and matches them by app ID, by usable
 * name or, for launchers, by the program they start. Matches gather in a map by path and are then
 * sorted into the report. System launchers go into notRemoved, apart from the leftovers. The
 * overload without an index builds a new one for each call, so a caller with many apps should
 * build one and pass it.
 */
#include "HavlornCore/apps/AppLeftoverFinder.h"

#include "HavlornCore/apps/AppImage.h"
#include "HavlornCore/disk/DiskWalker.h"
#include "HavlornLogic/foundation/Text.h"

#include <dirent.h>

#include <algorithm>
#include <map>

namespace havlorn {
namespace {

Timestamp secondsToTime(std::int64_t s) { return Timestamp::fromMicrosSince1970(s * 1'000'000); }

bool runsApp(const std::optional<std::string>& program, const InstalledApp& app) {
    // A launcher whose program is not known never matches. Both stored paths are tried, as a
    // launcher may name either one.
    return program && (*program == app.path || *program == app.resolvedPath);
}

} // namespace

const std::set<std::string>& AppLeftoverFinder::genericNames() {
    // Entries must be lower-case, because isUsableName() lowers the name before it looks here; an
    // entry with a capital would never match.
    static const std::set<std::string> names{
        "code", "data", "logs", "cache", "caches", "support", "helper", "update", "updater", "shared",
        "settings", "preferences", "config", "app", "application", "temp", "tmp",
        // Shared by many programs on Linux desktops.
        "systemd", "flatpak", "dconf", "gtk-2.0", "gtk-3.0", "gtk-4.0", "autostart", "applications", "icons",
        "mime", "menus", "fonts", "fontconfig", "pulse", "session", "sessions", "desktop-directories",
        "keyrings", "trash", "recently-used.xbel", "user-dirs.dirs", "mimeapps.list", "xdg-desktop-portal",
        "thumbnails", "gnome-shell", "nautilus", "evolution", "tracker", "tracker3", "gvfs-metadata", "ibus",
        "wireplumber"};
    return names;
}

bool AppLeftoverFinder::isUsableName(std::string_view name) {
    // "vlc" fails on length and "Code" fails as the generic "code". Either would claim folders of
    // unrelated programs as likely leftovers.
    return text::graphemeCount(name) >= 4 && !genericNames().contains(text::lowercased(name));
}

std::vector<std::string> AppLeftoverFinder::usableNames(const InstalledApp& app) {
    std::vector<std::string> raw;
    if (app.bundleName) raw.push_back(*app.bundleName);
    raw.push_back(app.fileName);
    if (app.startupWMClass) raw.push_back(*app.startupWMClass);
    if (app.kind == AppKind::appImage) raw.push_back(appimage::stem(app.fileName));
    std::vector<std::string> out;
    std::set<std::string> seen;
    // seen holds the lower-cased form while out keeps the spelling met first: "Editor" followed by
    // "editor" leaves "Editor".
    for (auto& n : raw)
        if (isUsableName(n) && seen.insert(text::lowercased(n)).second) out.push_back(std::move(n));
    return out;
}

std::pair<std::optional<std::uint64_t>, Timestamp>
AppLeftoverFinder::measureCandidate(const LibraryCandidate& c) {
    const Measurement m = DiskWalker::throttled([&] { return DiskWalker::measure(c.path); });
    // When the walk finds no newest time, the candidate's own modification time stands in, so
    // there is always a date.
    return {m.bytes, m.newest.value_or(secondsToTime(c.modifiedSeconds))};
}

AppLeftoverReport AppLeftoverFinder::leftovers(const InstalledApp& app, bool measure) const {
    return leftovers(app, measure, LibraryIndex::build(environment_));
}

AppLeftoverReport AppLeftoverFinder::leftovers(const InstalledApp& app, bool measure,
                                               const LibraryIndex& index) const {
    AppLeftoverReport report;
    report.app = app;
    // Leftovers are what an uninstall takes along: an app Havlorn cannot
    // uninstall is not searched.
    if (app.exclusion) {
        report.notSearched = std::string(notSearchedExcluded);
        return report;
    }
    // The ID is needed for exact matches and is stored in every leftover, so the search ends here
    // without one.
    if (!app.bundleID) {
        report.notSearched = std::string(notSearchedWithoutID);
        return report;
    }
    const std::string& B = *app.bundleID;
    // Lower-cased once here to be compared with each candidate's lowerName.
    std::vector<std::string> names;
    for (const auto& n : usableNames(app))
        names.push_back(text::lowercased(n));
    report.searchedFolders = index.paths();

    // Keyed by path, so a path met twice gives one leftover.
    std::map<std::string, AppLeftover> found;
    for (const LibraryFolder folder : libraryfolder::allCases) {
        for (const auto& c : index.candidates(folder)) {
            std::optional<AppLeftover::Confidence> confidence;
            if (libraryfolder::isNamedByApp(folder)) {
                // The ID must match letter for letter, while names match in any case. For an app
                // with ID "org.example.Editor" and file name "Editor", a folder
                // "org.example.Editor" is exact and "editor" is likely.
                if (c.name == B)
                    confidence = AppLeftover::Confidence::exact;
                else if (std::find(names.begin(), names.end(), c.lowerName) != names.end())
                    confidence = AppLeftover::Confidence::likely;
            } else if (libraryfolder::isLauncher(folder) && runsApp(c.program, app)) {
                confidence = AppLeftover::Confidence::exact;
            }
            if (!confidence) continue;
            AppLeftover l{
                c.path, folder, *confidence, B, c.identity, std::nullopt, secondsToTime(c.modifiedSeconds)};
            // Without measuring, bytes stays absent and the date is the candidate's own; measuring
            // replaces both.
            if (measure) std::tie(l.bytes, l.modified) = measureCandidate(c);
            // try_emplace leaves an existing entry as it is. The check that follows lets an exact
            // match replace a weaker one, never the reverse.
            const auto [it, inserted] = found.try_emplace(l.path, l);
            if (!inserted && l.confidence == AppLeftover::Confidence::exact &&
                it->second.confidence != AppLeftover::Confidence::exact)
                it->second = l;
        }
    }
    // System launchers: nothing there is named after an AppImage, so they
    // are matched by the program they run.
    for (const auto& root : environment_.reportOnlyRoots) {
        std::vector<std::string> names;
        // A root that cannot be opened yields no names and is passed over.
        if (DIR* d = ::opendir(root.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') names.emplace_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names)
            if (const auto c = LibraryIndex::launcher(root, name, environment_.home);
                c && runsApp(c->program, app))
                report.notRemoved.push_back(c->path);
    }
    for (auto& [path, l] : found)
        report.leftovers.push_back(std::move(l));
    std::stable_sort(report.leftovers.begin(), report.leftovers.end(),
                     [](const AppLeftover& a, const AppLeftover& b) {
                         // Only exact is told apart; the rest sort together by path. Exact "/b"
                         // therefore comes before likely "/a".
                         const bool ax = a.confidence == AppLeftover::Confidence::exact;
                         const bool bx = b.confidence == AppLeftover::Confidence::exact;
                         return ax != bx ? ax : a.path < b.path;
                     });
    return report;
}

} // namespace havlorn
