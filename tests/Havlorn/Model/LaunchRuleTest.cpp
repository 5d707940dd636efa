// What a start opens, by tray, icon and kind of start.
#include "Havlorn/Model/LaunchRule.h"

#include <gtest/gtest.h>

using namespace havlorn;
using LaunchRule::Action;
using LaunchRule::Start;

TEST(LaunchRule, decide) {
    struct Case {
        bool trayFound;
        bool iconShown;
        Start start;
        Action action;
    };
    const Case cases[] = {
        // No tray: the main window is the application, at every start.
        {false, true, Start::launch, Action::openMain},
        {false, true, Start::loginLaunch, Action::openMain},
        {false, false, Start::loginLaunch, Action::openMain},
        {false, false, Start::reopen, Action::openMain},
        // Icon shown: it is the way in; a second start brings the window.
        {true, true, Start::launch, Action::nothing},
        {true, true, Start::loginLaunch, Action::nothing},
        {true, true, Start::reopen, Action::openMain},
        // Icon hidden by choice: by hand to the menu-bar settings, at login nothing.
        {true, false, Start::launch, Action::openMenuBarSettings},
        {true, false, Start::loginLaunch, Action::nothing},
        {true, false, Start::reopen, Action::openMenuBarSettings},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchRule::decide({c.trayFound, c.iconShown}, c.start), c.action)
            << "tray " << c.trayFound << ", icon " << c.iconShown << ", start " << int(c.start);
}
