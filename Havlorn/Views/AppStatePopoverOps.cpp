#include "Havlorn/Views/AppStatePopoverOps.h"

#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/State/AppState.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace havlorn {

AppStatePopoverOps::AppStatePopoverOps(AppState& state) : state_(state) {}

void AppStatePopoverOps::popoverShown() {
    state_.setPopoverOpen(true);
    state_.monitor().addWatcher();
    state_.monitor().start(2.0);
}

void AppStatePopoverOps::popoverHidden() {
    state_.setPopoverOpen(false);
    state_.monitor().stopWatching();
}

void AppStatePopoverOps::requestSessionQuit(const AgentSession& session) {
    state_.requestSessionQuit(session);
}
void AppStatePopoverOps::askToKillGhost(const Ghost& ghost) { state_.askToKillGhost(ghost); }
void AppStatePopoverOps::killGhost(const Ghost& ghost, bool force) { state_.killGhost(ghost, force); }
void AppStatePopoverOps::stopServer(const DevServer& server, bool force) { state_.stopServer(server, force); }

void AppStatePopoverOps::toggleRowDetail(const std::string& key, std::vector<ProcessIdentity> members) {
    state_.toggleRowDetail(key, std::move(members));
}

void AppStatePopoverOps::closeRowDetail() { state_.closeRowDetail(); }

void AppStatePopoverOps::openLocalhost(std::uint16_t port) {
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://localhost:%1").arg(port)));
}

void AppStatePopoverOps::protect(const std::string& commandLine) { state_.protect(commandLine); }
void AppStatePopoverOps::dismissMCPPrompt() { state_.dismissMCPPrompt(); }
void AppStatePopoverOps::denyMCPPrompt() { state_.denyMCPPrompt(); }
void AppStatePopoverOps::clearTreeQuitPrompt() { state_.setTreeQuitPrompt(std::nullopt); }
void AppStatePopoverOps::clearKeyboardGhost() { state_.setKeyboardGhost(std::nullopt); }
void AppStatePopoverOps::prepareKillAll() { state_.prepareKillAll(); }
void AppStatePopoverOps::killAll(bool automate) { state_.killAll(automate); }
void AppStatePopoverOps::cancelKillAll() { state_.cancelKillAll(); }
void AppStatePopoverOps::finishOnboarding() { state_.finishOnboarding(); }
void AppStatePopoverOps::setLaunchAtLogin(bool on) { state_.setLaunchAtLogin(on); }
void AppStatePopoverOps::refresh() { state_.refresh(); }
void AppStatePopoverOps::quit() { QCoreApplication::quit(); }

void AppStatePopoverOps::openMain(const std::string& tab) {
    if (auto* shell = state_.shell()) shell->openMain(tab);
}

void AppStatePopoverOps::openSettings(const std::string& pane) {
    if (auto* shell = state_.shell()) shell->openSettings(pane);
}

void AppStatePopoverOps::copy(const std::string& text) {
    if (auto* shell = state_.shell()) shell->clipboard(text);
}

void AppStatePopoverOps::reveal(const std::string& path) {
    Reveal::showItems({QString::fromStdString(path)});
}

} // namespace havlorn
