/*
 * Implements the doubles that stand in for notifications, the desktop, sleep prevention, commands
 * and monitor readings. Calls from the code under test are appended to public or locked lists,
 * which the test reads afterwards. In the other direction, press(), pressAgent() and
 * bringForward() let the test act as the user and drive the callbacks or the signal the
 * application listens to.
 */
#include "Havlorn/Fakes/Recorders.h"

#include <algorithm>

namespace havlorn {

void RecordingNotifications::postPlanUsage(const std::string& title, const std::string& body,
                                           const std::string& id) {
    posted.push_back({"plan", title, body, id, std::nullopt});
}

void RecordingNotifications::postHogAlert(const HogAlert& alert, const std::string& detail,
                                          const std::string& chips) {
    hogAlerts.push_back(alert);
    // The alert is stored twice: whole in hogAlerts, and as text here. An alert named "x" gets the
    // title "Hog alert: x", with the chips on a second line of the body.
    posted.push_back({"hog", "Hog alert: " + alert.name, detail + "\n" + chips, "", Category::hogAlert});
}

void RecordingNotifications::postAgentToolAlert(const std::string& title, const std::string& body,
                                                const std::string& id) {
    posted.push_back({"tool", title, body, id, std::nullopt});
}

void RecordingNotifications::post(const std::string& title, const std::string& body, Category category,
                                  std::optional<std::int32_t> agentPID,
                                  const std::vector<ProcessIdentity>& leftovers, const std::string& id) {
    posted.push_back({"agent", title, body, id, category, agentPID, leftovers});
}

void RecordingNotifications::postReapResult(const ReapResult& result) {
    reaps.push_back(result);
    // Title and body stay empty; the figures are in reaps, and dryRun only picks the category.
    posted.push_back({"reap", "", "", "", result.dryRun ? Category::reapDryRun : Category::reapDone});
}

void RecordingNotifications::postPlain(const std::string& title, const std::string& body,
                                       const std::string& id) {
    posted.push_back({"plain", title, body, id, std::nullopt});
}

void RecordingNotifications::press(Action action, std::optional<HogTarget> target) {
    // Does nothing until the application has set onAction.
    if (onAction) onAction(action, std::move(target));
}

void RecordingNotifications::pressAgent(Action action, AgentTarget target) {
    if (onAgentAction) onAgentAction(action, target);
}

int RecordingNotifications::count(const std::string& kind) const {
    return static_cast<int>(
        std::count_if(posted.begin(), posted.end(), [&](const Posted& p) { return p.kind == kind; }));
}

void FakeDesktopProbe::bringForward(std::optional<std::int32_t> newPID, std::optional<std::string> id) {
    pid = newPID;
    desktopID = std::move(id);
    // Emitted after both fields are set, so a slot that reads them back sees the new pair. Leaving
    // out the id clears the old one.
    Q_EMIT frontmostChanged();
}

std::optional<std::string> FakeDesktopProbe::desktopIDOf(std::int32_t p) const {
    const auto it = desktopIDs.find(p);
    if (it == desktopIDs.end()) return std::nullopt;
    return it->second;
}

bool FakeDesktopProbe::activate(std::int32_t p) {
    activated.push_back(p);
    // Succeeds only for a pid listed in windows, but the attempt is recorded either way.
    return std::find(windows.begin(), windows.end(), p) != windows.end();
}

bool FakeSleepAssertion::hold(const std::string& reason) {
    holds.push_back(reason);
    held_ = true;
    return true;
}

void FakeSleepAssertion::release() {
    // Counts only a release that ends a hold: hold, release, release gives one.
    if (held_) ++releases;
    held_ = false;
}

CommandResult RecordingCommandRunner::run(const std::vector<std::string>& argv, const CommandOptions&) {
    std::lock_guard lock(mutex_);
    commands_.push_back(argv);
    return result;
}

std::vector<std::vector<std::string>> RecordingCommandRunner::commands() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while commands still run.
    return commands_;
}

std::optional<HostVitals::CPU> FakeVitalsSources::readCPU(std::vector<HostVitals::CPUTicks>&) {
    HostVitals::CPU cpu;
    cpu.total = 10;
    cpu.cores = 8;
    return cpu;
}

HostVitals::Network FakeVitalsSources::readNetwork(std::optional<HostVitals::NetworkTotals>& last) {
    // Totals are set to zero on every call, whatever the caller held before.
    last = HostVitals::NetworkTotals{0, 0, 0};
    return {};
}

} // namespace havlorn
