// The app uninstaller's one model, owned by AppState for the whole run: the
// installed apps with their sizes, last use and icon names, the app on
// display with its leftovers and running instances, the orphaned files, and
// the plan, run, results and put backs of an uninstall or orphan removal.
// Fields come from AppsStateFields.inc; every announced change is
// changed(AppsField). A change of selectedPath starts that app's leftover load.
// Slow work never runs on the GUI thread: the listing, the size pass (one
// app at a time, in listing order), leftover loads, the orphan scan,
// planning and runs go to appsPool (4 threads); results come back through
// Task awaits. stop() ends the size pass and a run's waits; shutdown()
// then joins the pool and drops later results.
// Thread-safety: a QObject of the GUI thread; the pool only computes.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/State/Task.h"
#include "Havlorn/State/Timekeeper.h"

#include "HavlornCore/apps/AppLeftover.h"
#include "HavlornCore/apps/AppReaders.h"
#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/apps/InstalledApp.h"
#include "HavlornCore/apps/OrphanFinder.h"
#include "HavlornCore/apps/UninstallPlan.h"
#include "HavlornCore/apps/UninstallRunner.h"
#include "HavlornCore/cleanup/CleanupLog.h"
#include "HavlornLogic/foundation/Time.h"
#endif

#include <QElapsedTimer>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class ProcFsProcessTable;

// Order of the apps list.
enum class AppsSort { size, name, lastOpened };
inline constexpr std::array<AppsSort, 3> allAppsSorts = {AppsSort::size, AppsSort::name,
                                                         AppsSort::lastOpened};
// "Size", "Name", "Last Opened".
std::string_view toString(AppsSort sort);
// Exact and case-sensitive.
std::optional<AppsSort> appsSortFromString(std::string_view text);

using AppsSizeMap = std::map<std::string, std::uint64_t>;
using AppsLastUsedMap = std::map<std::string, AppLastUsed>;
using AppsRunningMap = std::map<std::string, std::vector<RunningAppInfo>>;
using AppsResultMap = std::map<std::string, UninstallRunner::Result>;
using AppsNoteMap = std::map<std::string, std::string>;

enum class AppsField {
#define HV_APPS_FIELD(name, Name, type, init) name,
#define HV_APPS_TRACKER HV_APPS_FIELD
#include "Havlorn/State/AppsStateFields.inc"
#undef HV_APPS_FIELD
#undef HV_APPS_TRACKER
};

std::string_view toString(AppsField field);

class AppsStateData {
  public:
    virtual ~AppsStateData() = default;

#define HV_APPS_COMMON(name, Name, type)                                                                     \
    const type& name() const { return name##_; }                                                             \
    template <typename F> void mutate##Name(F&& edit) {                                                      \
        edit(name##_);                                                                                       \
        announce(AppsField::name);                                                                           \
    }
#define HV_APPS_FIELD(name, Name, type, init)                                                                \
    HV_APPS_COMMON(name, Name, type)                                                                         \
    void set##Name(type value) { assign(AppsField::name, name##_, std::move(value)); }
#define HV_APPS_TRACKER(name, Name, type, init)                                                              \
    HV_APPS_COMMON(name, Name, type)                                                                         \
    void set##Name(type value) {                                                                             \
        name##_ = std::move(value);                                                                          \
        announce(AppsField::name);                                                                           \
    }
#include "Havlorn/State/AppsStateFields.inc"
#undef HV_APPS_FIELD
#undef HV_APPS_TRACKER
#undef HV_APPS_COMMON

  protected:
    virtual void announce(AppsField field) = 0;

    template <typename T> void assign(AppsField field, T& slot, T value) {
        const bool changed = !(slot == value);
        slot = std::move(value);
        if (changed) announce(field);
    }

#define HV_APPS_FIELD(name, Name, type, init) type name##_ = init;
#define HV_APPS_TRACKER HV_APPS_FIELD
#include "Havlorn/State/AppsStateFields.inc"
#undef HV_APPS_FIELD
#undef HV_APPS_TRACKER
};

class AppsState : public QObject, public AppsStateData {
    Q_OBJECT

  public:
    static constexpr int poolThreads = 4;
    static constexpr double quitTimeout = UninstallRunner::defaultQuitTimeout;
    static constexpr double pollInterval = UninstallRunner::defaultPollInterval;
    // Between the runner's return and its results being stored.
    static constexpr int settleMilliseconds = 100;
    // The size pass announces its sizes at most this often; a new listing
    // waits up to this long to be announced with its first sizes.
    static constexpr int sizeBatchMilliseconds = 100;
    static constexpr const char* pickAnApp = "Pick an app first.";
    static constexpr const char* tickFilesFirst = "Tick the files to move first.";
    static constexpr const char* putBackText = "Put back";

    struct Services {
        AppsEnvironment environment;
        CleanupLog log{std::filesystem::path()};
        // Lists and quits running apps; called from the pool, any thread.
        std::shared_ptr<RunningAppChecking> runningApps;
        // Made anew for each listing pass (the usage file is read when made).
        std::function<std::shared_ptr<AppUsageReading>(const AppsEnvironment&)> makeUsage;
        // Made anew for each orphan scan.
        std::function<std::shared_ptr<BundleIDResolving>(const AppsEnvironment&)> makeResolver;
        // The runner's Trash; default UninstallRunner::systemTrash.
        std::function<UninstallRunner::TrashMover(const AppsEnvironment&)> makeTrash;
        // Rebuilds the environment for new protected paths; default
        // AppsEnvironment::live.
        std::function<AppsEnvironment(std::vector<std::string>)> makeEnvironment;
        std::function<Timestamp()> now = [] { return Timestamp::now(); };
        // The pause between a run's end and its results being stored; none
        // for a Qt timer.
        std::function<QFuture<void>(double seconds)> sleep;
        // One app's size; default AppLister::size.
        std::function<std::uint64_t(const InstalledApp&)> measure;
        // Quitting Havlorn: ends the size pass and a run's quit wait.
        std::stop_token stop;
        double quitTimeout = AppsState::quitTimeout;
        double pollInterval = AppsState::pollInterval;
    };

    // The live services over the given environment, reading processes
    // through `table` (none: a table of their own).
    static Services liveServices(AppsEnvironment environment, CleanupLog log, std::stop_token stop,
                                 std::shared_ptr<const ProcFsProcessTable> table = nullptr);
    // What a listing pass and a leftover load bring back.
    struct Listed;
    struct Loaded;

    explicit AppsState(Services services, QObject* parent = nullptr);
    ~AppsState() override;

    TaskScope& taskScope() { return scope_; }
    QThreadPool& appsPool() { return pool_; }
    const Services& services() const { return services_; }
    const CleanupLog& log() const { return services_.log; }

    // ---- protected paths
    // Rebuilds the environment only when the list differs (order counts).
    void updateProtectedPaths(const std::vector<std::string>& paths);

    // ---- listing
    // Starts a listing pass unless one runs.
    void reload();
    // Filtered by name or app ID (case-blind, trimmed), ordered by sort().
    std::vector<InstalledApp> apps(const std::string& query) const;
    // The same as indices into listing()->apps.
    std::vector<std::size_t> order(const std::string& query) const;
    // Grows with each new listing: indices into an older one are stale.
    std::uint64_t listingGeneration() const { return listingGeneration_; }
    std::optional<InstalledApp> app(const std::optional<std::string>& path) const;
    // The app's Icon= (a theme name or an absolute file); none for the
    // generic symbol.
    std::optional<std::string> icon(const InstalledApp& app) const;
    // The measured size of a listed app, found by its place in the listing
    // when it is one of listing()->apps, else by its path.
    std::optional<std::uint64_t> sizeOf(const InstalledApp& app) const;
    // sizeOf for each app of the listing, in its order.
    const std::vector<std::optional<std::uint64_t>>& listedSizes() const;
    std::uint64_t totalBytes() const;
    // Starts the orphan scan unless one ran or runs (lists first when needed).
    void loadOrphans();

    // ---- selection and ticks
    void toggleApp(const InstalledApp& app);
    void toggleLeftover(const AppLeftover& leftover);
    void toggleOrphan(const AppLeftover& file);
    void toggleOrphanGroup(const std::vector<AppLeftover>& files);
    std::vector<AppLeftover> tickedOrphanFiles() const;

    // ---- plans
    // fromTicks: the ticked apps when any are ticked, else the selected app.
    void planUninstall(bool fromTicks);
    void planOrphanRemoval();
    // Whether the running-app lookup of the shown plan has arrived.
    bool planLookedUp() const;
    // A running app of the plan can be asked to quit.
    bool planCanQuit() const;
    // The plan's running apps that cannot be asked, by name, in plan order.
    std::vector<std::string> planRunningNames(bool askable) const;

    // ---- run and results
    void run(bool quitFirst);
    std::optional<std::string> summary() const;
    std::optional<std::string> trashLocation(const UninstallTarget& target) const;
    // Every moved target's place in the Trash, in plan order (one reveal call).
    std::vector<std::string> trashLocations() const;
    void putBack(const UninstallTarget& target);
    void putBackAll();
    void dismissPlan();
    // A file of an uninstall or an orphan removal was put back another way
    // (Storage's history; `ruleID` is its log line's): what is listed is read
    // again, when anything was.
    void putBackElsewhere(std::string_view ruleID);

    // Ends the size pass and a run's quit wait (the stop token does the same).
    void stop();
    // stop(), then joins the pool. Later results are dropped. Idempotent.
    void shutdown();

  Q_SIGNALS:
    void changed(havlorn::AppsField field);

  protected:
    void announce(AppsField field) override;

  private:
    struct SizeSlot;
    // One app of a plan: ready when it is the shown app with its report.
    struct PlanSlot {
        InstalledApp app;
        std::optional<std::uint64_t> appBytes;
        std::optional<UninstallSelection> ready;
    };

    // Pool jobs are made outside the coroutines, which only await them.
    QFuture<Listed> startListing();
    QFuture<void> startSizes(std::shared_ptr<const std::vector<InstalledApp>> apps,
                             std::vector<std::size_t> pending);
    QFuture<std::vector<OrphanGroup>> startOrphanScan();
    QFuture<Loaded> startLeftoverLoad(const InstalledApp& app);
    QFuture<std::optional<UninstallPlan>> startPlanning(std::vector<PlanSlot> slots, bool orphanFiles);
    QFuture<AppsRunningMap> startLookup(const UninstallPlan& plan);
    QFuture<AppsResultMap> startRun(UninstallPlan plan, bool quitFirst);
    Task runListing();
    // Shows the held listing, if any: its fields, ticks and selection.
    void showListing();
    // Measures the apps without a size, one at a time in the given order.
    void measureSizes(std::shared_ptr<const std::vector<InstalledApp>> apps);
    Task runSizes(std::uint64_t generation, std::shared_ptr<const std::vector<InstalledApp>> apps,
                  std::vector<std::size_t> pending);
    void sizesArrived();
    void applySizes();
    Task runOrphanScan();
    void selectionDidChange();
    Task runLeftoverLoad(std::uint64_t generation, InstalledApp app);
    Task runPlanning(std::vector<PlanSlot> slots, bool orphanFiles);
    void presentPlan(UninstallPlan plan);
    Task lookUpRunning(UninstallPlan plan);
    std::shared_ptr<UninstallRunner> makeRunner() const;
    Task runPlan(UninstallPlan plan, bool quitFirst);
    // The wait between a run's end and its results being stored.
    QFuture<void> settlePause();

    Services services_;
    // Fired by stop() or by the owner's stop token.
    std::stop_source stop_;
    std::optional<std::stop_callback<std::function<void()>>> stopLink_;
    std::shared_ptr<SizeSlot> sizeSlot_;
    std::shared_ptr<std::atomic<bool>> sizeCancel_;
    QTimer sizeBatch_;
    QElapsedTimer lastSizes_;
    // A listing that waits for its first sizes.
    std::unique_ptr<Listed> heldListing_;
    std::uint64_t listingGeneration_ = 0;
    std::uint64_t sizeGeneration_ = 0;
    std::uint64_t loadGeneration_ = 0;
    // Per app of the listing, in its order: the keys its sorts compare,
    // made on the pool with the listing.
    struct AppKeys {
        std::string lowerName;
        std::string lowerID;
        // Places in the listing's NFC and collation orders: a sort compares
        // these, not the strings.
        std::uint32_t nfcRank = 0;
        std::uint32_t collationRank = 0;
    };
    std::vector<AppKeys> keys_;
    // The listing's sizes by index and their total, brought up to date on
    // first use after the listing or the sizes changed: each batch of sizes
    // is read by both views and their headers, and a lookup by path in the
    // size map cost more than the rest of their rebuild.
    struct SizeIndex {
        std::uint64_t listing = ~std::uint64_t{0};
        std::uint64_t sizes = ~std::uint64_t{0};
        std::vector<std::optional<std::uint64_t>> bytes;
        std::uint64_t total = 0;
        // The listing's indices in path order, to walk beside the size map;
        // made on the pool with the listing.
        std::vector<std::size_t> byPath;
        std::uint64_t byPathListing = ~std::uint64_t{0};
    };
    mutable SizeIndex sizeIndex_;
    std::uint64_t sizesVersion_ = 0;
    // The listing generation the keys were made for.
    std::uint64_t keysListing_ = 0;
    QThreadPool pool_;
    TaskScope scope_;
    // Times the pause after a run when the services bring no sleep.
    QtTimekeeper pauses_;
    bool shutDown_ = false;
};

} // namespace havlorn

Q_DECLARE_METATYPE(havlorn::AppsField)
