// What the jobs of one disk scan share: the raw candidate every job hands in
// (RawItem), the output every job returns and the scan merges (JobOutput),
// the progress object all jobs report to (Progress), and the fixed pool of
// walker threads that runs the disk-walking jobs (WalkerPool). The scanner
// makes one Progress and one WalkerPool per scan.
// Thread-safety: RawItem and JobOutput are plain values owned by one job at a
// time; Progress and WalkerPool may be used from any thread.
#pragma once

#include "HavlornCore/disk/DiskScanOptions.h"
#include "HavlornCore/disk/DiskScanResult.h"
#include "HavlornCore/disk/DiskWalker.h"
#include "HavlornCore/disk/LeftoverRuleSet.h"
#include "HavlornCore/docker/DockerDiskUsage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace havlorn::diskscan {

struct RawItem {
    LeftoverRule rule;
    std::string path;
    Measurement measurement;
    std::optional<std::string> projectPath;
    std::optional<std::string> mainRepoPath;
    bool isNewest = false;
    bool staleEntry = false; // a registered git worktree whose folder is gone
    bool tooRecent = false;  // only feeds the newest-match count; never becomes an item
    std::optional<DockerDiskUsage::Figure> dockerFigure;
    bool lookupFailed = false;

    bool operator==(const RawItem&) const = default;
};

struct ContextFigure {
    DiskCategory category = DiskCategory::yourFiles;
    std::uint64_t bytes = 0;

    bool operator==(const ContextFigure&) const = default;
};

struct JobOutput {
    std::vector<RawItem> items;
    std::map<std::string, ContextFigure> context; // by path (context key)
    std::vector<NotScanned> notScanned;

    // 0 bytes changes nothing; an existing entry keeps its category.
    void addContext(const std::string& path, DiskCategory category, std::uint64_t bytes);
    void merge(JobOutput other);

    bool operator==(const JobOutput&) const = default;
};

// Running totals of one scan, reported to the caller at most once in any
// 0.25 s. Without a report function nothing is kept.
class Progress {
  public:
    using Report = std::function<void(const DiskScanProgress&)>;
    using Clock = std::function<double()>; // seconds, monotonic

    static constexpr double interval = 0.25;

    Progress(std::string home, Report report, Clock clock = steadySeconds);

    // The report, if any, is made after the lock is released, on the calling thread.
    void add(std::uint64_t bytes, std::int64_t items, const std::string& root);

    static double steadySeconds();

  private:
    std::mutex mutex_;
    std::uint64_t bytes_ = 0;
    std::int64_t items_ = 0;
    std::optional<double> last_;
    Report report_;
    Clock clock_;
    std::string home_;
};

// A fixed set of threads that runs the scan's walking jobs in submission
// order, at most `threads` at once, each with its disk I/O lowered. A job
// that starts after the cancel flag was set returns an empty output without
// running. Besides the jobs it runs measurements handed to it for later, and
// the parts of measurements that hand folders over to idle walkers, so one
// big folder or one long discovery does not leave the other walkers idle.
// Idle walkers take parts first, then measurements, then jobs. The
// destructor waits for the work already taken.
class WalkerPool final : public DiskWalker::WalkSharing {
  public:
    WalkerPool(std::int64_t threads, const CancelFlag& cancel);
    ~WalkerPool() override;
    WalkerPool(const WalkerPool&) = delete;
    WalkerPool& operator=(const WalkerPool&) = delete;

    std::future<JobOutput> blocking(std::function<JobOutput()> body);

    // Measures `path` now on the calling thread, sharing its folders with
    // idle walkers.
    Measurement measure(const std::string& path);
    // Measures `path` on a walker thread later; `measured`, if any, is told
    // there as soon as the measurement is done.
    std::future<Measurement> measureLater(std::string path,
                                          std::function<void(const Measurement&)> measured = {});
    // Runs measurements and parts on this thread, or waits, until every one
    // of `pending` is ready.
    void finish(const std::vector<std::future<Measurement>*>& pending);

    bool wantsWork() const override;
    void share(std::function<void()> part) override;
    void helpUntil(const std::function<bool()>& done) override;

  private:
    void work();
    // Runs parts (and, with `measurements`, measurements) or waits until
    // `done` holds.
    void serve(const std::function<bool()>& done, bool measurements);
    // Takes and runs one part (and, with `measurements`, one measurement)
    // if there is one; false when there was none. Called with the lock held.
    bool runOne(std::unique_lock<std::mutex>& lock, bool measurements);

    const CancelFlag& cancel_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> parts_;
    std::deque<std::packaged_task<Measurement()>> measurements_;
    std::deque<std::packaged_task<JobOutput()>> queue_;
    std::atomic<int> idle_{0};
    std::atomic<int> queuedParts_{0};
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

} // namespace havlorn::diskscan
