// Project discovery over the home and the extra roots, and the Docker job.
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/disk/UserDirs.h"
#include "HavlornCore/disk/WorktreeIndex.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

namespace havlorn {

namespace {

// Allocated space in 512-byte units, so the figures of the discovery walk are disk usage and not
// file lengths.
std::uint64_t ownSize(const struct stat& st) {
    return st.st_blocks > 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A folder that cannot be opened gives an empty set, so a rule that looks for something inside it
// does not match.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace(name);
    }
    ::closedir(dir);
    return names;
}

// The entry must begin at a path separator. For the entry "a/b", "/h/a/b" has a slash at index 2
// and fits, while "/h/xa/b" has an x at index 3 and does not. The size test comes first and keeps
// that index in range.
bool endsWithEntry(const std::string& path, const std::string& entry) {
    return path.size() > entry.size() && path.ends_with(entry) && path[path.size() - entry.size() - 1] == '/';
}

} // namespace

DiskScanner::Places DiskScanner::homePlaces(const std::string& home, const std::string& homeTrash,
                                            const std::string& dataHome, const std::string& configHome,
                                            bool includeProtectedFolders) {
    // emplace keeps what is already there, so the order below decides between folders that share a
    // path: the silent places come first, then media, then the folders that need consent.
    Places places;
    // The Trash is measured on its own; the data home's docker folder is Docker's.
    places.emplace(homeTrash, std::nullopt);
    places.emplace(dataHome + "/docker", std::nullopt);
    const UserDirs dirs = UserDirs::read(home, configHome);
    // A user folder may be set to the home itself, which is how user-dirs marks one as not in use.
    // As a place it would cover the whole home, and discoverProjects would then take every extra
    // root inside the home for one the home walk had missed.
    for (const auto& media : {dirs.pictures, dirs.music, dirs.videos})
        if (media && *media != home) places.emplace(*media, NotScanned::Reason::personalMedia);
    // Documents, Desktop and Downloads hold the user's own work: left out
    // until the user includes them (an extra root inside one is still walked).
    if (!includeProtectedFolders)
        for (const auto& folder : {dirs.desktop, dirs.documents, dirs.download})
            if (folder && *folder != home) places.emplace(*folder, NotScanned::Reason::needsConsent);
    return places;
}

// True as soon as one pattern fits one name. A star at the end makes the pattern a prefix, so
// "build*" fits "build-debug"; elsewhere it is compared literally. An empty pattern list fits
// nothing.
bool DiskScanner::anyNameMatches(const std::vector<std::string>& patterns,
                                 const std::set<std::string>& names) {
    for (const auto& pattern : patterns) {
        if (pattern.ends_with('*')) {
            const std::string_view stem = std::string_view(pattern).substr(0, pattern.size() - 1);
            if (std::any_of(names.begin(), names.end(),
                            [&](const std::string& n) { return n.starts_with(stem); }))
                return true;
        } else if (names.contains(pattern)) {
            return true;
        }
    }
    return false;
}

// Tries each pattern on the bare name and on the path relative to the home, or on the full path
// when it lies outside the home.
bool DiskScanner::isExcluded(const std::string& path, const std::string& name, const std::string& home,
                             const DiskScanOptions& options) {
    std::string relative;
    if (path == home)
        relative.clear();
    else if (HomePath::isInside(path, home))
        relative = path.substr(home.size() + (home.ends_with('/') ? 0 : 1));
    else
        relative = path;
    for (const auto& pattern : options.rules.excludePatterns)
        if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0 ||
            ::fnmatch(pattern.c_str(), relative.c_str(), 0) == 0)
            return true;
    return false;
}

// Returns the first rule whose name, sibling and inside conditions are all met, so the order of
// the rules decides between several that fit. The name is tested first because it needs no disk
// access. The result points into the given vector and is valid as long as that is not changed.
const LeftoverRule* DiskScanner::matchingProjectRule(const std::string& path, const std::string& name,
                                                     const std::string& parent, bool patternsAllowed,
                                                     const std::vector<LeftoverRule>& rules,
                                                     SiblingListing& siblingListing) {
    for (const auto& rule : rules) {
        bool named = false;
        if (rule.names)
            for (const auto& entry : *rule.names) {
                // An entry with a slash is compared with the end of the whole path, one without
                // with the name alone. With patternsAllowed off, as it is for files, only the
                // plain names count.
                if (entry.find('/') != std::string::npos) {
                    if (patternsAllowed && endsWithEntry(path, entry)) named = true;
                } else if (entry == name) {
                    named = true;
                }
            }
        if (!named && patternsAllowed && rule.namePrefixes)
            named = std::any_of(rule.namePrefixes->begin(), rule.namePrefixes->end(),
                                [&](const std::string& prefix) { return name.starts_with(prefix); });
        if (!named) continue;
        // The parent's listing comes from the cache, as many entries in a row share a parent. The
        // folder's own listing on the next line is read anew each time, so it comes last.
        if (rule.siblings && !anyNameMatches(*rule.siblings, siblingNames(parent, siblingListing))) continue;
        if (rule.inside && !anyNameMatches(*rule.inside, namesIn(path))) continue;
        return &rule;
    }
    return nullptr;
}

// Decides for one entry of the walk whether it becomes an item, adds to the context or is passed
// over, and whether the walk goes on below it. The order of the tests is the order of precedence:
// places, claimed paths and exclusions come before the rules, so a rule cannot bring back a folder
// the user left out.
DiskWalker::Decision DiskScanner::discoveryDecision(const DiskWalker::Entry& entry, const struct stat* status,
                                                    int depth, DiskWalker::EntryKind kind,
                                                    DiscoveryState& state) {
    using Decision = DiskWalker::Decision;
    using Kind = DiskWalker::EntryKind;
    // The flag is read once per 256 entries, which keeps the check cheap while a cancel still
    // takes effect soon.
    if (++state.entryCount % 256 == 0 && state.cancel->isCancelled()) return Decision::stop;
    const std::string path(entry.path);
    if (kind == Kind::noAccess) {
        state.output.notScanned.push_back({path, NotScanned::Reason::noAccess});
        return Decision::skip;
    }
    if (!status) return Decision::skip;

    const DiskScanOptions& options = *state.options;
    const std::string folder = kind == Kind::directory ? path : parentOf(path);
    const std::string key = contextKey(folder, state.home);
    const DiskCategory category = homeCategory(key);

    // Folders mark another file system; files count whatever device they
    // report, as an overlay's do.
    if (kind == Kind::directory && static_cast<std::int64_t>(status->st_dev) != state.rootDevice) {
        state.output.notScanned.push_back({path, NotScanned::Reason::otherVolume});
        return Decision::skip;
    }

    if (kind == Kind::file) {
        // A path job measures this file, so it is neither an item nor part of the context here.
        if (state.claimed.contains(path)) return Decision::descend;
        // Files sit one level below their folder. With a discoveryDepth of 4, a folder at depth 4
        // is still tested, and so are the files in it at depth 5.
        if (depth <= options.rules.discoveryDepth + 1) {
            const std::string parent = parentOf(path);
            if (const LeftoverRule* rule = matchingProjectRule(path, std::string(entry.name), parent, false,
                                                               state.projectRules, state.siblingListing)) {
                RawItem item;
                item.rule = *rule;
                item.path = path;
                item.measurement = DiskWalker::measure(path, state.cancel);
                item.projectPath = parent;
                state.output.items.push_back(std::move(item));
                return Decision::descend;
            }
        }
        // A file with several names is counted the first time its device and inode are seen,
        // across all roots of this job. Files with a single link skip the set, which keeps it
        // small.
        if (S_ISREG(status->st_mode) && status->st_nlink >= 2 &&
            !state.hardLinks
                 .insert(
                     {static_cast<std::int64_t>(status->st_dev), static_cast<std::uint64_t>(status->st_ino)})
                 .second)
            return Decision::descend;
        const std::uint64_t size = ownSize(*status);
        state.output.addContext(key, category, size);
        state.progress->add(size, 0, state.root);
        return Decision::descend;
    }

    // The root is accepted before the tests below, so an extra root that is itself a place or
    // matches an exclusion is still walked.
    if (depth == 0) {
        state.output.addContext(key, category, ownSize(*status));
        return Decision::descend;
    }

    const std::string name(entry.name);
    if (const auto place = state.places.find(path); place != state.places.end()) {
        // Places without a reason, such as the Trash, are left out without a report.
        if (place->second) state.output.notScanned.push_back({path, *place->second});
        return Decision::skip;
    }
    if (state.claimed.contains(path)) return Decision::skip;
    // An earlier root has had its own walk. With the extra roots /data/a and then /data, the
    // second walk leaves out /data/a.
    if (state.visitedRoots.contains(path) && path != state.root) return Decision::skip;
    if (isExcluded(path, name, state.home, options)) return Decision::skip;

    // The repository's data is measured as one block of context and not entered. It also holds the
    // list of the repository's worktrees, which is where stale entries are found.
    if (name == ".git") {
        // The key and the category are captured by value because the callback may run in settle,
        // long after this call has returned.
        state.measure(path, 0, [&state, key, category](Measurement m) {
            state.output.addContext(key, category, m.bytes);
        });
        if (!state.staleWorktreeRule) return Decision::skip;
        for (const auto& worktree : WorktreeIndex::worktrees(path)) {
            // A missing folder on another volume may just mean that the volume is not mounted, so
            // it is not taken for stale.
            if (worktree.exists || isOnOtherVolume(worktree.path, state.home)) continue;
            RawItem item;
            item.rule = *state.staleWorktreeRule;
            item.path = worktree.path;
            item.mainRepoPath = worktree.mainRepoPath;
            // The worktree's folder is gone and only its entry in the repository remains, so there
            // is nothing to measure.
            item.staleEntry = true;
            state.output.items.push_back(std::move(item));
        }
        return Decision::skip;
    }

    // Below this depth folders no longer become items, but the walk still goes on and counts them
    // for the context.
    if (depth <= options.rules.discoveryDepth) {
        const std::string parent = parentOf(path);
        if (const LeftoverRule* rule =
                matchingProjectRule(path, name, parent, true, state.projectRules, state.siblingListing)) {
            // A match through an entry with a slash marks a folder that holds worktrees. For the
            // entry "a/b", the folder /h/p/a/b is no item itself; each real folder directly in it
            // becomes one.
            const bool container =
                rule->names &&
                std::any_of(rule->names->begin(), rule->names->end(), [&](const std::string& e) {
                    return e.find('/') != std::string::npos && endsWithEntry(path, e);
                });
            if (container) {
                for (const auto& childName : namesIn(path)) {
                    const std::string child = path + "/" + childName;
                    struct stat st {};
                    if (::lstat(child.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
                    RawItem item;
                    item.rule = *rule;
                    item.path = child;
                    item.mainRepoPath = WorktreeIndex::mainRepo(child);
                    // The item moves into the callback, which completes it when the size is known.
                    // The reference to the state holds because settle runs before discoverProjects
                    // returns.
                    state.measure(child, 1, [&state, item = std::move(item)](Measurement m) mutable {
                        item.measurement = std::move(m);
                        state.output.items.push_back(std::move(item));
                    });
                }
                return Decision::skip;
            }
            RawItem item;
            item.rule = *rule;
            item.path = path;
            item.projectPath = parent;
            state.measure(path, 1, [&state, item = std::move(item), key, category](Measurement m) mutable {
                const auto minimum = state.options->minimumProjectItemBytes;
                // The size is known only now, so the choice between item and context is made here.
                // A rule that only reports keeps its item however small it is.
                if (m.bytes >= minimum || item.rule.safety == DiskSafety::reportOnly) {
                    item.measurement = std::move(m);
                    state.output.items.push_back(std::move(item));
                } else {
                    state.output.addContext(key, category, m.bytes);
                }
            });
            return Decision::skip;
        }
        // Comes after the project rules, so a folder that one of them took is not tested as a
        // worktree. mainRepo gives a value only where it finds the repository that the folder
        // belongs to.
        if (state.worktreeRule) {
            if (auto mainRepo = WorktreeIndex::mainRepo(path)) {
                RawItem item;
                item.rule = *state.worktreeRule;
                item.path = path;
                item.mainRepoPath = std::move(mainRepo);
                state.measure(path, 1, [&state, item = std::move(item)](Measurement m) mutable {
                    item.measurement = std::move(m);
                    state.output.items.push_back(std::move(item));
                });
                return Decision::skip;
            }
        }
    }

    // Reached when no rule took the folder, for instance because it lies too deep. Measuring it in
    // one go spares the walk a decision for each of its many files.
    if (name == "node_modules") {
        state.measure(path, 0, [&state, key, category](Measurement m) {
            state.output.addContext(key, category, m.bytes);
        });
        return Decision::skip;
    }
    // Adds the folder's own blocks only; what it holds arrives as later entries of the walk.
    state.output.addContext(key, category, ownSize(*status));
    return Decision::descend;
}

void DiskScanner::DiscoveryState::measure(const std::string& path, std::int64_t items,
                                          std::function<void(Measurement)> apply) {
    // The root is copied, not read through this, because the state moves on to the next root while
    // a measurement may still be waiting in the pool.
    const auto report = [progress = progress, items, root = root](const Measurement& m) {
        progress->add(m.bytes, items, root);
    };
    // Without a pool the callback has run by the time this returns; with one it waits for settle.
    // Callers must therefore not count on the outcome being in the output yet.
    if (!pool) {
        Measurement m = DiskWalker::measure(path, cancel);
        report(m);
        apply(std::move(m));
        return;
    }
    deferred.push_back({pool->measureLater(path, report), std::move(apply)});
}

void DiskScanner::DiscoveryState::settle() {
    // Without a pool nothing is ever deferred, so the null pool is not used below.
    if (deferred.empty()) return;
    std::vector<std::future<Measurement>*> pending;
    pending.reserve(deferred.size());
    for (auto& d : deferred)
        pending.push_back(&d.measurement);
    pool->finish(pending);
    // Applied on the calling thread and in the order asked, so the output needs no lock and the
    // order of the items does not depend on which walker finished first.
    for (auto& d : deferred)
        d.apply(d.measurement.get());
    deferred.clear();
}

DiskScanner::JobOutput
DiskScanner::discoverProjects(const std::string& home, const std::vector<std::string>& roots,
                              const Places& places, const std::set<std::string>& claimed,
                              const std::vector<LeftoverRule>& rules, const DiskScanOptions& options,
                              const CancelFlag& cancel, Progress& progress, diskscan::WalkerPool* pool) {
    // One state serves all roots, so hard links, visited roots and results carry over from one
    // walk to the next.
    DiscoveryState state;
    state.pool = pool;
    state.home = home;
    state.places = places;
    state.claimed = claimed;
    state.options = &options;
    state.progress = &progress;
    state.cancel = &cancel;
    // Project rules keep their order, as the first match wins. The two worktree rules are picked
    // by id, and of several with the same id the first is used.
    for (const auto& rule : rules) {
        if (rule.match == LeftoverRule::Match::project) state.projectRules.push_back(rule);
        if (rule.id == "git-worktree" && !state.worktreeRule) state.worktreeRule = rule;
        if (rule.id == "git-worktree-stale" && !state.staleWorktreeRule) state.staleWorktreeRule = rule;
    }
    const bool homeFirst = !roots.empty() && roots.front() == home;

    for (const auto& root : roots) {
        if (state.visitedRoots.contains(root)) continue;
        struct stat st {};
        if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || DiskWalker::hasSymlinkedAncestor(root))
            continue;
        state.visitedRoots.insert(root);
        // The home walk has already covered this root unless it lies in a place that walk does not
        // enter. With Documents as a place, ~/Documents/code is walked on its own, while ~/src is
        // dropped so that it is not counted twice.
        if (root != home && HomePath::isInside(root, home) && homeFirst) {
            const bool inPlace = std::any_of(places.begin(), places.end(), [&](const auto& place) {
                return HomePath::isInside(root, place.first);
            });
            if (!inPlace) continue;
        }
        state.root = root;
        // Taken anew for each root, so an extra root on another file system is walked, while
        // mounts below it are still left out.
        state.rootDevice = static_cast<std::int64_t>(st.st_dev);
        state.entryCount = 0;
        DiskWalker::walk(root, [&state](const DiskWalker::Entry& entry, const struct stat* status, int depth,
                                        DiskWalker::EntryKind kind) {
            return discoveryDecision(entry, status, depth, kind, state);
        });
    }
    // Must run before the state goes away, since the deferred callbacks refer to it and add the
    // last items and figures to its output.
    state.settle();
    // The output is a member, which return does not move by itself, so without the move it would
    // be copied.
    return std::move(state.output);
}

DiskScanner::JobOutput DiskScanner::discoveryJob(const std::string& home, const Places& places,
                                                 const DiskScanOptions& options,
                                                 const std::set<std::string>& claimed,
                                                 const LeftoverRuleSet& ruleSet, const CancelFlag& cancel,
                                                 Progress& progress, diskscan::WalkerPool* pool) {
    // The home has to come first: discoverProjects drops extra roots inside the home only when the
    // home leads the list.
    std::vector<std::string> roots{home};
    for (const auto& extra : options.rules.extraRoots) {
        std::string root = HomePath::expand(extra, home);
        // A relative root would be walked from wherever the program started.
        if (root.starts_with('/')) roots.push_back(std::move(root));
    }
    return discoverProjects(home, roots, places, claimed, ruleSet.rules, options, cancel, progress, pool);
}

std::pair<DiskScanner::JobOutput, DockerDiskState>
DiskScanner::dockerJob(const DockerReader& docker, const LeftoverRuleSet& ruleSet, std::stop_token stop) {
    JobOutput output;
    // A scanner built without a reader is treated like one whose reader returned nothing.
    const auto figures = docker ? docker(std::move(stop)) : std::nullopt;
    if (!figures) return {std::move(output), DockerDiskState::notRunning};
    for (const auto& rule : ruleSet.rules) {
        if (rule.match != LeftoverRule::Match::docker || !rule.dockerKind) continue;
        const DockerDiskUsage::Figure& figure = figures->figure(*rule.dockerKind);
        // A kind with no objects and no bytes makes no item; having either one is enough.
        if (figure.count <= 0 && figure.bytes == 0) continue;
        RawItem item;
        item.rule = rule;
        // A label for the item and not a place on disk.
        item.path = "docker://" + toString(*rule.dockerKind);
        item.measurement.bytes = figure.bytes;
        // What can be freed is capped at the total: 100 bytes in use with 120 reported as
        // reclaimable count as 100.
        item.measurement.uniqueBytes = std::min(figure.bytes, figure.reclaimableBytes);
        // Holds the number of Docker objects here, not of files.
        item.measurement.files = figure.count;
        item.dockerFigure = figure;
        output.items.push_back(std::move(item));
    }
    return {std::move(output), DockerDiskState::running};
}

} // namespace havlorn
