// The loops, the refresh pass and the notification actions.
#include "Havlorn/State/AppState.h"

#include "HavlornCore/process/EnergyEstimate.h"
#include "HavlornCore/system/MallocArenas.h"

#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace havlorn {

namespace {
// Bounds for the sampling interval setting, in seconds. A finite value outside them moves to the
// nearer bound, while a value that is not finite takes the default.
constexpr double kMinimumInterval = 2;
constexpr double kMaximumInterval = 300;
constexpr double kDefaultInterval = 10;
} // namespace

double AppState::usableSamplingInterval(double seconds) {
    // 0 would loop back to back; NaN has no integer count of nanoseconds.
    if (!std::isfinite(seconds)) return kDefaultInterval;
    // A setting of 0.5 becomes 2 and one of 900 becomes 300. Infinity never gets here, so it gives
    // 10 and not the upper bound.
    return std::clamp(seconds, kMinimumInterval, kMaximumInterval);
}

// The open popover replaces the user's interval with openPeriod, which does not pass through the
// clamp. runRefreshLoop asks again after each pass, so a popover opened during a sleep changes the
// period from the next sleep on.
double AppState::refreshPeriod() const {
    return popoverOpen() ? openPeriod : usableSamplingInterval(settings().samplingInterval);
}

std::string AppState::energyLabel() const { return std::string(EnergyLabel::title(hasBattery())); }

WatchdogOptions AppState::watchdogInputs() const {
    WatchdogOptions o;
    o.diskWrites = settings().diskWrites;
    // The sampler reads the home volume's free space itself.
    o.storms = settings().storms;
    // The percentage is handed over when its switch is on. Otherwise the field keeps the value
    // WatchdogOptions starts with.
    if (settings().reaper.runawayCPU) o.runawayCPUPercent = settings().reaper.runawayCPUPercent;
    return o;
}

// ---- loops -----------------------------------------------------------------------

Task AppState::runRefreshLoop() {
    // The first pass starts without waiting. The period is the gap between the end of one pass and
    // the start of the next: with a 10 second interval and passes of 3 seconds, passes start 13
    // seconds apart.
    for (;;) {
        co_await refresh();
        // Chosen after the pass, so a long pass delays the next one.
        co_await await(scope_, time().sleep(refreshPeriod()));
    }
}

Task AppState::runProbeLoop() {
    co_await await(scope_, time().sleep(probeFirstDelay));
    for (;;) {
        // The limit is picked again on each check, so opening the popover takes effect at the next
        // check and not after the longer age has run out. Age counts from lastProbe(), so a probe
        // falls due at the first check at or past the limit, up to one probeCheckPeriod after it.
        const double limit = popoverOpen() ? probeAgeOpen : probeAgeClosed;
        if (time().now() - lastProbe() >= limit) co_await probePorts();
        co_await await(scope_, time().sleep(probeCheckPeriod));
    }
}

// Process churn frees much of what each pass allocated; without this the
// freed pages stay resident long after the churn ends.
Task AppState::runTrimLoop() {
    for (;;) {
        co_await await(scope_, time().sleep(trimPeriod));
        releaseFreedMemory();
    }
}

Task AppState::runPowerLoop() {
    // Carries one round's readings from the worker back to the GUI thread, so the worker writes to
    // its own object and the state changes after the await.
    struct Readings {
        bool battery = false;
        PowerState power;
        std::optional<ThermalLevel> thermal;
    };
    for (;;) {
        co_await await(scope_, time().sleep(powerPollPeriod));
        // Read off the GUI thread: /sys can be slow on some machines.
        const PowerSourceProviding* source = services_.powerSource.get();
        // The two readers are copied for the worker, but source is a plain pointer into services_.
        // The power source must therefore stay in place until the job has ended.
        auto readPower = services_.readPower;
        auto readThermal = services_.readThermal;
        // Made before the await: a lambda inside a co_await expression is
        // destroyed twice by g++ 12.
        auto reading = QtConcurrent::run(&ioPool_, [source, readPower, readThermal] {
            // A missing source or reader leaves the default in its field: no battery, a default
            // PowerState, no thermal level.
            Readings out;
            out.battery = source && source->hasInternalBattery();
            if (readPower) out.power = readPower();
            if (readThermal) out.thermal = readThermal();
            return out;
        });
        const Readings r = co_await await(scope_, std::move(reading));
        // Both comparisons must come before the setters. Afterwards the state would equal the
        // reading and no change would show.
        const bool powerChanged = r.battery != hasBattery() || !(r.power == power());
        const bool thermalChanged = r.thermal != thermal();
        setHasBattery(r.battery);
        setPower(r.power);
        setThermal(r.thermal);
        // Runs after the setters so that the keep-awake decision is made with the new battery and
        // power values in place.
        if (powerChanged) updateKeepAwake();
        if (thermalChanged) thermalStateChanged();
    }
}

// ---- the refresh pass ------------------------------------------------------------

void AppState::applyRules() {
    // Copies what the loader now holds into the state: the rules, the stamp of their file, and
    // whether that file could not be read. A notice is taken from the loader and shown as a toast.
    setRules(rulesLoader_.rules());
    setRulesModified(FileStamp::of(rulesLoader_.filePath()));
    setRulesUnreadable(rulesLoader_.fileState() == ProtectedRulesLoader::FileState::unreadable);
    if (const auto notice = rulesLoader_.takeNotice()) showToast(*notice, true);
}

// applyRules() runs even when nothing was reloaded, so an unreadable file or a waiting notice
// still reaches the state. The result tells whether the loader reloaded; refresh() does not use
// it.
bool AppState::reloadRulesIfChanged() {
    // The whole stamp (device, inode, size, time): another program's edit in
    // the same second still shows.
    const bool changed = rulesLoader_.reloadIfChanged();
    applyRules();
    return changed;
}

// One pass: reload the rules, sample, publish, reap, alert, then update sessions. The rules come
// first because the request carries them to the sampler, and the session update comes after the
// other uses of the sample because it moves the sample away.
Task AppState::refresh() {
    reloadRulesIfChanged();
    // Queued before the tick on the sampler's one thread.
    sampler().setMayReadProtectedFolders(settings().folderAccessExplained);
    SampleRequest request;
    request.protectedList = rules().list();
    request.context = protectionContext();
    request.ghostMinimumAge = settings().ghostMinimumAge;
    request.hogRules = settings().hogs;
    request.energyLabel = energyLabel();
    request.options = watchdogInputs();
    request.muted =
        MutedApps::of(monitor().usage().apps,
                      preferences().stringList("alerts.muted").value_or(std::vector<std::string>{}));
    auto ticked = sampler().sample(std::move(request));
    // A busy machine's sample is large: moved, not copied.
    Sample sample = co_await awaitTaking(scope_, std::move(ticked));

    // Publishing comes before the scheduler is asked for due reaps, because publish() tells the
    // scheduler which sessions ended in this pass.
    publish(sample);
    // Due reaps, one after another.
    std::vector<ReapTrigger> due;
    // The triggers are copied out first, so the reaps are awaited outside the scheduler's mutation
    // callback.
    mutateScheduler([&](ReaperScheduler& s) { due = s.due(time().now(), settings().reaper); });
    for (const auto& trigger : due)
        co_await runReaper(trigger);
    co_await raiseToolAlerts(sample);
    updateSessions(std::move(sample));
    answerMCPInbox();
    writeWidgetSnapshot();
}

// Compares the current notes with those last shown and leaves the state alone when they match, so
// a pass without new notes does not set the same problem again.
void AppState::showOwnWrites() {
    auto now = ownWrites_->now();
    if (now.notes == ownWritesShown_) return;
    ownWritesShown_ = now.notes;
    setFilesUnwritable(std::move(now.problem));
}

void AppState::publish(const Sample& sample) {
    setServers(sample.servers);
    // Docker is asked while the popover is open and at least dockerPeriod has passed. The time is
    // recorded before the refresh starts, so passes that follow within the period do not start
    // another one.
    if (popoverOpen() && time().now() - dockerChecked() >= dockerPeriod) {
        setDockerChecked(time().now());
        refreshDocker();
    }
    setGhosts(sample.ghosts);
    setSessions(sample.sessions);
    setProtectedGhosts(sample.protectedGhosts);
    setSignaturesLoaded(sample.signaturesLoaded);
    setLastCheck(sample.snapshot.takenAt);
    setHomeFreeBytes(sample.homeFreeBytes);

    // Totals come from ghosts(), so setGhosts() must already have run; otherwise the monitor and
    // the history would get the previous pass's numbers.
    const auto totals = GhostTotals::of(ghosts());
    LeftBehind left;
    left.count = static_cast<decltype(left.count)>(totals.count);
    left.bytes = totals.bytes;
    monitor().setLeftBehind(left);
    // Started when it has no timer yet, so later passes leave a running monitor at its present
    // interval.
    if (!monitor().timer()) monitor().start(monitorIdleInterval);
    // The monitor gets a reduced form of each server: a missing pid becomes 0, and of several
    // ports the first is passed on. A server on 3000 and 3001 is listed with 3000, one without
    // ports with none.
    std::vector<ServerEntry> entries;
    entries.reserve(servers().size());
    for (const auto& s : servers())
        entries.push_back({s.pid.value_or(0), s.name,
                           s.ports.empty() ? std::nullopt : std::optional<std::uint16_t>(s.ports.front()),
                           s.footprint});
    monitor().setServers(std::move(entries));

    setProjects(sample.projects);
    setTopMemory(sample.topMemory);
    disk().noteLiveFolders(sample.snapshot);
    // Adds one point per pass to each of the three series, so the spacing in time follows
    // refreshPeriod() and is denser while the popover is open.
    mutateHistory([&](LiveHistory& h) {
        LiveHistory::append(h.ghostBytes, static_cast<double>(left.bytes));
        LiveHistory::append(h.servers, static_cast<double>(servers().size()));
        LiveHistory::append(h.sessions, static_cast<double>(sessions().size()));
    });
    applyTotals(sample.freed);
    // This pass's write results are noted before showOwnWrites() looks, so a failed write appears
    // now and not one pass later.
    for (const auto& write : sample.writes)
        ownWrites_->note(write.file, write.error);
    showOwnWrites();
    for (const auto& hog : sample.hogAlerts)
        notifications().postHogAlert(hog.alert, hog.detail, hog.chips);
    // The end is dated by when the snapshot was taken, not by when this code runs.
    if (!sample.endedSessions.empty())
        mutateScheduler([&](ReaperScheduler& s) {
            for (const auto& root : sample.endedSessions)
                s.sessionEnded(root, sample.snapshot.takenAt);
        });
}

// ---- notification actions --------------------------------------------------------

void AppState::openSettingsPane(const std::string& pane) {
    // Recorded before the shell is checked, so the requested tab is kept even while there is no
    // shell to open a window.
    setRequestedSettingsTab(pane);
    if (!shell_) return;
    // The popover holds the grab: it closes before the window opens.
    shell_->dismissPopover();
    shell_->openSettings(pane);
}

// The actions on a process do nothing without a target. The settings actions need none.
void AppState::handleNotificationAction(Action action, std::optional<HogTarget> target) {
    switch (action) {
    case Action::killTree:
        if (target) killFromAlert(target->identity);
        return;
    case Action::snooze:
        if (target) sampler().snooze(target->identity, time().now());
        return;
    case Action::alwaysAllow: {
        if (!target) return;
        // The alert's command is masked; the rule's '*' stands for each mask.
        const std::string pattern = maskedGlob(target->command);
        // A pattern already in the list is not added again, so allowing two alerts with the same
        // masked command leaves one rule.
        const auto& rules = settings().hogs.allowRules;
        if (std::find(rules.begin(), rules.end(), pattern) != rules.end()) return;
        updateHogRules([&](HogRules& hogs) { hogs.allowRules.push_back(pattern); });
        return;
    }
    case Action::openLog:
        // The settings pane that shows the kill log.
        openSettingsPane("history");
        return;
    case Action::turnOnReaper:
        turnDryRunOff();
        return;
    case Action::openSettings:
        openSettingsPane("reaper");
        return;
    case Action::openTerminal:
    case Action::cleanUp:
    case Action::showAgents:
        // No agent details reach this method, so the handler gets a default AgentTarget.
        handleAgentNotificationAction(action, AgentTarget{});
        return;
    }
}

void AppState::handleAgentNotificationAction(Action action, const AgentTarget& target) {
    switch (action) {
    case Action::showAgents:
        // Stored before the shell is checked, so the choice of tab is saved even when no window
        // can be opened now.
        preferences().setString("mainWindowTab", "agents");
        if (shell_) {
            shell_->openMain("agents");
            shell_->activate();
        }
        return;
    case Action::cleanUp:
        cleanUpLeftovers(target.leftovers);
        return;
    case Action::openTerminal:
        activateTerminal(target.agentPID);
        return;
    default:
        return;
    }
}

void AppState::askToKillGhost(const Ghost& ghost) {
    // One question at a time: while another is open the request is dropped, not queued.
    if (keyboardGhost() || sessionPrompt() || killAllPlan()) return;
    setKeyboardGhost(ghost);
}

} // namespace havlorn
