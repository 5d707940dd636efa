/*
 * Turns the rule set and the scan options into one result in three stages. Rules are first
 * resolved to absolute paths, and the paths of path jobs and children roots go into one claimed
 * set, complete before a job starts, so the walks can leave each other's folders alone. The jobs
 * then run on the walker pool with Docker queried beside them, each building its own output. The
 * calling thread merges these outputs, so the accumulator needs no lock. When the pool is gone,
 * the merged output is turned into items, sorted context figures and a list of places without
 * duplicates.
 */
#include "HavlornCore/disk/DiskScanner.h"

#include "HavlornCore/disk/DiskPaths.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/disk/RealHome.h"
#include "HavlornCore/docker/DockerClient.h"
#include "HavlornCore/system/SystemCommandRunner.h"
#include "HavlornCore/trash/FreedesktopTrash.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <future>
#include <utility>

extern char** environ;

namespace havlorn {

namespace {

// The rule pointer leads into the scanner's own rule set, which a scan does not change, so it
// stays valid for as long as the job runs.
struct PathJob {
    const LeftoverRule* rule = nullptr;
    std::string path;
    // True when the rule asked for a tool lookup that gave no answer; the path then comes from the
    // rule's own list.
    bool lookupFailed = false;
};

// Rules that resolve to the same folder are grouped here so that the folder is walked once. Their
// order is that of the rule set, and walkChildren takes the first one that fits.
struct ChildrenRoot {
    std::string path;
    std::vector<LeftoverRule> rules;
};

DiskScanner::JobOutput pathJob(const PathJob& job, diskscan::WalkerPool& pool,
                               DiskScanner::Progress& progress) {
    DiskScanner::JobOutput output;
    struct stat st {};
    // A path that does not exist ends here with an empty output, not as a place not scanned. lstat
    // does not follow links, so a link is seen as itself, and a link higher up in the path is
    // refused as well because the bytes would lie somewhere else.
    if (::lstat(job.path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) ||
        DiskWalker::hasSymlinkedAncestor(job.path))
        return output;
    Measurement m = pool.measure(job.path);
    progress.add(m.bytes, 1, job.path);
    // Zero bytes together with the no-access mark means nothing could be read. A path that was
    // read in part has some bytes and stays an item.
    if (m.noAccess && m.bytes == 0) {
        output.notScanned.push_back({job.path, NotScanned::Reason::noAccess});
        return output;
    }
    DiskScanner::RawItem item;
    item.rule = *job.rule;
    item.path = job.path;
    item.measurement = std::move(m);
    item.lookupFailed = job.lookupFailed;
    output.items.push_back(std::move(item));
    return output;
}

// Docker's figures through the first candidate socket of this process's
// environment and home (the others are not tried), within the disk-usage
// time limit all told; none on any failure or a stop request.
std::optional<DockerDiskUsage> readDocker(std::stop_token stop) {
    try {
        DockerClient::Environment environment;
        // The array ends with a null pointer, and environ itself can be null once the environment
        // has been cleared.
        for (char** entry = environ; entry && *entry; ++entry) {
            const std::string_view text = *entry;
            // The split is at the first equals sign, so A=b=c gives the name A and the value b=c.
            if (const auto equals = text.find('='); equals != std::string_view::npos)
                environment.emplace(std::string(text.substr(0, equals)),
                                    std::string(text.substr(equals + 1)));
        }
        return DockerClient::diskUsageWithin(
            DockerClient::socketCandidates(environment, folders::homeDirectory().string()),
            DockerClient::diskUsageTimeout, std::move(stop));
    } catch (const std::exception&) {
        // Having no Docker figures is an ordinary outcome that dockerJob reports as not running,
        // so a failure here does not reach the scan.
        return std::nullopt;
    }
}

// A runner and a locator that live as long as any scanner holding them.
struct LiveTools {
    // Must stay declared before the locator, which is built from it: members are constructed in
    // this order and destroyed in reverse.
    SystemCommandRunner runner;
    ToolLocator locator{runner};
};

} // namespace

DiskScanner::DiskScanner(LeftoverRuleSet ruleSet, DockerReader docker, std::shared_ptr<ToolLocator> tools)
    : ruleSet_(std::move(ruleSet)), docker_(std::move(docker)), tools_(std::move(tools)) {}

DiskScanner DiskScanner::live(LeftoverRuleSet ruleSet) {
    auto tools = std::make_shared<LiveTools>();
    // Shares ownership of the whole LiveTools while pointing at its locator, so the runner the
    // locator was built from lives just as long.
    std::shared_ptr<ToolLocator> locator(tools, &tools->locator);
    return DiskScanner(std::move(ruleSet), &readDocker, std::move(locator));
}

// Compares paths only and does not touch the disk. With the home /home/u, /mnt/data/x is on
// another volume; with the home /mnt/c/u, /mnt/c/u/.cache is not.
bool DiskScanner::isOnOtherVolume(std::string_view path, std::string_view home) {
    // A home mounted under /mnt (WSL, a data disk) is this volume.
    if (HomePath::isInside(path, home)) return false;
    return std::any_of(otherVolumeRoots.begin(), otherVolumeRoots.end(),
                       [&](std::string_view root) { return HomePath::isInside(path, root); });
}

DiskScanResult DiskScanner::scan(const DiskScanOptions& options, const LivenessInput& liveness,
                                 const DiskCache& cache, const ProgressReport& report,
                                 std::stop_token stop) const {
    CancelFlag cancel;
    const Timestamp startedAt = Timestamp::now();
    Progress progress(options.home, report);

    // A set, so a lookup named by several rules is asked once. Names that fromRawValue does not
    // know are left out.
    std::set<PathLookup> needed;
    for (const auto& rule : ruleSet_.rules)
        if (rule.resolveWith)
            if (const auto lookup = PathLookups::fromRawValue(*rule.resolveWith)) needed.insert(*lookup);

    std::map<std::string, std::string> environment;
    std::map<PathLookup, std::string> answers;
    // With lookups allowed, the environment comes from the locator, not from the options. If there
    // is no locator, both maps stay empty and the rules that wanted a known lookup are marked as
    // failed below.
    if (options.allowLookups) {
        if (tools_) {
            environment = tools_->environment();
            answers = tools_->lookupAll(needed);
        }
    } else {
        environment = options.environment;
    }

    const DiskPaths paths(options.home, environment);
    std::vector<PathJob> pathJobs;
    std::vector<ChildrenRoot> childrenRoots;
    JobOutput accumulated;
    for (const auto& rule : ruleSet_.rules) {
        // Project rules are matched during discovery and Docker rules in dockerJob, so neither has
        // a path to resolve here.
        if (rule.match != LeftoverRule::Match::path && rule.match != LeftoverRule::Match::children) continue;
        std::vector<std::string> resolved;
        if (rule.paths)
            for (const auto& entry : *rule.paths)
                resolved.push_back(paths.resolve(entry));
        bool lookupFailed = false;
        if (options.allowLookups && rule.resolveWith)
            if (const auto lookup = PathLookups::fromRawValue(*rule.resolveWith)) {
                // An answer replaces the rule's whole path list. Without one the listed paths stay
                // in use, and path jobs carry the failed mark along.
                if (const auto answer = answers.find(*lookup); answer != answers.end())
                    resolved = {answer->second};
                else
                    lookupFailed = true;
            }
        for (auto& path : resolved) {
            // An unknown token or a typo leaves a relative path, which a cleanup
            // would resolve against its working folder: never an item.
            if (!path.starts_with('/')) continue;
            // Tested before a job is made, so a path under a mount folder is reported without
            // being measured.
            if (isOnOtherVolume(path, options.home)) {
                accumulated.notScanned.push_back({path, NotScanned::Reason::otherVolume});
                continue;
            }
            if (rule.match == LeftoverRule::Match::path) {
                pathJobs.push_back({&rule, path, lookupFailed});
                continue;
            }
            auto root = std::find_if(childrenRoots.begin(), childrenRoots.end(),
                                     [&](const ChildrenRoot& r) { return r.path == path; });
            // insert may move the vector's elements, so the iterator it returns replaces the old
            // one.
            if (root == childrenRoots.end()) root = childrenRoots.insert(childrenRoots.end(), {path, {}});
            root->rules.push_back(rule);
        }
    }

    // Jobs read this set while they run, so it has to be filled before the first one is queued and
    // left unchanged afterwards.
    std::set<std::string> claimed;
    for (const auto& job : pathJobs)
        claimed.insert(job.path);
    for (const auto& root : childrenRoots)
        claimed.insert(root.path);

    // The folders the scan's environment names, as the foundation resolves them.
    const folders::EnvLookup scanEnvironment = [&](const std::string& name) -> std::optional<std::string> {
        // HOME comes from the options even when the environment has its own value, which keeps the
        // derived folders tied to the home being scanned.
        if (name == "HOME") return options.home;
        if (const auto it = environment.find(name); it != environment.end()) return it->second;
        return std::nullopt;
    };
    const std::string dataHome = folders::dataHome(scanEnvironment).string();
    const std::string configHome = folders::configHome(scanEnvironment).string();
    const Places places = homePlaces(options.home, FreedesktopTrash::homeTrashDirectory(scanEnvironment),
                                     dataHome, configHome, options.rules.includeProtectedFolders);

    DockerDiskState dockerState = DockerDiskState::notRunning;
    {
        // Passes a stop request on to the walkers' flag. If the stop was requested before this
        // line, the callback runs right here and the jobs start out cancelled.
        const std::stop_callback onStop(stop, [&cancel] { cancel.cancel(); });
        // Beside the walks, outside their pool; a stop request ends it too.
        auto docker =
            std::async(std::launch::async, [this, stop] { return dockerJob(docker_, ruleSet_, stop); });
        // Declared before the pool, so the pool is destroyed first when the block ends, while the
        // futures still exist.
        std::vector<std::future<JobOutput>> jobs;
        diskscan::WalkerPool pool(options.rules.maxWalkers, cancel);
        // Discovery is the longest walk: it starts first.
        jobs.push_back(pool.blocking([&] {
            return discoveryJob(options.home, places, options, claimed, ruleSet_, cancel, progress, &pool);
        }));
        // The jobs capture elements of pathJobs and childrenRoots by reference, so neither vector
        // may change until the results are in.
        for (const auto& job : pathJobs)
            jobs.push_back(pool.blocking([&job, &pool, &progress] { return pathJob(job, pool, progress); }));
        for (const auto& root : childrenRoots) {
            // Each walk owns its copy without its own root. If both /h/.cache and /h/.cache/x are
            // roots, the walk of the first still sees the second as claimed and leaves it alone.
            std::set<std::string> others = claimed;
            others.erase(root.path);
            jobs.push_back(
                pool.blocking([&root, others = std::move(others), &options, &cancel, &progress, &pool] {
                    return walkChildren(root.path, root.rules, others, options, cancel, progress, &pool);
                }));
        }
        for (auto& job : jobs) {
            // A job that failed (out of memory, say) adds nothing; the scan goes on.
            try {
                accumulated.merge(job.get());
            } catch (const std::exception&) {
            }
        }
        auto [dockerOutput, state] = docker.get();
        accumulated.merge(std::move(dockerOutput));
        dockerState = state;
    }

    DiskScanResult result;
    // Runs after the walks, on the calling thread, and uses the same folder lookup that told
    // discovery which Trash to skip.
    result.trashBytes = FreedesktopTrash::trashBytes(&cancel, scanEnvironment);
    const RealHomes homes{RealHomes::realPath(options.home), RealHomes::realPath(dataHome),
                          RealHomes::realPath(configHome)};
    const auto protection = DiskProtectedList::forHomes(homes, options.rules.protectedPaths);
    result.items = buildItems(std::move(accumulated.items), options, liveness, cache, protection);

    for (const auto& [path, figure] : accumulated.context)
        result.context.push_back({figure.category, path, figure.bytes});
    // Ordered by category and then path, so that the order in which jobs were merged does not show
    // in the result.
    std::sort(result.context.begin(), result.context.end(), [](const DiskContext& a, const DiskContext& b) {
        if (a.category != b.category) return a.category < b.category;
        return a.path < b.path;
    });

    // Several jobs can report the same place; the first one merged keeps its reason. The path is
    // copied into the set before the place is moved out.
    std::set<std::string> listed;
    for (auto& place : accumulated.notScanned)
        if (listed.insert(place.path).second) result.notScanned.push_back(std::move(place));
    std::sort(result.notScanned.begin(), result.notScanned.end(),
              [](const NotScanned& a, const NotScanned& b) { return a.path < b.path; });

    result.scanID = scanID(startedAt);
    result.startedAt = startedAt;
    result.finishedAt = Timestamp::now();
    result.home = options.home;
    // Both are checked because the callback linking them ended with the block above: a stop that
    // arrives during the later steps shows on the token alone.
    result.complete = !cancel.isCancelled() && !stop.stop_requested();
    result.freeBytes = freeSpace(options.home);
    result.docker = dockerState;
    result.rulesVersion = ruleSet_.version;
    return result;
}

} // namespace havlorn
