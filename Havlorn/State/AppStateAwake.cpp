// Keep awake while agents work, and lid-closed sleep through the helper:
// the policies decide, this glue feeds them and carries their decisions out.
// The helper client is used on the GUI thread only, except while its install
// or removal runs on the admin lane (lidFrozen): then nothing here touches it.
#include "Havlorn/State/AppState.h"

#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace havlorn {

std::vector<AgentSession> AppState::workingSessions() const {
    std::vector<AgentSession> out;
    for (const auto& s : sessions())
        if (idleTracker().isWorking(s.id(), time().now(), settings().keepAwake.idleRelease)) out.push_back(s);
    return out;
}

void AppState::updateKeepAwake() {
    if (services_.readPower) setPower(services_.readPower());
    if (services_.readThermal) setThermal(services_.readThermal());
    std::vector<std::string> agents;
    for (const auto& s : workingSessions())
        agents.push_back(s.agent);
    const auto status =
        // An unknown heat holds nothing back: the policy reads it as cool.
        keepAwake().update(true, settings().keepAwake, agents, power(),
                           thermal().value_or(ThermalLevel::nominal), time().now());
    setKeepAwakeStatus(status);
    setKeepAwakeSince(keepAwake().holdingSince());
    updateLidSleep(time().now());
}

void AppState::thermalStateChanged() { updateKeepAwake(); }

void AppState::updateLidSleep(Timestamp now) {
    // The lane owns the client while it installs or removes the helper.
    if (lidFrozen() || shutDown_) return;
    const auto& rules = settings().keepAwake;
    if (rules.lidClosedOnBattery || lidHelper().requestedDisabled()) refreshHelperStatus();
    const auto decision =
        lidPolicy_.decide(rules.lidClosedOnBattery, helperInstall() == HelperInstallState::ready,
                          keepAwakeStatus(), rules.maxDuration, now);
    if (decision.disablesSleep()) {
        if (!lidHelper().requestedDisabled()) {
            setLidRevert(std::nullopt);
            lidHelper().setSleepDisabled(true, rules.maxDuration);
        }
    } else {
        if (lidHelper().requestedDisabled()) lidHelper().setSleepDisabled(false, 0);
        if (decision.reason) setLidRevert(decision.reason);
    }
    rearmLidNotifier();
    readSleepDisabled();
}

Task AppState::readSleepDisabled() {
    // logind answers within its 3 s limit, off the GUI thread; one ask at a time.
    if (readingSleepDisabled_) co_return;
    readingSleepDisabled_ = true;
    auto read = QtConcurrent::run(&ioPool_, [] { return LidSleepHelper::systemSleepDisabled(); });
    const bool disabled = co_await await(scope_, std::move(read));
    readingSleepDisabled_ = false;
    setSleepDisabled(disabled);
}

void AppState::refreshHelperStatus() {
    if (lidFrozen()) return;
    setHelperInstall(lidHelper().installState());
}

void AppState::startLidSleep() {
    // Callbacks may come from inside the client's calls, and from the admin
    // lane while it installs or removes: always queued to the GUI thread.
    QPointer<AppState> self(this);
    lidHelper().onChange = [self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) self->lidHelperChanged();
            },
            Qt::QueuedConnection);
    };
    lidHelper().onRefused = [self](const std::string& message) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, message] {
                if (self) self->lidHelperRefused(message);
            },
            Qt::QueuedConnection);
    };
    refreshHelperStatus();
    readSleepDisabled();
    lidLoop_ = runLidLoop();
}

Task AppState::runLidLoop() {
    for (;;) {
        co_await await(scope_, time().sleep(lidTickPeriod));
        if (lidFrozen()) continue;
        lidHelper().tick(time().now());
        rearmLidNotifier();
    }
}

void AppState::rearmLidNotifier() {
    if (lidFrozen() || shutDown_) return;
    const int fd = lidHelper().fd();
    if (fd == lidNotifierFD_) return;
    lidNotifier_.reset();
    lidNotifierFD_ = fd;
    if (fd < 0) return;
    lidNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(lidNotifier_.get(), &QSocketNotifier::activated, this, [this] {
        if (lidFrozen()) return;
        lidHelper().onReadable();
        rearmLidNotifier();
    });
}

void AppState::lidHelperChanged() { updateLidSleep(time().now()); }

void AppState::lidHelperRefused(const std::string& message) {
    lidPolicy_.helperExpired();
    setHelperMessage(message);
}

Task AppState::installLidHelper() {
    if (lidFrozen() || shutDown_) co_return;
    setLidFrozen(true);
    lidNotifier_.reset();
    lidNotifierFD_ = -1;
    // pkexec waits for the polkit dialog; the runner bounds it and ends it at
    // quit. The job keeps the client and its runner alive past a quit.
    auto job =
        adminLane_.run([helper = lidHelper_, runner = lidRunner_] { return helper->registerHelper(); });
    const HelperInstallState state = co_await await(scope_, std::move(job));
    setLidFrozen(false);
    setHelperInstall(state);
    setHelperMessage(state == HelperInstallState::ready ? std::nullopt : lidHelper().lastMessage());
    updateKeepAwake();
}

Task AppState::uninstallLidHelper() {
    if (lidFrozen() || shutDown_) co_return;
    if (lidHelper().requestedDisabled()) setLidRevert(RevertReason::uninstall);
    setLidFrozen(true);
    lidNotifier_.reset();
    lidNotifierFD_ = -1;
    auto job = adminLane_.run([helper = lidHelper_, runner = lidRunner_] { helper->unregisterHelper(); });
    co_await await(scope_, std::move(job));
    setLidFrozen(false);
    disableLidClosedOnBattery();
    setHelperMessage(lidHelper().lastMessage());
    refreshHelperStatus();
    updateKeepAwake();
}

void AppState::keepAwakeQuit() {
    lidPolicy_.quit();
    // While the helper is being installed or removed, it restores sleep itself
    // when our connection drops.
    if (!lidFrozen()) lidHelper().restoreAndWait();
    keepAwake().stop();
    lidNotifier_.reset();
    lidNotifierFD_ = -1;
}

} // namespace havlorn
