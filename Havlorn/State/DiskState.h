// The storage area's one model, owned by AppState for the whole run: the
// scan on display with its treemap tree and growth, the scan in progress,
// the ticks, the inspected item, the treemap drill-down, the sidebar section
// and search, the plan under review with its dry run, and the cleanup run
// with one line per step. Fields come from DiskStateFields.inc; every
// announced change is changed(DiskField).
// Slow work never runs on the GUI thread: workPool (a scan, a run, and one
// planning job, dry run or terminal hand-over at a time) and filePool (one
// thread, first in first out, so files are written in order: the volume,
// the cache's load and saves, the history, tree building, put back lists).
// stop() ends the scan and the run; shutdown() then waits for both pools.
// Thread-safety: a QObject of the GUI thread; the pools only compute.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/State/DiskStateData.h"
#include "Havlorn/State/LivenessProvider.h"
#include "Havlorn/State/Task.h"
#include "HavlornCore/cleanup/CleanupLauncher.h"
#include "HavlornCore/cleanup/CleanupLog.h"
#include "HavlornCore/cleanup/CleanupScript.h"
#include "HavlornCore/cleanup/Trashing.h"
#include "HavlornCore/disk/DiskRules.h"
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/disk/LeftoverRuleSet.h"
#include "HavlornCore/disk/RealHome.h"
#include "HavlornCore/settings/JSONStore.h"
#endif

#include <QObject>
#include <QThreadPool>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace havlorn {

class DiskState : public QObject, public DiskStateData {
    Q_OBJECT

  public:
    static constexpr double liveFolderInterval = 600;
    static constexpr std::uint64_t minimumProjectItemBytes = 1'000'000;
    static constexpr std::size_t runLineOutputLimit = 200;
    static constexpr const char* cleanupFolder = "cleanup";
    static constexpr const char* historyWarningPrefix = "Couldn't save this scan to the history: ";
    static constexpr const char* terminalOpened =
        "Opened in a terminal. Nothing runs until you press Return there.";
    static constexpr const char* terminalFailed = "Couldn't open a terminal. The script is at ";
    static constexpr const char* nothingToPutBack = "Nothing to put back";

    struct Setup {
        std::filesystem::path appSupport;
        // The leftover rules are found from it (HAVLORN_LEFTOVERS first).
        std::filesystem::path executable;
        RealHomes homes;
        std::uint32_t uid = 0;
        std::function<Timestamp()> now = [] { return Timestamp::now(); };
        // The scanner of a scan; default DiskScanner::live (tool lookups on).
        std::function<DiskScanner(LeftoverRuleSet)> makeScanner;
        // Opens a script; default the system's terminal emulator.
        std::shared_ptr<TerminalService> terminal;
        // Snapshots for scans; fresh ones for plans, dry runs and steps.
        std::shared_ptr<const LivenessProvider> liveness;
        // The home folder's volume, read at start on the file pool; default the file system's.
        std::function<DiskVolumeInfo(const std::string& home)> readVolume;
    };

    explicit DiskState(Setup setup, QObject* parent = nullptr);
    ~DiskState() override;

    TaskScope& taskScope() { return scope_; }
    QThreadPool& workPool() { return workPool_; }
    QThreadPool& filePool() { return filePool_; }
    const Setup& setup() const { return setup_; }

    // Constants fixed at start.
    bool rulesLoaded() const { return ruleSet_.has_value(); }
    const std::optional<LeftoverRuleSet>& ruleSet() const { return ruleSet_; }
    const DiskHistory& history() const { return history_; }
    const CleanupLog& cleanupLog() const { return cleanupLog_; }
    const JSONStore& store() const { return store_; }
    // Whether the cached scan has been read (or found missing).
    bool cacheLoaded() const { return cacheLoaded_; }

    // --- Display, ticks, search, navigation --------------------------------
    // Puts a scan on display, building its tree and growth here; the scan
    // and cache paths hand over a tree and growth built on filePool.
    void show(std::optional<DiskScanResult> result);
    void show(std::optional<DiskScanResult> result, std::optional<DiskTreeNode> tree,
              std::optional<DiskHistory::Growth> growth);
    std::vector<DiskItem> tickedItems() const;
    std::uint64_t tickedBytes() const;
    void toggle(const DiskItem& item);
    void toggleAll(const std::vector<DiskItem>& items);
    void tickRecommended();
    void untickAll();
    std::optional<DiskItem> item(const std::optional<std::string>& id) const;
    bool matchesSearch(const DiskItem& item, const std::string& home) const;
    const DiskTreeNode* currentNode() const;
    std::vector<const DiskTreeNode*> breadcrumbs() const;
    void open(const DiskTreeNode& node);
    bool drillUp();

    // Reads the home folder's volume again on filePool (the system
    // monitor's tick asks, so its free space stays as current as the
    // monitor's); a read in flight takes the asks meanwhile.
    Task readVolumeAgain();

    // --- Scans and history ------------------------------------------------------
    void noteLiveFolders(const ProcessSnapshot& snapshot);
    // killedRepos runs on the scan's thread (it reads the kill log).
    void scan(DiskRules rules, ProcessSnapshot snapshot,
              std::function<std::map<std::string, Timestamp>()> killedRepos = {});
    void stopScan();
    void clearHistory();

    // --- Cleanup ---------------------------------------------------------------------
    void showPlan(CleanupPlan plan);
    void startRun(const CleanupPlan& plan, CleanupRunner::Liveness liveness);
    void dismissPlan();
    void runInTerminal(const CleanupPlan& plan);
    void putBack(const DiskRunLine& line, const CleanupPlan& plan);
    // The message to show; the log is read and written on filePool.
    QFuture<std::string> putBack(const CleanupLogEntry& entry);
    // The newest `limit` trashed items that can still be put back, newest first.
    QFuture<std::vector<CleanupLogEntry>> restorable(std::size_t limit);
    void apply(const CleanupRunner::Event& event);

    // Ends the scan and the run; their results still arrive. Idempotent.
    void stop();
    // stop(), then waits for both pools. Later results are dropped.
    void shutdown();

  Q_SIGNALS:
    void changed(havlorn::DiskField field);
    // The user asked to include Documents, Desktop and Downloads; the one
    // presenter asks for consent.
    void folderAccessRequested();

  protected:
    void announce(DiskField field) override;

  private:
    struct Built {
        std::optional<DiskTreeNode> tree;
        std::optional<DiskHistory::Growth> growth;
    };
    Built build(const std::optional<DiskScanResult>& result) const;
    Task loadAtStart();
    Task runScan(std::uint64_t generation, DiskRules rules, ProcessSnapshot snapshot,
                 std::function<std::map<std::string, Timestamp>()> killedRepos);
    Task runCleanup(std::shared_ptr<CleanupRunner> runner, CleanupPlan plan,
                    std::optional<std::string> archive);
    Task handToTerminal(CleanupPlan plan);
    Task finishPutBack(QFuture<PutBack::Outcome> job, std::string id);
    void saveCache();
    std::vector<std::string> cwdsOf(const ProcessSnapshot& snapshot, bool ownOnly) const;

    Setup setup_;
    TaskScope scope_;
    QThreadPool workPool_;
    QThreadPool filePool_;
    std::optional<LeftoverRuleSet> ruleSet_;
    DiskHistory history_;
    CleanupLog cleanupLog_;
    JSONStore store_;
    POSIXLauncher launcher_;
    SystemTrash trash_;
    std::stop_source scanStop_;
    std::uint64_t scanGeneration_ = 0;
    // Bumped by every show(): the cached scan shows only when nothing newer came.
    std::uint64_t shown_ = 0;
    bool cacheLoaded_ = false;
    bool readingVolume_ = false;
    bool shutDown_ = false;
};

} // namespace havlorn

Q_DECLARE_METATYPE(havlorn::DiskField)
