// The Keep awake pane against logind played by python3-dbusmock on a private
// system bus: its switch holds the idle-sleep inhibitor while an agent works
// and lets it go the moment it is switched off; and the lid helper installed
// from the pane through a pkexec that waits keeps the lid switch disabled
// until that pkexec ends. Without logind on the bus the pane and the
// popover's card say that the inhibitor was refused while an agent works.
#include "Havlorn/Kit/Label.h"
#include "Havlorn/State/support/StubPkexec.h"
#include "Havlorn/Views/KeepAwake/KeepAwakeViews.h"
#include "Havlorn/Views/Settings/KeepAwakePane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "HavlornCore/keepawake/MockLogindBus.h"
#include "HavlornCore/keepawake/linux/LogindSleepAssertion.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace havlorn;
using namespace havlorn::test;
namespace fs = std::filesystem;

namespace {

void settle() {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

KeepAwakePane* openPane(AppState& state, QPointer<SettingsWindow>& window) {
    window = new SettingsWindow(state, {});
    window->show();
    window->select(SettingsPane::keepAwake);
    settle();
    return dynamic_cast<KeepAwakePane*>(window->pane(SettingsPane::keepAwake));
}

// One agent at work, as the sampler would report it.
void agentAtWork(AppState& s) {
    const auto root = ownRecord(4200, "claude");
    AgentSession session;
    session.pid = root.identity.pid;
    session.startTime = root.identity.startTime;
    session.start = kHarnessStart - 60;
    session.agent = "Claude Code";
    session.project = "api";
    session.cpuPercent = 40;
    s.setSessions({session});
    s.updateSessions(sampleOf({root}));
}

// Closes the settings window before the state it shows goes.
struct WindowGuard {
    QPointer<SettingsWindow> window;
    ~WindowGuard() { delete window.data(); }
};

// The state on logind's inhibitors with one agent at work and its Keep awake
// pane open. No sampler pass runs, so nothing but the pane changes what is held.
KeepAwakePane* openOnLogind(StateHarness& harness, WindowGuard& guard) {
    harness.fakes.services().sleepAssertion = std::make_unique<LogindSleepAssertion>();
    harness.fakes.sleepAssertion = nullptr;
    harness.fakes.sampler->holdSamples = true;
    AppState& state = harness.start();
    agentAtWork(state);
    return openPane(state, guard.window);
}

TEST(KeepAwakePaneDbus, TheSwitchHoldsTheInhibitorAndLetsItGoAtOnce) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    StateHarness harness;
    WindowGuard guard;
    auto* pane = openOnLogind(harness, guard);
    ASSERT_TRUE(pane);
    AppState& state = *harness.state;
    ASSERT_FALSE(pane->enabled()->isChecked());
    EXPECT_FALSE(bus.holds("idle:sleep"));

    pane->enabled()->click();
    ASSERT_TRUE(bus.waitFor("idle:sleep", true));
    const auto held = bus.inhibitors();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].who, "Havlorn");
    EXPECT_EQ(held[0].mode, "block");

    pane->enabled()->click();
    EXPECT_FALSE(state.settings().keepAwake.enabled);
    EXPECT_TRUE(bus.waitFor("idle:sleep", false));
}

TEST(KeepAwakePaneDbus, ARefusedInhibitorIsSaidInThePaneAndThePopover) {
    MockLogindBus bus(false);
    HAVLORN_REQUIRE_BUS(bus);
    StateHarness harness;
    WindowGuard guard;
    auto* pane = openOnLogind(harness, guard);
    ASSERT_TRUE(pane);
    AppState& state = *harness.state;
    pane->enabled()->click();
    settle();

    EXPECT_EQ(state.keepAwakeStatus().kind, KeepAwakeStatus::Kind::failed);
    EXPECT_FALSE(state.keepAwakeStatus().problem.empty());
    KeepAwakeSection card(state);
    card.update({});
    for (auto* banner : {pane->banner(), card.banner()}) {
        EXPECT_EQ(banner->title()->text(), "Can't keep the computer awake");
        const auto detail = banner->detail()->text().toStdString();
        EXPECT_NE(detail.find("refused"), std::string::npos) << detail;
        EXPECT_NE(detail.find("while Claude Code works"), std::string::npos) << detail;
    }
}

TEST(KeepAwakePaneDbus, AnInstallWaitingForItsPasswordKeepsTheLidSwitchDisabled) {
    HelperRoot root(false);
    const fs::path started = root.root / "pkexec.started";
    const fs::path answer = root.root / "pkexec.answer";
    StateHarness harness;
    WindowGuard guard;
    // Waits for the test's answer as pkexec waits for the password, then
    // enables the units as the real install does.
    useStubPkexec(harness, root,
                  "touch '" + started.string() + "'\nwhile [ ! -e '" + answer.string() +
                      "' ]; do sleep 0.05; done\nWANTS='" +
                      (root.root / "etc/systemd/system/sockets.target.wants").string() + "'\nUNIT='" +
                      (root.units / "havlorn-helper.socket").string() +
                      "'\nmkdir -p \"$WANTS\" && ln -s \"$UNIT\" \"$WANTS/\"\n");
    AppState& state = harness.start();
    auto* pane = openPane(state, guard.window);
    ASSERT_TRUE(pane);
    ASSERT_EQ(state.helperInstall(), HelperInstallState::notInstalled);
    ASSERT_TRUE(pane->lidClosed()->isEnabled());

    // The switch asks for the helper it needs.
    pane->lidClosed()->click();
    ASSERT_TRUE(harness.until([&] { return fs::exists(started); }));
    settle();
    EXPECT_TRUE(state.lidFrozen());
    EXPECT_FALSE(pane->lidClosed()->isEnabled());
    auto* install = pane->helperActions()->button(KeepAwakeTexts::HelperButton::install);
    ASSERT_TRUE(install);
    EXPECT_FALSE(install->isEnabled());
    EXPECT_EQ(pane->helperActions()->message()->text(), "Waiting for the administrator password…");

    std::ofstream(answer) << "yes\n";
    ASSERT_TRUE(harness.until([&] { return !state.lidFrozen(); }));
    settle();
    EXPECT_EQ(state.helperInstall(), HelperInstallState::ready);
    EXPECT_TRUE(pane->lidClosed()->isEnabled());
    EXPECT_TRUE(state.settings().keepAwake.lidClosedOnBattery);
}

} // namespace
