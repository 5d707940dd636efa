// What the popover asks of the application: one call per user action. The
// views never reach AppState's operations directly; AppStatePopoverOps
// forwards to it, tests record the calls.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornCore/localmodels/LoadedModel.h"
#include "HavlornLogic/sessions/AgentSession.h"

#include <cstdint>
#include <string>
#include <vector>

namespace havlorn {

class PopoverOps {
  public:
    virtual ~PopoverOps() = default;

    // Open and close of the popover: the state's open flag and the monitor's
    // fast sampling, always in pairs.
    virtual void popoverShown() = 0;
    virtual void popoverHidden() = 0;

    // Rows.
    virtual void requestSessionQuit(const AgentSession& session) = 0;
    virtual void askToKillGhost(const Ghost& ghost) = 0;
    virtual void killGhost(const Ghost& ghost, bool force) = 0;
    virtual void stopServer(const DevServer& server, bool force) = 0;
    virtual void toggleRowDetail(const std::string& key, std::vector<ProcessIdentity> members) = 0;
    virtual void closeRowDetail() = 0;
    virtual void openLocalhost(std::uint16_t port) = 0;
    // A protection rule for the raw command line; the state masks secrets.
    virtual void protect(const std::string& commandLine) = 0;
    // The user's terminal in a folder; an error toast when none starts.
    virtual void openTerminal(const std::string& folder) = 0;

    // Agent-tool sections.
    virtual void requestTreeQuit(ProcessIdentity identity, std::string title, std::string detail,
                                 std::string rule) = 0;
    virtual void setDiskWritesEnabled(bool on) = 0;
    virtual void setAutoQuitLeftBehind(bool on) = 0;
    virtual void unloadModel(const LoadedModel& model) = 0;
    virtual void unloadIdleModels() = 0;
    virtual void setLocalModelAutoUnload(bool on) = 0;

    // Prompts, in the order the slot shows them.
    virtual void dismissMCPPrompt() = 0;
    virtual void denyMCPPrompt() = 0;
    virtual void confirmMCPPrompt() = 0;
    virtual void cancelSessionQuit() = 0;
    virtual void confirmSessionQuit() = 0;
    virtual void clearTreeQuitPrompt() = 0;
    virtual void confirmTreeQuit() = 0;
    virtual void clearKeyboardGhost() = 0;
    virtual void prepareKillAll() = 0;
    virtual void killAll(bool automate) = 0;
    // Only while no run goes on.
    virtual void cancelKillAll() = 0;
    virtual void finishOnboarding() = 0;
    // Onboarding's "Show me": launch at login and the reaper's dry run.
    virtual void setLaunchAtLogin(bool on) = 0;

    // Footer and links.
    virtual void refresh() = 0;
    virtual void quit() = 0;
    // A main-window tab's raw value; a settings pane's raw value.
    virtual void openMain(const std::string& tab) = 0;
    virtual void openSettings(const std::string& pane) = 0;
    // Whether the shell has the main and settings windows yet.
    virtual bool canOpenMain() const = 0;
    virtual bool canOpenSettings() const = 0;
    virtual void copy(const std::string& text) = 0;
    virtual void reveal(const std::string& path) = 0;
};

} // namespace havlorn
