// Construction, start-up, observation, the toast, watch() and shutdown.
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/State/BigFilesState.h"
#include "Havlorn/State/BoundedRunner.h"
#include "Havlorn/State/DockerMonitor.h"
#include "Havlorn/State/PlanUsage.h"

#include <QMetaObject>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

#include <algorithm>
#include <bitset>

namespace havlorn {

namespace {

SystemMonitor::Options monitorOptions(const AppPaths& paths) {
    SystemMonitor::Options o;
    o.metricsURL = paths.appSupport / MetricStore::fileName;
    o.alertsURL = paths.appSupport / SystemAlerts::fileName;
    return o;
}

} // namespace

AppState::AppState(AppStateServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), killLog_(services_.paths.appSupport),
      settingsFile_(JSONStore(services_.paths.appSupport), [this] { return time().now(); }),
      rulesLoader_(JSONStore(services_.paths.appSupport), [this] { return time().now(); }),
      modelClient_(services_.localHTTP, services_.modelPorts),
      widgetFeed_(std::make_shared<WidgetFeedWriter>(services_.widgetFolder)) {
    qRegisterMetaType<StateField>("havlorn::StateField");
    killPool_.setMaxThreadCount(killBatch);
    probePool_.setMaxThreadCount(16);
    ioPool_.setMaxThreadCount(4);
    auto options = monitorOptions(services_.paths);
    options.beforeMetricsLoad = services_.beforeMetricsLoad;
    if (services_.monitorClock) options.clock = *services_.monitorClock;
    QPointer<AppState> self(this);
    options.poster = [self](const std::string& title, const std::string& body, const std::string& id) {
        if (self) self->notifications().postPlain(title, body, id);
    };
    monitor_ = std::make_unique<SystemMonitor>(std::move(services_.vitalsSources), *services_.preferences,
                                               std::move(options));
    keepAwake_ = std::make_unique<KeepAwakeController>(*services_.sleepAssertion);
    makeDiskState();
    makePlanUsage();
    dockerMonitor_ = std::make_unique<DockerMonitor>(*this);
    bigFiles_ = std::make_unique<BigFilesState>([] { return BigFileScanner(RealHomes::live()); }, time());
    lidRunner_ = std::make_shared<BoundedRunner>(services_.lidRunner, adminLaneLimit, stop_.get_token());
    lidHelper_ = std::make_shared<LidSleepHelper>(*lidRunner_, services_.lidOptions);
    startUp();
    makeAppsState();
}

AppState::~AppState() { shutdown(); }

void AppState::makePlanUsage() {
    planUsage_ = std::make_unique<PlanUsage>(
        *services_.preferences, services_.planTokens, time(),
        PlanUsage::Options{services_.planUsageBaseURL, services_.planUsageCAFile, services_.planUsageSend});
    QPointer<AppState> self(this);
    planUsage_->onAlert = [self](const std::string& title, const std::string& body, const std::string& id) {
        if (self) self->notifications().postPlanUsage(title, body, id);
    };
}

void AppState::announce(StateField field) { Q_EMIT changed(field); }

ProtectionContext AppState::protectionContext() const {
    ProtectionContext c;
    c.currentUID = services_.uid;
    c.ownPID = static_cast<std::int32_t>(::getpid());
    c.ownPrograms = services_.ownPrograms;
    c.frontmostAppPID = lastFrontmostPID();
    return c;
}

// ---- start-up ----------------------------------------------------------------

void AppState::startUp() {
    const Timestamp now = time().now();
    auto reading = settingsFile_.read();
    setSettings(std::move(reading.settings));
    if (reading.unreadable()) setSettingsUnreadable(reading.problem);
    rulesLoader_.load();
    applyRules();
    // Not kept: the dry run stays on until a start can note it.
    if (!ownWrites_->attempt(SettingsFile::firstRunFileName,
                             [&] { firstRunDate_ = settingsFile_.noteFirstRun(); }))
        firstRunDate_ = settingsFile_.firstRunDate();
    showOwnWrites();
    setThermal(services_.readThermal ? services_.readThermal() : std::nullopt);
    setPower(services_.readPower ? services_.readPower() : PowerState{});
    setHasBattery(services_.powerSource && services_.powerSource->hasInternalBattery());
    readLaunchAtLogin();
    setScheduler(ReaperScheduler(now));

    // The kill log is trimmed and summed on the sampler: a home on NFS must
    // not hold the window.
    startTotals();

    QPointer<AppState> self(this);
    connect(&desktop(), &DesktopProbe::frontmostChanged, this, [this] { frontmostApplicationChanged(); });
    frontmostApplicationChanged();
    notifications().onAction = [self](Action action, std::optional<HogTarget> target) {
        if (self) self->handleNotificationAction(action, std::move(target));
    };
    notifications().onAgentAction = [self](Action action, const AgentTarget& target) {
        if (self) self->handleAgentNotificationAction(action, target);
    };
    startLidSleep();
    refreshHookedAgents();
    startEventLoop();
    if (planUsage_->enabled()) planUsage_->startTimer();
    loop_ = runRefreshLoop();
    probeLoop_ = runProbeLoop();
    powerLoop_ = runPowerLoop();
    trimLoop_ = runTrimLoop();
}

Task AppState::startTotals() {
    const FreedTotals totals = co_await await(scope_, sampler().freedTotals(time().now(), true));
    applyTotals(totals);
}

Task AppState::reloadFreedTotals() {
    const FreedTotals totals = co_await await(scope_, sampler().freedTotals(time().now(), false));
    applyTotals(totals);
}

void AppState::applyTotals(const FreedTotals& totals) {
    setFreedThisWeek(totals.bytes);
    setFreedProcessesThisWeek(totals.processes);
    setKillLogStamp(totals.stamp);
    setKillLogProblem(totals.logProblem.empty() ? std::nullopt
                                                : std::optional<std::string>(totals.logProblem));
}

void AppState::frontmostApplicationChanged() {
    // Never our own windows: the last other application stays.
    const auto pid = desktop().frontmostPID();
    if (pid && *pid != static_cast<std::int32_t>(::getpid())) setLastFrontmostPID(pid);
}

// ---- observation -------------------------------------------------------------

void AppState::setPopoverOpen(bool open) {
    const bool previous = popoverOpen_;
    popoverOpen_ = open;
    if (previous != open) announce(StateField::popoverOpen);
    if (!open) {
        closeRowDetail();
        return;
    }
    if (previous) return;
    refresh();
    if (time().now() - lastProbe() >= probeAgeOpen) probePorts();
}

void AppState::showToast(std::string message, bool isError) {
    setToast(Toast{std::move(message), isError});
    clearToastLater(++toastGeneration_);
}

Task AppState::clearToastLater(std::uint64_t generation) {
    co_await await(scope_, time().sleep(toastSeconds));
    // A newer toast restarted the time.
    if (generation == toastGeneration_) setToast(std::nullopt);
}

void AppState::closeRowDetail() {
    ++detailGeneration_;
    setExpandedRowID(std::nullopt);
    setRowUsage(std::nullopt);
}

// ---- shutdown ------------------------------------------------------------------

void AppState::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // Loops and timers: every await of the scope ends below; the stop token
    // ends what lanes and commands run now.
    // The cleanup run and the scan first, so no step acts on a liveness
    // answer cut short by the stop token.
    disk_->stop();
    // A scan or Trash run stops at its flag and is joined here.
    bigFiles_->shutdown();
    // Their lanes are never waited for: a keyring prompt or a request ends on its own.
    planUsage_->shutdown();
    dockerMonitor_->shutdown();
    stop_.request_stop();
    // Its size pass and a run's quit wait end on the stop token; then its pool joins.
    apps_->shutdown();
    // Kills in flight end and write their log lines; then the short-work pools.
    killPool_.waitForDone();
    probePool_.waitForDone();
    ioPool_.waitForDone();
    keepAwakeQuit();
    monitor_->shutdown();
    // Its jobs may still ask the sampler for a snapshot.
    disk_->shutdown();
    // Last: the other pools' liveness checks may wait on the sampler.
    sampler().shutdown();
    scope_.stop();
    notifications().onAction = nullptr;
    notifications().onAgentAction = nullptr;
}

// ---- watch -------------------------------------------------------------------

namespace {

// One subscription: a bit per field, one queued call per turn.
class Watcher final : public QObject {
  public:
    Watcher(QObject* context, std::function<void()> fn) : QObject(context), fn_(std::move(fn)) {}
    std::bitset<256> fields;
    void note(StateField field) {
        if (!fields.test(static_cast<std::size_t>(field)) || pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pending_ = false;
                fn_();
            },
            Qt::QueuedConnection);
    }

  private:
    std::function<void()> fn_;
    bool pending_ = false;
};

} // namespace

void watch(AppState& state, std::initializer_list<StateField> fields, QObject* context,
           std::function<void()> fn) {
    auto* watcher = new Watcher(context, std::move(fn));
    for (const auto f : fields)
        watcher->fields.set(static_cast<std::size_t>(f));
    QObject::connect(&state, &AppState::changed, watcher, [watcher](StateField f) { watcher->note(f); });
}

} // namespace havlorn
