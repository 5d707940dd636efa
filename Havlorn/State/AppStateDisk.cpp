// Storage operations: the inputs only the application state has (the disk
// settings, the kill log, the ghosts, the sampler's snapshots) gathered and
// handed to the storage state and the cleanup engine. Plans, dry runs and
// the terminal hand-over run on the storage state's work pool.
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/BoundedRunner.h"
#include "Havlorn/State/SystemMonitor.h"

#include "HavlornCore/cleanup/CleanupDryRun.h"
#include "HavlornCore/cleanup/CleanupPlanner.h"
#include "HavlornCore/cleanup/CleanupScript.h"
#include "HavlornCore/disk/DiskGrouping.h"
#include "HavlornCore/disk/ToolLocator.h"
#include "HavlornCore/system/SystemCommandRunner.h"

#include <QtConcurrent/QtConcurrentRun>

namespace havlorn {

namespace {

// Lookups and previews carry their own limits; this one only bounds a
// command that has none.
constexpr double commandLimit = 600;

RealHomes homesFor(const AppPaths& paths) {
    RealHomes homes;
    try {
        homes = RealHomes::live();
    } catch (const std::exception&) {
    }
    homes.home = RealHomes::realPath(paths.home);
    return homes;
}

} // namespace

void AppState::makeDiskState() {
    QPointer<AppState> self(this);
    liveness_ = std::make_shared<LivenessProvider>(
        this,
        [self]() -> QFuture<ProcessSnapshot> {
            if (!self || self->isShutDown()) return {};
            return self->sampler().freshSnapshot();
        },
        services_.ownPrograms, services_.uid, stop_.get_token(), services_.processTable);
    DiskState::Setup setup;
    setup.appSupport = services_.paths.appSupport;
    setup.executable = services_.paths.executable;
    setup.homes = homesFor(services_.paths);
    setup.uid = services_.uid;
    setup.now = [this] { return time().now(); };
    setup.liveness = liveness_;
    setup.readVolume = services_.diskVolume;
    disk_ = std::make_unique<DiskState>(std::move(setup));
    // The monitor reads the start-up volume; the storage figures are of the
    // home folder's, which a separate /home makes another file system.
    connect(monitor_.get(), &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::disk) disk_->readVolumeAgain();
    });
}

Task AppState::scanDisk() {
    if (disk().scanning()) co_return;
    DiskRules rules = settings().disk;
    ProcessSnapshot snapshot = co_await await(scope_, sampler().freshSnapshot());
    // The kill log is read on the scan's own thread.
    disk().scan(std::move(rules), std::move(snapshot),
                [log = killLog_, home = disk().setup().homes.home] { return log.lastKills(home); });
}

std::optional<std::string> AppState::diskMenuBarFigure() const {
    const std::uint64_t safe = disk().result() ? safeTotal(*disk().result()) : 0;
    return DiskMenuBarFigure::text(safe, settings().disk, static_cast<std::int64_t>(ghosts().size()));
}

void AppState::cleanupPlan(std::function<void(CleanupPlan)> completion) {
    DiskState& d = disk();
    if (d.ticked().empty() || !d.ruleSet() || d.planning()) return;
    d.setPlanning(true);
    makeCleanupPlan(d.tickedItems(), settings().disk.protectedPaths, std::move(completion));
}

Task AppState::makeCleanupPlan(std::vector<DiskItem> items, std::vector<std::string> protectedPaths,
                               std::function<void(CleanupPlan)> completion) {
    DiskState& d = disk();
    auto job = QtConcurrent::run(
        &d.workPool(),
        [liveness = liveness_, items = std::move(items), protectedPaths = std::move(protectedPaths),
         ruleSet = *d.ruleSet(), homes = d.setup().homes, now = time().now(),
         stop = stop_.get_token()]() -> std::optional<CleanupPlan> {
            auto fresh = liveness->fresh();
            if (!fresh) return std::nullopt;
            // A new locator per plan: its answers live only as long as the plan.
            BoundedRunner runner(std::make_shared<SystemCommandRunner>(), commandLimit, stop);
            ToolLocator locator(runner);
            const CleanupPlanner planner = CleanupPlanner::forHomes(homes, protectedPaths, ruleSet, &locator);
            return planner.make(items, fresh->input, &fresh->snapshot, now);
        });
    std::optional<CleanupPlan> plan = co_await await(scope_, job);
    if (!plan) {
        d.setPlanning(false);
        co_return;
    }
    completion(std::move(*plan));
}

void AppState::reviewCleanup() {
    if (disk().plan()) return;
    cleanupPlan([this](CleanupPlan plan) { disk().showPlan(std::move(plan)); });
}

void AppState::copyCleanupScript() {
    // A new plan would replace the one being run, whose lines could then no
    // longer be put back.
    if (disk().running()) return;
    cleanupPlan([this](CleanupPlan plan) {
        if (disk().running()) return;
        disk().showPlan(plan);
        copyPlanScript(plan);
    });
}

void AppState::copyPlanScript(const CleanupPlan& plan) {
    if (shell_) shell_->clipboard(CleanupScript::render(plan, time().now()));
    disk().setSheetMessage(scriptCopied);
}

void AppState::cleanUpInApp(const CleanupPlan& plan) {
    disk().setProtectedPaths(settings().disk.protectedPaths);
    disk().startRun(plan, [liveness = liveness_]() -> LivenessInput {
        if (auto fresh = liveness->fresh()) return std::move(fresh->input);
        // Only at quit, when the runner has been stopped: nothing is known.
        return LivenessInput({}, std::nullopt);
    });
}

void AppState::dryRunCleanup() {
    if (!disk().plan() || !disk().ruleSet()) return;
    runDryRun(*disk().plan(), settings().disk.protectedPaths);
}

Task AppState::runDryRun(CleanupPlan plan, std::vector<std::string> protectedPaths) {
    DiskState& d = disk();
    const std::string planID = plan.id;
    auto job = QtConcurrent::run(
        &d.workPool(),
        [liveness = liveness_, plan = std::move(plan), protectedPaths = std::move(protectedPaths),
         ruleSet = *d.ruleSet(), homes = d.setup().homes, now = time().now(),
         stop = stop_.get_token()]() -> std::optional<std::vector<CleanupDryRun::Line>> {
            auto fresh = liveness->fresh();
            if (!fresh) return std::nullopt;
            RealHomes planHomes = homes;
            planHomes.home = plan.home;
            BoundedRunner runner(std::make_shared<SystemCommandRunner>(), commandLimit, stop);
            return CleanupDryRun::run(plan, DiskProtectedList::forHomes(planHomes, protectedPaths), ruleSet,
                                      fresh->input, &runner, now);
        });
    std::optional<std::vector<CleanupDryRun::Line>> lines = co_await await(scope_, job);
    // A plan replaced meanwhile keeps its own (empty) dry run.
    if (lines && d.plan() && d.plan()->id == planID) d.setDryRun(std::move(lines));
}

} // namespace havlorn
