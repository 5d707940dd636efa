// The Launch Agents pane over a real systemd user manager (a private
// `systemd --user` in its own mount namespace, so root only): a running unit
// reads "Loaded", Disable stops it, Re-enable starts it again (read once the
// start has run, not once it was queued), a disable that would overwrite an
// older disabled copy is refused with both files kept, and Havlorn's own
// autostart entry has no buttons.
#include "Havlorn/Kit/Label.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Settings/LaunchAgentsPane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "Havlorn/Views/support/LaunchAgentProbe.h"

#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/PrivateUserManager.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>

using namespace havlorn;
using namespace havlorn::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* unit = "havlorn-pane-test.service";
// The unit's start waits for this one's, which takes a moment: its start job
// stays queued a while, as any job does on a busy machine.
constexpr const char* before = "havlorn-pane-before.service";

} // namespace

TEST(LaunchAgentsPaneDbusTest, disablesAndReenablesARunningUnit) {
    PrivateUserManager manager;
    if (!manager.unavailable().empty()) HAVLORN_SKIP_OR_FAIL(manager.unavailable());
    std::ofstream(manager.units() / before) << "[Service]\nType=oneshot\nExecStart=/bin/sleep 1\n";
    std::ofstream(manager.units() / unit) << "[Unit]\nWants=" << before << "\nAfter=" << before
                                          << "\n[Service]\nExecStart=/bin/sleep 300\n";
    const fs::path autostart = manager.home() / ".config/autostart";
    fs::create_directories(autostart);
    std::ofstream(autostart / LaunchAgentsPane::ownEntry)
        << "[Desktop Entry]\nType=Application\nExec=/usr/bin/Havlorn\n";
    manager.systemctl("daemon-reload");
    manager.systemctl(std::string("start ") + unit);
    const int mainPID = std::atoi(manager.systemctl(std::string("show -p MainPID --value ") + unit).c_str());
    ASSERT_GT(mainPID, 0) << manager.systemctl(std::string("status ") + unit);

    StateHarness harness;
    harness.fakes.services().launchAgents = std::make_shared<const LaunchAgentScanner>(
        LaunchAgentScanner::Folders{manager.units(), autostart, {}, {}},
        makeSystemLaunchControl(static_cast<std::uint32_t>(::getuid()), manager.runtime().string()),
        manager.home().string());
    auto& state = harness.start();
    QPointer<SettingsWindow> window = new SettingsWindow(state, {});
    window->show();
    window->select(SettingsPane::launchAgents);
    auto* pane = dynamic_cast<LaunchAgentsPane*>(window->pane(SettingsPane::launchAgents));
    ASSERT_TRUE(pane);
    ASSERT_TRUE(harness.until([&] { return agentStatus(*pane, unit) == "Loaded"; }))
        << agentStatus(*pane, unit).toStdString();
    ASSERT_TRUE(agentRow(*pane, LaunchAgentsPane::ownEntry));
    EXPECT_EQ(agentAction(*pane, LaunchAgentsPane::ownEntry), "");
    EXPECT_FALSE(clickAgentButton(*pane, LaunchAgentsPane::ownEntry));
    EXPECT_EQ(agentStatus(*pane, LaunchAgentsPane::ownEntry), "Runs at login");

    // Disable stops the unit and keeps its file aside.
    ASSERT_EQ(agentAction(*pane, unit), "disable");
    ASSERT_TRUE(clickAgentButton(*pane, unit));
    ASSERT_TRUE(
        harness.until([&] { return agentStatus(*pane, unit) == "Not loaded (disabled by Havlorn)"; }));
    EXPECT_EQ(manager.systemctl(std::string("show -p LoadState --value ") + unit), "not-found");
    EXPECT_NE(::kill(mainPID, 0), 0) << "the unit's process still runs";
    EXPECT_TRUE(pane->errorLine()->isHidden());

    // Re-enable puts it back and starts it.
    ASSERT_EQ(agentAction(*pane, unit), "enable");
    ASSERT_TRUE(clickAgentButton(*pane, unit));
    ASSERT_TRUE(harness.until([&] { return agentStatus(*pane, unit) == "Loaded"; }));
    EXPECT_EQ(manager.systemctl(std::string("show -p ActiveState --value ") + unit), "active");

    // Disabled, then made again by its tool: disabling the new one must not
    // replace the older copy. Both files stay and the pane says why.
    ASSERT_EQ(agentAction(*pane, unit), "disable");
    ASSERT_TRUE(clickAgentButton(*pane, unit));
    ASSERT_TRUE(
        harness.until([&] { return agentStatus(*pane, unit) == "Not loaded (disabled by Havlorn)"; }));
    const fs::path aside = manager.units() / (std::string(unit) + ".disabled-by-havlorn");
    ASSERT_TRUE(fs::exists(aside));
    std::ofstream(manager.units() / unit) << "[Service]\nExecStart=/bin/sleep 301\n";
    manager.systemctl("daemon-reload");
    pane->appear(); // a rescan, as when the pane shows again
    ASSERT_TRUE(harness.until([&] { return !pane->busy() && agentRow(*pane, unit, "disable"); }));
    ASSERT_TRUE(clickAgentButton(*pane, unit, "disable"));
    ASSERT_TRUE(harness.until([&] { return !pane->busy() && !pane->errorLine()->isHidden(); }));
    EXPECT_EQ(pane->errorLine()->text(), "Couldn't rename the file.");
    EXPECT_TRUE(fs::exists(manager.units() / unit));
    std::ifstream older(aside);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(older), {}).find("sleep 300"), std::string::npos);

    delete window.data();
}
