/*
 * Checks that a process name or a desktop ID is enough by itself to make an app critical, and that
 * both are matched with case mattering.
 */
#include "HavlornCore/process/CriticalApps.h"

#include <gtest/gtest.h>

using namespace havlorn;

TEST(CriticalApps, namesAndDesktopIDs) {
    EXPECT_TRUE(CriticalApps::is("gnome-shell"));
    EXPECT_TRUE(CriticalApps::is("systemd"));
    EXPECT_TRUE(CriticalApps::is("Xwayland"));
    EXPECT_FALSE(CriticalApps::is("xwayland"));
    EXPECT_FALSE(CriticalApps::is("node"));
    EXPECT_TRUE(CriticalApps::is("anything", "org.gnome.Nautilus"));
    EXPECT_FALSE(CriticalApps::is("anything", "org.gnome.nautilus"));
    EXPECT_FALSE(CriticalApps::is("code", "code"));
}
