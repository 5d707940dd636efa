// What the application opens when it starts and when it is started again
// while running (a reopen: a second start without a URL). Without a tray the
// application lives in its main window, so that opens every time, at login
// too. With a tray and the icon shown, a launch opens nothing (the icon is
// the way in) and a reopen brings the main window. With the icon hidden by
// choice, a start by hand lands on the menu-bar settings (how to bring the
// icon back) and a start at login opens nothing.
// Thread-safe: a pure function.
#pragma once

#include <string_view>

namespace havlorn::LaunchRule {

enum class Start { launch, loginLaunch, reopen };
enum class Action { nothing, openMain, openMenuBarSettings };

struct Presence {
    bool trayFound = false;
    bool iconShown = true;
};

Action decide(Presence presence, Start start);

// The settings pane the menu-bar action opens.
inline constexpr std::string_view menuBarPane = "menuBar";

} // namespace havlorn::LaunchRule
