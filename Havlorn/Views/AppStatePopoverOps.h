// The popover's commands carried out on the application state and its
// shell port. The shell tells it which of its windows exist, so the footer
// can disable what cannot open yet.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/PopoverOps.h"

namespace havlorn {

class AppState;

class AppStatePopoverOps : public PopoverOps {
  public:
    explicit AppStatePopoverOps(AppState& state);

    AppState& state() const { return state_; }
    void setMainWindowAvailable(bool available) { mainAvailable_ = available; }
    void setSettingsWindowAvailable(bool available) { settingsAvailable_ = available; }

    void popoverShown() override;
    void popoverHidden() override;
    void requestSessionQuit(const AgentSession& session) override;
    void askToKillGhost(const Ghost& ghost) override;
    void killGhost(const Ghost& ghost, bool force) override;
    void stopServer(const DevServer& server, bool force) override;
    void toggleRowDetail(const std::string& key, std::vector<ProcessIdentity> members) override;
    void closeRowDetail() override;
    void openLocalhost(std::uint16_t port) override;
    void protect(const std::string& commandLine) override;
    void dismissMCPPrompt() override;
    void denyMCPPrompt() override;
    void clearTreeQuitPrompt() override;
    void clearKeyboardGhost() override;
    void prepareKillAll() override;
    void killAll(bool automate) override;
    void cancelKillAll() override;
    void finishOnboarding() override;
    void setLaunchAtLogin(bool on) override;
    void refresh() override;
    void quit() override;
    void openMain(const std::string& tab) override;
    void openSettings(const std::string& pane) override;
    bool canOpenMain() const override { return mainAvailable_; }
    bool canOpenSettings() const override { return settingsAvailable_; }
    void copy(const std::string& text) override;
    void reveal(const std::string& path) override;

  private:
    AppState& state_;
    bool mainAvailable_ = false;
    bool settingsAvailable_ = false;
};

} // namespace havlorn
