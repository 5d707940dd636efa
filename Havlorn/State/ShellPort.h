// What the application state asks of the shell (the tray, windows and
// clipboard live there, since AppState never creates a widget): open the
// main window on a tab, open settings on a pane, bring the application
// forward, close the popover, put text on the clipboard. The shell hands
// itself over with AppState::setShell() once its windows exist; asks made
// before that are dropped.
// Thread-safety: GUI thread only.
#pragma once

#include <string>

namespace havlorn {

class ShellPort {
  public:
    virtual ~ShellPort() = default;
    // The tab is a main-window tab's raw value ("agents", "docker", …).
    virtual void openMain(const std::string& tab) = 0;
    // The pane is a settings pane's raw value ("history", "reaper", …).
    virtual void openSettings(const std::string& pane) = 0;
    virtual void activate() = 0;
    virtual void dismissPopover() = 0;
    virtual void clipboard(const std::string& text) = 0;
};

} // namespace havlorn
