// The hardware pages' rows: sensor groups in code-point order, fan bars,
// audio clients named by app, desktop ID or pid, Bluetooth symbols and
// battery colours.
#include "Havlorn/Model/Vitals/HardwarePages.h"

#include <gtest/gtest.h>

using namespace havlorn;

TEST(HardwarePagesTest, AudioClientsAreNamedByAppThenDesktopIDThenPid) {
    const monitor::AppOfPID apps = {{10, "Firefox"}};
    AudioClient known{10, std::string("org.mozilla.firefox"), true, false};
    AudioClient byID{11, std::string("org.gnome.Music"), true, false};
    AudioClient bare{12, std::nullopt, false, true};
    EXPECT_EQ(HardwarePages::clientName(known, apps), "Firefox");
    EXPECT_EQ(HardwarePages::clientName(byID, apps), "org.gnome.Music");
    EXPECT_EQ(HardwarePages::clientName(bare, apps), "PID 12");
}
