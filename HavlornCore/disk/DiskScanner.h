// DiskScanner: turns the leftover rules and the user's disk settings into one
// DiskScanResult. It resolves the rules' paths (tokens, tool lookups asked
// in parallel), runs one job per rule path, one per children root, one
// project discovery over the home and the extra roots and one Docker job, and
// assembles their outputs into items, context figures, places not scanned,
// free space, the Trash's size and Docker's state. Walking jobs run on a fixed
// pool of maxWalkers threads with lowered disk I/O; Docker and the lookups run
// outside it. A scan never fails as a whole: every problem shows in the result.
// Callers: the storage window's state and `havlorn disk scan`.
// Thread-safety: a scanner holds no state between scans and may run several at
// once; progress is reported from worker threads, never under a lock.
#pragma once

#include "HavlornCore/disk/DiskCache.h"
#include "HavlornCore/disk/DiskProtectedList.h"
#include "HavlornCore/disk/DiskScanJobs.h"
#include "HavlornCore/disk/DiskScanOptions.h"
#include "HavlornCore/disk/DiskScanResult.h"
#include "HavlornCore/disk/DiskWalker.h"
#include "HavlornCore/disk/LeftoverRuleSet.h"
#include "HavlornCore/disk/LivenessInput.h"
#include "HavlornCore/disk/ToolLocator.h"
#include "HavlornCore/docker/DockerDiskUsage.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace havlorn {

class DiskScanner {
  public:
    using RawItem = diskscan::RawItem;
    using JobOutput = diskscan::JobOutput;
    using Progress = diskscan::Progress;
    // Blocking; a stop request on the token ends it early (nullopt).
    using DockerReader = std::function<std::optional<DockerDiskUsage>(std::stop_token)>;
    using ProgressReport = std::function<void(const DiskScanProgress&)>;

    // Mount folders whose paths are never measured: other volumes.
    static constexpr std::array<std::string_view, 3> otherVolumeRoots = {"/media", "/mnt", "/run/media"};
    // First-level cache folders of the desktop itself, never app-cache items.
    static constexpr std::array<std::string_view, 6> desktopCacheNames = {
        "fontconfig", "mesa_shader_cache*", "ibus", "tracker3", "dconf", "gstreamer-1.0"};
    static constexpr std::array<std::string_view, 4> desktopCachePrefixes = {"gnome-", "kde", "plasma",
                                                                             "xfce"};
    static constexpr std::size_t maxChildren = 50;

    // locator may be null (no lookups possible); it must outlive the scanner's
    // scans, which is why it is shared.
    DiskScanner(LeftoverRuleSet ruleSet, DockerReader docker, std::shared_ptr<ToolLocator> tools);

    // A fresh tool locator over the system runner, and the Docker reader of
    // this process's environment.
    static DiskScanner live(LeftoverRuleSet ruleSet);

    DiskScanResult scan(const DiskScanOptions& options, const LivenessInput& liveness, const DiskCache& cache,
                        const ProgressReport& progress = {}, std::stop_token stop = {}) const;

    const LeftoverRuleSet& ruleSet() const { return ruleSet_; }

    // --- Item building -----------------------------------------------------
    static std::vector<DiskItem> buildItems(std::vector<RawItem> raw, const DiskScanOptions& options,
                                            const LivenessInput& liveness, const DiskCache& cache,
                                            const DiskProtectedList& protection);
    static std::string scanID(Timestamp startedAt);

    // --- Children walk, context keys, free space ---------------------------
    // Skips every candidate that is or holds one of `claimed` (path jobs and
    // other children roots), so nothing is measured twice.
    // With a pool, its candidates' folders are shared with idle walkers.
    static JobOutput walkChildren(const std::string& root, const std::vector<LeftoverRule>& rules,
                                  const std::set<std::string>& claimed, const DiskScanOptions& options,
                                  const CancelFlag& cancel, Progress& progress,
                                  diskscan::WalkerPool* pool = nullptr);
    static std::string contextKey(const std::string& path, const std::string& home);
    static DiskCategory homeCategory(std::string_view key);
    static bool isDesktopCache(std::string_view name);
    // statvfs f_bavail × f_frsize; none when it cannot be read.
    static std::optional<std::uint64_t> freeSpace(const std::string& home);

    struct SiblingListing {
        std::string folder;
        std::set<std::string> names;
    };
    static const std::set<std::string>& siblingNames(const std::string& folder, SiblingListing& cache);

    // --- Discovery ---------------------------------------------------------
    // Folders of the home that discovery does not enter: with a reason they
    // are reported, without one they are left out silently.
    using Places = std::map<std::string, std::optional<NotScanned::Reason>>;
    // homeTrash and dataHome are the real folders the scan skips (the Trash is
    // measured on its own; the data home's docker folder belongs to Docker).
    // Without includeProtectedFolders the user's Desktop, Documents and
    // Downloads are places that need the user's consent.
    static Places homePlaces(const std::string& home, const std::string& homeTrash,
                             const std::string& dataHome, const std::string& configHome,
                             bool includeProtectedFolders);

    struct DiscoveryState {
        JobOutput output;
        std::string home;
        std::string root;
        std::int64_t rootDevice = 0;
        Places places;
        std::set<std::string> claimed;
        std::set<std::string> visitedRoots;
        const DiskScanOptions* options = nullptr;
        Progress* progress = nullptr;
        std::vector<LeftoverRule> projectRules;
        std::optional<LeftoverRule> worktreeRule;
        std::optional<LeftoverRule> staleWorktreeRule;
        SiblingListing siblingListing;
        std::unordered_set<FileIdentity> hardLinks;
        std::int64_t entryCount = 0;
        const CancelFlag* cancel = nullptr;
        // With a pool, the folders found are measured by the other walkers
        // while the walk goes on; each measurement's outcome is applied in
        // the order asked, when the walk is done.
        diskscan::WalkerPool* pool = nullptr;
        struct Deferred {
            std::future<Measurement> measurement;
            std::function<void(Measurement)> apply;
        };
        std::vector<Deferred> deferred;

        // Measures `path` and hands it to `apply`, now or (with a pool)
        // later; the bytes and `items` are reported under `root` as soon as
        // it is measured.
        void measure(const std::string& path, std::int64_t items, std::function<void(Measurement)> apply);
        // Applies every deferred outcome, once all are measured.
        void settle();
    };

    static JobOutput discoveryJob(const std::string& home, const Places& places,
                                  const DiskScanOptions& options, const std::set<std::string>& claimed,
                                  const LeftoverRuleSet& ruleSet, const CancelFlag& cancel,
                                  Progress& progress, diskscan::WalkerPool* pool = nullptr);
    static JobOutput discoverProjects(const std::string& home, const std::vector<std::string>& roots,
                                      const Places& places, const std::set<std::string>& claimed,
                                      const std::vector<LeftoverRule>& rules, const DiskScanOptions& options,
                                      const CancelFlag& cancel, Progress& progress,
                                      diskscan::WalkerPool* pool = nullptr);
    static DiskWalker::Decision discoveryDecision(const DiskWalker::Entry& entry, const struct stat* status,
                                                  int depth, DiskWalker::EntryKind kind,
                                                  DiscoveryState& state);
    static const LeftoverRule* matchingProjectRule(const std::string& path, const std::string& name,
                                                   const std::string& parent, bool patternsAllowed,
                                                   const std::vector<LeftoverRule>& rules,
                                                   SiblingListing& siblingListing);
    static bool anyNameMatches(const std::vector<std::string>& patterns, const std::set<std::string>& names);
    static bool isExcluded(const std::string& path, const std::string& name, const std::string& home,
                           const DiskScanOptions& options);

    // --- Docker and the Trash ----------------------------------------------
    static std::pair<JobOutput, DockerDiskState>
    dockerJob(const DockerReader& docker, const LeftoverRuleSet& ruleSet, std::stop_token stop = {});
    // Whether a path lies on one of otherVolumeRoots and outside the home.
    static bool isOnOtherVolume(std::string_view path, std::string_view home);

  private:
    LeftoverRuleSet ruleSet_;
    DockerReader docker_;
    std::shared_ptr<ToolLocator> tools_;
};

} // namespace havlorn
