// The popover's commands carried out on the application state and its
// shell port. The shell tells it which of its windows exist, so the footer
// can disable what cannot open yet.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/PopoverOps.h"

#include <string>

namespace havlorn {

// Declared, not included: this header only binds and returns a reference, so a source file that
// calls into the state through state() needs the full type itself.
class AppState;

// Holds the state by reference and does not own it, so the AppState must outlive this object. Only
// the two canOpen queries are answered inline, from flags set through the two setters; the other
// overrides are defined out of line.
class AppStatePopoverOps : public PopoverOps {
  public:
    explicit AppStatePopoverOps(AppState& state);

    AppState& state() const { return state_; }
    // Takes effect at the next canOpenMain() call. Nothing is announced from here, so a footer
    // already on screen has to ask again.
    void setMainWindowAvailable(bool available) { mainAvailable_ = available; }
    void setSettingsWindowAvailable(bool available) { settingsAvailable_ = available; }

    void popoverShown() override;
    void popoverHidden() override;
    void requestSessionQuit(const AgentSession& session) override;
    void askToKillGhost(const Ghost& ghost) override;
    void killGhost(const Ghost& ghost, bool force) override;
    void stopServer(const DevServer& server, bool force) override;
    // The members come by value: the caller's own vector may change or go away afterwards without
    // touching this call's copy.
    void toggleRowDetail(const std::string& key, std::vector<ProcessIdentity> members) override;
    void closeRowDetail() override;
    void openLocalhost(std::uint16_t port) override;
    void protect(const std::string& commandLine) override;
    void openTerminal(const std::string& folder) override;
    void requestTreeQuit(ProcessIdentity identity, std::string title, std::string detail,
                         std::string rule) override;
    void setDiskWritesEnabled(bool on) override;
    void setAutoQuitLeftBehind(bool on) override;
    void unloadModel(const LoadedModel& model) override;
    void unloadIdleModels() override;
    void setLocalModelAutoUnload(bool on) override;
    void confirmMCPPrompt() override;
    void cancelSessionQuit() override;
    void confirmSessionQuit() override;
    void confirmTreeQuit() override;
    // The terminal program "Open in Terminal" starts (tests swap it).
    void setTerminalProgram(std::string program) { terminal_ = std::move(program); }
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
    // On Debian-based systems this name is the alternatives link to the chosen terminal.
    // setTerminalProgram() replaces the whole string.
    std::string terminal_ = "/usr/bin/x-terminal-emulator";
    // Both flags start false, so neither window counts as available until its setter has been
    // called with true.
    bool mainAvailable_ = false;
    bool settingsAvailable_ = false;
};

} // namespace havlorn
