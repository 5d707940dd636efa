// Children walks, context keys, home categories, sibling listings and free space.
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/disk/WorktreeIndex.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <map>

namespace havlorn {

namespace {

// One level of a folder, without "." and "..", sorted; none when it cannot be listed.
std::optional<std::vector<std::string>> listFolder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the candidates, and so the choice between equally
    // new ones, repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Counts the space a file takes up, not its length, so a sparse file counts for little. st_blocks
// is in units of 512 bytes whatever the file system's block size: 8 blocks are 4096 bytes. The
// type is signed, hence the test before the cast.
std::uint64_t ownSize(const struct stat& st) {
    return st.st_blocks > 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

// Avoids a double slash when the folder is the root: "/" and "etc" give "/etc".
std::string joined(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 names pass through
// unchanged.
std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

} // namespace

// Shortens a path to at most its first two parts below the home, so that figures add up per folder
// the user knows. With the home /home/u, /home/u/.cache/pip/http becomes ".cache/pip" and the home
// itself becomes ".". A path outside the home is returned whole.
std::string DiskScanner::contextKey(const std::string& path, const std::string& home) {
    if (path == home) return ".";
    if (!HomePath::isInside(path, home)) return path;
    std::string_view rest = std::string_view(path).substr(home.size());
    std::string key;
    int parts = 0;
    std::size_t start = 0;
    while (start <= rest.size() && parts < 2) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        // Empty parts are passed over without being counted. In "/.cache/pip/http" the first slash
        // gives an empty part, then ".cache" and "pip" fill the two places and the loop ends.
        if (end > start) {
            if (parts++ > 0) key += '/';
            key += rest.substr(start, end - start);
        }
        start = end + 1;
    }
    return key;
}

// Decides by the first non-empty part of a context key, compared exactly and with case:
// ".cache/pip" is looked up as ".cache". A key that no list holds, "." for the home included,
// counts as the user's files.
DiskCategory DiskScanner::homeCategory(std::string_view key) {
    std::string_view first;
    std::size_t start = 0;
    while (start < key.size()) {
        // find gives npos for the last part, which min turns into the end of the key.
        const std::size_t end = std::min(key.find('/', start), key.size());
        if (end > start) {
            first = key.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    static constexpr std::array<std::string_view, 6> agents = {".codex",  ".claude",  ".cursor",
                                                               ".gemini", ".codeium", ".aider"};
    static constexpr std::array<std::string_view, 2> models = {".ollama", ".lmstudio"};
    static constexpr std::array<std::string_view, 3> docker = {".docker", ".orbstack", ".colima"};
    // .config, .var (Flatpak) and snap hold applications' own data on Linux.
    static constexpr std::array<std::string_view, 21> system = {
        ".cargo", ".rustup", ".nvm",    ".pyenv",       ".gradle", ".android",    ".volta",
        ".bun",   ".npm",    ".cache",  ".local",       ".yarn",   ".pnpm-store", ".deno",
        ".m2",    "go",      "Library", "Applications", ".config", ".var",        "snap"};
    auto in = [first](const auto& list) { return std::find(list.begin(), list.end(), first) != list.end(); };
    if (in(agents)) return DiskCategory::agentHistory;
    if (in(models)) return DiskCategory::aiModels;
    if (in(docker)) return DiskCategory::docker;
    if (in(system)) return DiskCategory::systemAndApps;
    return DiskCategory::yourFiles;
}

// The name is lowered but the lists are not, so new entries there must be lowercase.
// "Mesa_Shader_Cache_db" fits "mesa_shader_cache*", and "kdeconnect" fits the prefix "kde".
bool DiskScanner::isDesktopCache(std::string_view name) {
    const std::string lower = lowercased(name);
    for (std::string_view known : desktopCacheNames) {
        // A star counts as a wildcard only at the end of an entry; anywhere else it would be
        // compared as a plain character.
        if (known.ends_with('*') ? lower.starts_with(known.substr(0, known.size() - 1)) : lower == known)
            return true;
    }
    return std::any_of(desktopCachePrefixes.begin(), desktopCachePrefixes.end(),
                       [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

std::optional<std::uint64_t> DiskScanner::freeSpace(const std::string& home) {
    struct statvfs fs {};
    if (::statvfs(home.c_str(), &fs) != 0) return std::nullopt;
    // Both factors are widened first, so the product is not cut off where the system's types are
    // narrower than 64 bits.
    return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

// Remembers one folder, which suits a walk that asks about many entries of the same parent in a
// row. The returned reference points into the cache and changes with the next call for another
// folder. A folder that cannot be listed is remembered as having no names.
const std::set<std::string>& DiskScanner::siblingNames(const std::string& folder, SiblingListing& cache) {
    // A fresh cache has an empty folder name, so an empty request must not pass as a hit.
    if (cache.folder == folder && !folder.empty()) return cache.names;
    cache.folder = folder;
    cache.names.clear();
    if (auto names = listFolder(folder)) cache.names.insert(names->begin(), names->end());
    return cache.names;
}

// Lists the candidates below the root, measures each and gives it to the first rule that fits.
// What becomes no item is added to the root's context figure. Matches are collected first and
// handed over at the end, because the newest of each rule is known only then.
DiskScanner::JobOutput DiskScanner::walkChildren(const std::string& root,
                                                 const std::vector<LeftoverRule>& rules,
                                                 const std::set<std::string>& claimed,
                                                 const DiskScanOptions& options, const CancelFlag& cancel,
                                                 Progress& progress, diskscan::WalkerPool* pool) {
    JobOutput output;
    struct stat rootStatus {};
    if (::lstat(root.c_str(), &rootStatus) != 0 || !S_ISDIR(rootStatus.st_mode) ||
        DiskWalker::hasSymlinkedAncestor(root))
        return output;

    const std::string key = contextKey(root, options.home);
    const DiskCategory rootCategory = rules.empty() ? DiskCategory::systemAndApps : rules.front().category;
    const auto listed = listFolder(root);
    if (!listed) {
        output.notScanned.push_back({root, NotScanned::Reason::noAccess});
        return output;
    }
    // The candidates are measured one by one, so the root folder's own blocks have to be added
    // separately.
    output.addContext(key, rootCategory, ownSize(rootStatus));

    // The deepest level a rule asks for sets the depth of the whole walk; a rule without
    // childDepth counts as 1.
    std::int64_t depth = 1;
    for (const auto& rule : rules)
        depth = std::max(depth, rule.childDepth.value_or(1));
    const bool deep = depth >= 2;

    std::vector<std::string> candidates;
    // The candidates are now the entries inside the root's subfolders. The first-level entries are
    // no candidates themselves, so their own blocks go to the context here, and a linked folder is
    // not entered because lstat reports it as a link.
    if (depth == 2) {
        for (const auto& name : *listed) {
            const std::string path = joined(root, name);
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) continue;
            output.addContext(key, rootCategory, ownSize(st));
            if (!S_ISDIR(st.st_mode)) continue;
            if (const auto inner = listFolder(path))
                for (const auto& innerName : *inner)
                    candidates.push_back(joined(path, innerName));
        }
    } else {
        for (const auto& name : *listed)
            candidates.push_back(joined(root, name));
    }

    std::vector<RawItem> recorded;
    for (const auto& path : candidates) {
        // What was measured before the cancel is still returned.
        if (cancel.isCancelled()) break;
        const std::string name = path.substr(path.rfind('/') + 1);
        // Whatever a path job or another children root measures stays theirs.
        const bool holdsClaimed = std::any_of(claimed.begin(), claimed.end(), [&](const std::string& other) {
            return HomePath::isInside(other, path);
        });
        // Measuring the candidate would count the claimed part twice: with /c/a/b claimed, /c/a is
        // passed over.
        if (holdsClaimed) continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;

        Measurement m = DiskWalker::measure(path, &cancel, pool);
        // No items are counted yet, since a match may still turn out too small or too recent; the
        // number follows at the end.
        progress.add(m.bytes, 0, root);
        if (rules.empty()) {
            output.addContext(key, rootCategory, m.bytes);
            continue;
        }
        const LeftoverRule* match = nullptr;
        for (const auto& rule : rules) {
            // Plain files are not matched to a rule, so their bytes end up in the context.
            if (!S_ISDIR(st.st_mode)) break;
            // A rule with a childDepth fits only a walk of exactly that depth, and one without it
            // only a walk of depth 1. When another rule has raised the depth to 2, a rule without
            // childDepth matches nothing here.
            const bool depthFits = rule.childDepth ? *rule.childDepth == depth : !deep;
            if (!depthFits) continue;
            if (rule.childPrefix && !name.starts_with(*rule.childPrefix)) continue;
            if (rule.id == "app-caches" && isDesktopCache(name)) continue;
            match = &rule;
            break;
        }
        if (!match) {
            output.addContext(key, rootCategory, m.bytes);
            continue;
        }
        if (match->id == "app-caches" && m.bytes < options.minimumProjectItemBytes) {
            output.addContext(key, match->category, m.bytes);
            continue;
        }
        RawItem item;
        item.rule = *match;
        item.path = path;
        if (match->olderThan) {
            // Days become seconds: 30 days give 2,592,000.
            const double limit = static_cast<double>(options.rules.agentHistoryDays) * 86400.0;
            // An unknown age counts as too recent, and so does an age exactly at the limit. The
            // bytes go to the context, but the entry is still recorded because it takes part in
            // the search for the newest.
            if (!m.newest || options.now - *m.newest <= limit) {
                output.addContext(key, match->category, m.bytes);
                item.tooRecent = true;
            }
        }
        if (!item.tooRecent && match->clean.kind == CleanAction::Kind::gitWorktreeRemove)
            item.mainRepoPath = WorktreeIndex::mainRepo(path);
        item.measurement = std::move(m);
        recorded.push_back(std::move(item));
    }

    // The newest match of each rule, too recent ones included.
    std::map<std::string, std::size_t> newest;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        const auto& when = recorded[i].measurement.newest;
        if (!when) continue;
        auto [it, inserted] = newest.try_emplace(recorded[i].rule.id, i);
        // Strictly newer is required, so of two equal times the earlier candidate stays.
        if (!inserted && *when > *recorded[it->second].measurement.newest) it->second = i;
    }
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        // A too recent entry has already done its work in the search. With a limit of 30 days and
        // entries 2, 40 and 90 days old, the first is the newest but is dropped, so neither of the
        // other two is marked as newest.
        if (recorded[i].tooRecent) continue;
        const auto it = newest.find(recorded[i].rule.id);
        recorded[i].isNewest = it != newest.end() && it->second == i;
        output.items.push_back(std::move(recorded[i]));
    }
    progress.add(0, static_cast<std::int64_t>(output.items.size()), root);
    return output;
}

} // namespace havlorn
