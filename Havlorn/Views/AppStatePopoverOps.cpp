/*
 * Carries out the popover's actions, mostly by forwarding them unchanged to AppState, which holds
 * the prompts and does the work. A few go elsewhere: links to the desktop, folders to a terminal
 * or Reveal, windows and the clipboard to the shell, and quitting to Qt. Showing and hiding the
 * popover also switch the monitor's watching on and off, so those two calls belong in pairs.
 */
#include "Havlorn/Views/AppStatePopoverOps.h"

#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/State/AppState.h"
#include "HavlornCore/cleanup/CleanupScript.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace havlorn {

AppStatePopoverOps::AppStatePopoverOps(AppState& state) : state_(state) {}

// Marks the popover open before the monitor starts. The watcher added here is matched by
// stopWatching() in popoverHidden().
void AppStatePopoverOps::popoverShown() {
    state_.setPopoverOpen(true);
    state_.monitor().addWatcher();
    state_.monitor().start(2.0);
}

void AppStatePopoverOps::popoverHidden() {
    state_.setPopoverOpen(false);
    state_.monitor().stopWatching();
}

// Only the first of two steps: confirmSessionQuit() or cancelSessionQuit() settles the request
// later.
void AppStatePopoverOps::requestSessionQuit(const AgentSession& session) {
    state_.requestSessionQuit(session);
}
void AppStatePopoverOps::askToKillGhost(const Ghost& ghost) { state_.askToKillGhost(ghost); }
void AppStatePopoverOps::killGhost(const Ghost& ghost, bool force) { state_.killGhost(ghost, force); }
void AppStatePopoverOps::stopServer(const DevServer& server, bool force) { state_.stopServer(server, force); }

// The member list is taken by value and moved on, so a caller that passes a temporary pays for no
// copy.
void AppStatePopoverOps::toggleRowDetail(const std::string& key, std::vector<ProcessIdentity> members) {
    state_.toggleRowDetail(key, std::move(members));
}

void AppStatePopoverOps::closeRowDetail() { state_.closeRowDetail(); }

// The port replaces %1, so 3000 opens port 3000 on this machine in the desktop's handler for http
// links. The 16-bit type keeps the number within 0 to 65535.
void AppStatePopoverOps::openLocalhost(std::uint16_t port) {
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://localhost:%1").arg(port)));
}

void AppStatePopoverOps::protect(const std::string& commandLine) { state_.protect(commandLine); }

// Builds a SystemTerminal from terminal_ on each call. A false result from openFolder() is
// reported to the user as a toast.
void AppStatePopoverOps::openTerminal(const std::string& folder) {
    if (!SystemTerminal({terminal_}).openFolder(folder)) state_.showToast("Couldn't open a terminal.", true);
}

void AppStatePopoverOps::requestTreeQuit(ProcessIdentity identity, std::string title, std::string detail,
                                         std::string rule) {
    state_.requestTreeQuit(identity, std::move(title), std::move(detail), std::move(rule));
}

void AppStatePopoverOps::setDiskWritesEnabled(bool on) { state_.setDiskWritesEnabled(on); }
void AppStatePopoverOps::setAutoQuitLeftBehind(bool on) { state_.setAutoQuitLeftBehind(on); }
void AppStatePopoverOps::unloadModel(const LoadedModel& model) { state_.unloadModel(model); }
void AppStatePopoverOps::unloadIdleModels() { state_.unloadIdleModels(); }
void AppStatePopoverOps::setLocalModelAutoUnload(bool on) { state_.setLocalModelAutoUnload(on); }
void AppStatePopoverOps::confirmMCPPrompt() { state_.confirmMCPPrompt(); }
void AppStatePopoverOps::cancelSessionQuit() { state_.cancelSessionQuit(); }
void AppStatePopoverOps::confirmSessionQuit() { state_.confirmSessionQuit(); }
void AppStatePopoverOps::confirmTreeQuit() { state_.confirmTreeQuit(); }
void AppStatePopoverOps::dismissMCPPrompt() { state_.dismissMCPPrompt(); }
void AppStatePopoverOps::denyMCPPrompt() { state_.denyMCPPrompt(); }
// Writes an empty optional, the value that makes TreeQuitSheet's update() and acceptDefault() do
// nothing.
void AppStatePopoverOps::clearTreeQuitPrompt() { state_.setTreeQuitPrompt(std::nullopt); }
void AppStatePopoverOps::clearKeyboardGhost() { state_.setKeyboardGhost(std::nullopt); }
void AppStatePopoverOps::prepareKillAll() { state_.prepareKillAll(); }
void AppStatePopoverOps::killAll(bool automate) { state_.killAll(automate); }
void AppStatePopoverOps::cancelKillAll() { state_.cancelKillAll(); }
void AppStatePopoverOps::finishOnboarding() { state_.finishOnboarding(); }
void AppStatePopoverOps::setLaunchAtLogin(bool on) { state_.setLaunchAtLogin(on); }
void AppStatePopoverOps::refresh() { state_.refresh(); }
// Asks Qt to end the event loop, so the program leaves through its normal exit path rather than
// stopping on this line.
void AppStatePopoverOps::quit() { QCoreApplication::quit(); }

// The shell pointer can be null, in which case the request is dropped silently. openSettings() and
// copy() follow the same rule.
void AppStatePopoverOps::openMain(const std::string& tab) {
    if (auto* shell = state_.shell()) shell->openMain(tab);
}

void AppStatePopoverOps::openSettings(const std::string& pane) {
    if (auto* shell = state_.shell()) shell->openSettings(pane);
}

// The clipboard is reached through the shell, not through Qt directly.
void AppStatePopoverOps::copy(const std::string& text) {
    if (auto* shell = state_.shell()) shell->clipboard(text);
}

// The path is read as UTF-8 and passed as a list of one, since showItems() takes several.
void AppStatePopoverOps::reveal(const std::string& path) {
    Reveal::showItems({QString::fromStdString(path)});
}

} // namespace havlorn
