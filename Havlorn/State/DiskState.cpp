// Construction, display, ticks, search, navigation, scans and history.
// The cleanup half is in DiskStateRuns.cpp.
#include "Havlorn/State/DiskState.h"

#include "HavlornCore/disk/DiskGrouping.h"
#include "HavlornCore/disk/HomePath.h"

#include <QStorageInfo>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <unordered_set>

namespace havlorn {

// Keeps the storage model's display current: slow work goes to the two pools as jobs, and
// coroutines take the results back and set the observable fields. Both the load at start and a
// finished scan end in show(), which swaps in result, tree and growth and then drops ticks, focus
// and drill path that no longer fit. shown_ tells the load whether something was displayed before
// it, and scanGeneration_ ties progress reports to their scan. Jobs mostly work on copies of the
// fields, but some reach setup_, history_ and store_ through this, so the pools must be joined
// before the object goes.
std::string_view toString(DiskField field) {
    switch (field) {
#define HV_DISK_FIELD(name, Name, type, init)                                                                \
    case DiskField::name:                                                                                    \
        return #name;
// Trackers get the same case as plain fields, so an entry of either kind in the .inc has its name
// here.
#define HV_DISK_TRACKER HV_DISK_FIELD
#include "Havlorn/State/DiskStateFields.inc"
#undef HV_DISK_FIELD
#undef HV_DISK_TRACKER
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return "?";
}

namespace {

// The default for setup_.readVolume, called on filePool_. When Qt finds no valid volume, the space
// already read is kept and the name stays the fallback.
DiskVolumeInfo readVolume(const std::string& home) {
    DiskVolumeInfo info;
    info.space = HostVitals::diskAt(home);
    const QStorageInfo storage(QString::fromStdString(home));
    if (!storage.isValid()) return info;
    const QString label = storage.displayName().trimmed();
    // displayName() falls back to the mount point; only a real label names it.
    if (!storage.name().trimmed().isEmpty()) info.name = label.toStdString();
    return info;
}

// A load that throws gives no rule set; rulesLoaded() is then false and scan() returns at once.
std::optional<LeftoverRuleSet> loadRules(const std::filesystem::path& executable) {
    try {
        return LeftoverRuleSet::load(executable);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

DiskState::DiskState(Setup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), history_(setup_.appSupport), cleanupLog_(setup_.appSupport),
      store_(setup_.appSupport) {
    qRegisterMetaType<DiskField>("havlorn::DiskField");
    // Room for a scan, a cleanup run and one planning job side by side, so none of them queues
    // behind another.
    workPool_.setMaxThreadCount(3);
    filePool_.setMaxThreadCount(1);
    // A negative expiry keeps the one thread alive between jobs instead of letting it end when
    // idle.
    filePool_.setExpiryTimeout(-1);
    // A small bundled file beside the program: read at once, so rulesLoaded
    // is a constant from the first frame.
    ruleSet_ = loadRules(setup_.executable);
    if (!setup_.terminal) setup_.terminal = std::make_shared<SystemTerminal>();
    // The defaults must be in place before loadAtStart(), whose job calls setup_.readVolume:
    // calling an empty std::function throws.
    if (!setup_.readVolume) setup_.readVolume = readVolume;
    loadAtStart();
}

// The join has to happen here. history_ and store_ are declared after the pools and so are
// destroyed before them, while a job could still be using them.
DiskState::~DiskState() { shutdown(); }

void DiskState::announce(DiskField field) { Q_EMIT changed(field); }

// ---- start ---------------------------------------------------------------------

Task DiskState::readVolumeAgain() {
    if (readingVolume_ || shutDown_) co_return;
    readingVolume_ = true;
    // The job holds its own copies of the reader and the path, so it does not touch this object.
    auto job = QtConcurrent::run(&filePool_,
                                 [read = setup_.readVolume, home = setup_.homes.home] { return read(home); });
    DiskVolumeInfo volume = co_await await(scope_, job);
    readingVolume_ = false;
    setVolume(std::move(volume));
}

Task DiskState::loadAtStart() {
    // Noted before the first suspension. If show() runs while the files are read, say 0 becomes 1,
    // the cached scan is not put on display; clearHistory() counts as well.
    const std::uint64_t shownAtStart = shown_;
    struct Loaded {
        DiskVolumeInfo volume;
        DiskCache cache;
        Built built;
    };
    auto job = QtConcurrent::run(&filePool_, [this, now = setup_.now()] {
        Loaded loaded;
        loaded.volume = setup_.readVolume(setup_.homes.home);
        loaded.cache = DiskCache::load(store_);
        try {
            history_.rotate(now);
        } catch (const std::exception&) {
            // Pruning waits for the next start.
        }
        // Comes after rotate(), so growth is worked out from the history as the pruning left it.
        loaded.built = build(loaded.cache.lastResult);
        return loaded;
    });
    Loaded loaded = co_await await(scope_, job);
    setVolume(loaded.volume);
    DiskCache merged = std::move(loaded.cache);
    // Folders noted live meanwhile stay, and a scan that finished first wins.
    for (const auto& [path, at] : cache_.lastSeenLive) {
        // The later time wins: a folder at 100 in the file and 160 in memory ends at 160. A path
        // the file lacks gets a new slot first.
        auto& slot = merged.lastSeenLive[path];
        slot = std::max(slot, at);
    }
    const bool newerShown = shown_ != shownAtStart;
    // Copied out because merged is moved into cache_ before the scan is shown.
    std::optional<DiskScanResult> cached = merged.lastResult;
    if (newerShown) merged.lastResult = cache_.lastResult;
    // Set before setCache() announces, so a listener already sees cacheLoaded() as true. From here
    // on noteLiveFolders() may save.
    cacheLoaded_ = true;
    setCache(std::move(merged));
    if (!newerShown) show(std::move(cached), std::move(loaded.built.tree), std::move(loaded.built.growth));
}

// Runs on filePool_ for the load and for scans, and on the caller's thread for the short show(). A
// history that cannot be read costs only the growth; the tree is still returned.
DiskState::Built DiskState::build(const std::optional<DiskScanResult>& result) const {
    Built built;
    if (!result) return built;
    built.tree = DiskTree::build(*result);
    try {
        built.growth = history_.growth(*result);
    } catch (const std::exception&) {
    }
    return built;
}

// ---- display -------------------------------------------------------------------

void DiskState::show(std::optional<DiskScanResult> result) {
    // Built first, since the next call moves the result away.
    Built built = build(result);
    show(std::move(result), std::move(built.tree), std::move(built.growth));
}

void DiskState::show(std::optional<DiskScanResult> result, std::optional<DiskTreeNode> tree,
                     std::optional<DiskHistory::Growth> growth) {
    ++shown_;
    std::unordered_set<std::string> ids;
    if (result)
        for (const DiskItem& item : result->items)
            ids.insert(item.id);
    const bool hasResult = result.has_value();
    setResult(std::move(result));
    // Without a scan, a tree or growth passed in is discarded, so neither outlasts the result it
    // belongs to.
    setTree(hasResult ? std::move(tree) : std::nullopt);
    setGrowth(hasResult ? std::move(growth) : std::nullopt);
    std::set<std::string> kept;
    // Ticks survive by id: with a and b ticked and a new scan holding b and c, only b stays
    // ticked.
    for (const std::string& id : ticked_)
        if (ids.contains(id)) kept.insert(id);
    setTicked(std::move(kept));
    if (focusedID_ && !ids.contains(*focusedID_)) setFocusedID(std::nullopt);
    // Must follow setTree(), so that the path is tested against the new tree. A path that leads
    // nowhere returns to the root; without a tree it is left as it is.
    if (tree_ && !tree_->node(drillPath_)) setDrillPath({});
}

// Follows the order of the scan's items, not the order of the ticked ids.
std::vector<DiskItem> DiskState::tickedItems() const {
    std::vector<DiskItem> items;
    if (!result_) return items;
    for (const DiskItem& item : result_->items)
        if (ticked_.contains(item.id)) items.push_back(item);
    return items;
}

std::uint64_t DiskState::tickedBytes() const {
    std::uint64_t sum = 0;
    for (const DiskItem& item : tickedItems())
        sum += item.uniqueBytes;
    return sum;
}

void DiskState::toggle(const DiskItem& item) {
    if (!item.isActionable()) return;
    mutateTicked([&](std::set<std::string>& ticked) {
        // erase() returns how many ids it removed: 1 means the item was ticked and is now
        // unticked, 0 means it has to be inserted.
        if (!ticked.erase(item.id)) ticked.insert(item.id);
    });
}

void DiskState::toggleAll(const std::vector<DiskItem>& items) {
    std::vector<std::string> ids;
    for (const DiskItem& item : items)
        if (item.isActionable()) ids.push_back(item.id);
    // all_of is true for an empty list, and mutateTicked() would announce a change that did not
    // happen.
    if (ids.empty()) return;
    // Decided once, before the set is edited. With a ticked and b not, the first call ticks both
    // and the second unticks both.
    const bool allTicked =
        std::all_of(ids.begin(), ids.end(), [&](const auto& id) { return ticked_.contains(id); });
    mutateTicked([&](std::set<std::string>& ticked) {
        for (const std::string& id : ids) {
            if (allTicked)
                ticked.erase(id);
            else
                ticked.insert(id);
        }
    });
}

// Adds to the ticks already set and removes none.
void DiskState::tickRecommended() {
    mutateTicked([&](std::set<std::string>& ticked) {
        if (!result_) return;
        for (const DiskItem& item : preTickable(*result_))
            ticked.insert(item.id);
    });
}

void DiskState::untickAll() {
    mutateTicked([](std::set<std::string>& ticked) { ticked.clear(); });
}

// Returns a copy, which stays valid after the next show() replaces the result.
std::optional<DiskItem> DiskState::item(const std::optional<std::string>& id) const {
    if (!id || !result_) return std::nullopt;
    for (const DiskItem& item : result_->items)
        if (item.id == *id) return item;
    return std::nullopt;
}

bool DiskState::matchesSearch(const DiskItem& item, const std::string& home) const {
    // Only spaces and tabs are trimmed: a line break is part of the query.
    QString trimmed = QString::fromStdString(search_);
    while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
        trimmed.chop(1);
    if (trimmed.isEmpty()) return true;
    // Both the display form of the path and the full path are tried, so a query in either form
    // matches.
    for (const std::string& text : {item.label, item.tool, HomePath::display(item.path, home), item.path})
        if (QString::fromStdString(text).contains(trimmed, Qt::CaseInsensitive)) return true;
    return false;
}

// The pointer leads into tree_ and is good only until the tree is replaced. An unresolved drill
// path falls back to the root.
const DiskTreeNode* DiskState::currentNode() const {
    if (!tree_) return nullptr;
    const DiskTreeNode* node = tree_->node(drillPath_);
    return node ? node : &*tree_;
}

// A drill path of a, b gives the root, the node at a and the node at a, b. A prefix that no longer
// resolves is skipped. The pointers last as long as tree_ is unchanged.
std::vector<const DiskTreeNode*> DiskState::breadcrumbs() const {
    std::vector<const DiskTreeNode*> crumbs;
    if (!tree_) return crumbs;
    crumbs.push_back(&*tree_);
    std::vector<std::string> prefix;
    for (const std::string& id : drillPath_) {
        prefix.push_back(id);
        if (const DiskTreeNode* node = tree_->node(prefix)) crumbs.push_back(node);
    }
    return crumbs;
}

// Focus and drilling are independent: a leaf with an item is only focused, a parent without one
// only opened. The id is appended to the current path, so node must be a child of currentNode().
void DiskState::open(const DiskTreeNode& node) {
    if (node.itemID) setFocusedID(node.itemID);
    if (!node.children.empty())
        mutateDrillPath([&](std::vector<std::string>& path) { path.push_back(node.id); });
}

bool DiskState::drillUp() {
    if (drillPath_.empty()) return false;
    mutateDrillPath([](std::vector<std::string>& path) { path.pop_back(); });
    return true;
}

// ---- scans and history ---------------------------------------------------------------

std::vector<std::string> DiskState::cwdsOf(const ProcessSnapshot& snapshot, bool ownOnly) const {
    std::vector<std::string> cwds;
    for (const auto& [pid, record] : snapshot.processes) {
        if (ownOnly && record.uid != setup_.uid) continue;
        if (record.cwd) cwds.push_back(*record.cwd);
    }
    return cwds;
}

void DiskState::saveCache() {
    // The job writes a copy of cache_ as it is now, so later edits on the GUI thread cannot reach
    // it halfway through.
    filePool_.start([store = store_, cache = cache_] {
        try {
            cache.save(store);
        } catch (const std::exception&) {
            // The values in memory stay; the next save tries again.
        }
    });
}

void DiskState::noteLiveFolders(const ProcessSnapshot& snapshot) {
    // Until the cached scan is read, a save would replace it.
    if (!cacheLoaded_ || shutDown_) return;
    const Timestamp now = setup_.now();
    // With the last note at 1000, a call at 1599 returns here and one at 1600 goes on.
    if (now - liveNotedAt_ < liveFolderInterval) return;
    setLiveNotedAt(now);
    const std::vector<std::string> cwds = cwdsOf(snapshot, true);
    mutateCache([&](DiskCache& cache) { cache.noteLive(cwds, now); });
    saveCache();
}

void DiskState::scan(DiskRules rules, ProcessSnapshot snapshot,
                     std::function<std::map<std::string, Timestamp>()> killedRepos) {
    // A request that comes during a scan is ignored, not queued.
    if (!ruleSet_ || scanning_ || shutDown_) return;
    // A fresh stop first: whoever hears `scanning` may stop this scan at once.
    scanStop_ = std::stop_source();
    setScanning(true);
    setProgress(std::nullopt);
    runScan(++scanGeneration_, std::move(rules), std::move(snapshot), std::move(killedRepos));
}

// Only asks. scanning_ stays true until runScan() has shown the result, so a new scan cannot start
// before that.
void DiskState::stopScan() { scanStop_.request_stop(); }

Task DiskState::runScan(std::uint64_t generation, DiskRules rules, ProcessSnapshot snapshot,
                        std::function<std::map<std::string, Timestamp>()> killedRepos) {
    // Collected now because the job below takes the snapshot away.
    const std::vector<std::string> cwds = cwdsOf(snapshot, false);
    const Timestamp startedAt = setup_.now();
    // Reports come from the scanner's threads; each applies only while its
    // scan is the one running. The pools are joined before this object goes.
    DiskScanner::ProgressReport progress = [this, generation](const DiskScanProgress& report) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, report] {
                if (generation == scanGeneration_ && scanning_) setProgress(report);
            },
            Qt::QueuedConnection);
    };
    // Rules, cache and stop token are captured by value, so the GUI thread may go on changing
    // cache_ during the scan, and the token stays tied to this scan's stop source.
    auto job = QtConcurrent::run(&workPool_, [this, rules = std::move(rules), snapshot = std::move(snapshot),
                                              killedRepos = std::move(killedRepos), cache = cache_,
                                              ruleSet = *ruleSet_, stop = scanStop_.get_token(), startedAt,
                                              progress]() mutable {
        LivenessInput liveness = setup_.liveness ? setup_.liveness->input(std::move(snapshot)).input
                                                 : LivenessInput(snapshot, std::nullopt, setup_.uid);
        // killedRepos is empty by default, and calling an empty function would throw.
        auto kills = killedRepos ? killedRepos() : std::map<std::string, Timestamp>{};
        const DiskScanner scanner = setup_.makeScanner ? setup_.makeScanner(std::move(ruleSet))
                                                       : DiskScanner::live(std::move(ruleSet));
        const DiskScanOptions options(setup_.homes.home, rules.normalized(), true, {},
                                      minimumProjectItemBytes, startedAt, std::move(kills));
        return scanner.scan(options, liveness, cache, progress, stop);
    });
    DiskScanResult result = co_await await(scope_, job);

    const Timestamp now = setup_.now();
    // Edited before the file job copies cache_, so the saved file includes this scan.
    mutateCache([&](DiskCache& cache) {
        cache.noteLive(cwds, now);
        cache.lastResult = result;
    });
    struct Finished {
        Built built;
        std::optional<std::string> warning;
    };
    // Cache, history and the tree in one file job, in order with the others.
    auto finish = QtConcurrent::run(&filePool_, [this, cache = cache_, result] {
        Finished finished;
        // Each step fails on its own: a failed save does not keep the scan out of the history, and
        // only a history failure is reported.
        try {
            cache.save(store_);
        } catch (const std::exception&) {
        }
        try {
            // A stopped scan is left out: the history keeps whole scans only.
            history_.append(result);
        } catch (const std::exception& error) {
            finished.warning = std::string(historyWarningPrefix) + error.what();
        }
        finished.built = build(result);
        return finished;
    });
    Finished finished = co_await await(scope_, finish);
    if (finished.warning) setHistoryWarning(finished.warning);
    show(std::move(result), std::move(finished.built.tree), std::move(finished.built.growth));
    // Cleared after show(), so whoever hears the scan end finds its result already on display.
    setScanning(false);
    setProgress(std::nullopt);
}

void DiskState::clearHistory() {
    // Emptied in memory first, so a later saveCache() cannot write the old values back.
    setCache(DiskCache{});
    filePool_.start([store = store_, history = history_, log = cleanupLog_] {
        // Runs on filePool_ behind the writes already queued, so those are cleared too. Each step
        // has its own try, so one failure does not hold up the rest.
        for (const auto& step : std::initializer_list<std::function<void()>>{
                 [&] { DiskCache{}.save(store); }, [&] { history.clear(); }, [&] { log.clear(); }}) {
            try {
                step();
            } catch (const std::exception&) {
            }
        }
    });
    show(std::nullopt);
}

// ---- stop ------------------------------------------------------------------------------

void DiskState::stop() {
    scanStop_.request_stop();
    // runner_ may be null, as when no cleanup has been started.
    if (runner_) runner_->stop();
}

void DiskState::shutdown() {
    if (shutDown_) return;
    // Set first, so that new scans, volume reads and live folder notes are refused. stop() comes
    // before the waits to keep them short, because they block the calling thread.
    shutDown_ = true;
    stop();
    workPool_.waitForDone();
    filePool_.waitForDone();
    scope_.stop();
}

} // namespace havlorn
