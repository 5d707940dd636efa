// The Keep awake and Integrations panes and the popover's Keep awake tab on
// the offscreen platform, over an AppState on fakes: rules written one field
// at a time into settings.json, the password wait, the command-line link made
// in a temporary HOME, the agents' set-up texts, the Allow-quit answer and the
// tools block read from a real request log.
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/KeepAwake/KeepAwakeViews.h"
#include "Havlorn/Views/Settings/IntegrationsPane.h"
#include "Havlorn/Views/Settings/KeepAwakePane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/keep-awake/KeepAwakeCopy.h"
#include "HavlornLogic/keep-awake/RevertReason.h"
#include "common/AccessibleWalk.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace havlorn;
using namespace havlorn::test;
namespace fs = std::filesystem;

namespace {

// Runs the event loop a fixed four times, because a handler in one pass may queue work that a
// later pass picks up. It waits for no condition, so a result that arrives in its own time has to
// be polled for, as the tools block test does with waitUntil.
void settle() {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

// Assigns the new window to the caller's QPointer, so the fixture can delete it even when an
// assertion ends the test early. The cast gives null when the window holds another type under that
// pane, so callers assert the result before using it. The pane is reached through the window and
// must not be deleted by the caller.
template <typename T> T* open(AppState& state, SettingsPane pane, QPointer<SettingsWindow>& window) {
    window = new SettingsWindow(state, {});
    window->show();
    window->select(pane);
    settle();
    return dynamic_cast<T*>(window->pane(pane));
}

// Gives an empty string when the file can't be opened, so a missing settings.json shows up as a
// failed expectation in the caller and not as a crash.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The harness is declared first so that it is destroyed last. The destructor body deletes the
// window, then the tab goes as a member, so both views are gone before the harness whose state
// they were built on. Deleting is harmless when a test opened no window, since the QPointer is
// then null.
class AwakeIntegrationsPanesTest : public ::testing::Test {
  protected:
    StateHarness harness;
    QPointer<SettingsWindow> window;
    std::unique_ptr<KeepAwakeSection> tab;
    ~AwakeIntegrationsPanesTest() override { delete window.data(); }

    // The Keep awake pane and, beside it, the popover's tab, both shown.
    KeepAwakePane* openPaneAndTab(AppState& state) {
        auto* pane = open<KeepAwakePane>(state, SettingsPane::keepAwake, window);
        // Made without a parent here, so the fixture's unique_ptr is its owner and it shows apart
        // from the settings window.
        tab = std::make_unique<KeepAwakeSection>(state);
        tab->show();
        settle();
        return pane;
    }
};

} // namespace

TEST_F(AwakeIntegrationsPanesTest, keepAwakeShowsFreshRulesAndWritesOneFieldAtATime) {
    auto& state = harness.start();
    auto* pane = open<KeepAwakePane>(state, SettingsPane::keepAwake, window);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->enabled()->isChecked());
    EXPECT_EQ(pane->idle()->currentText(), "10 min");
    EXPECT_EQ(pane->floor()->value(), 20);
    EXPECT_EQ(pane->thermalLimit()->currentText(), "Serious");
    EXPECT_FALSE(pane->lidClosed()->isChecked());
    EXPECT_EQ(pane->maxDuration()->currentText(), "4 h");

    // The click sets the rule and the status in the same call. No settle stands between it and the
    // next two checks, so moving that work to a queued refresh would fail them.
    pane->enabled()->click();
    // Worked out again before the click returns, not at the next refresh.
    EXPECT_TRUE(state.settings().keepAwake.enabled);
    EXPECT_NE(state.keepAwakeStatus().kind, KeepAwakeStatus::Kind::off);

    // One press from the fresh 20 gives 25, a step of five. The idle and lid fields are checked
    // afterwards to show that writing the floor left the other rules alone; 600 is the "10 min"
    // seen above, in seconds.
    pane->floor()->upButton()->click();
    settle();
    auto rules = state.settings().keepAwake;
    EXPECT_EQ(rules.batteryFloor, 25);
    EXPECT_EQ(rules.idleRelease, 600);
    EXPECT_FALSE(rules.lidClosedOnBattery);
    // The search is for literal text, so it also depends on how the JSON is written, including the
    // space before the colon.
    EXPECT_NE(readFile(harness.appSupport() / "settings.json").find("\"batteryFloor\" : 25"),
              std::string::npos)
        << readFile(harness.appSupport() / "settings.json");
    EXPECT_EQ(pane->floor()->valueLabel()->text(), "On battery, let go at 25%");

    // Changes the rules from outside the pane to two edge values: a floor of 90, where the stepper
    // stops, and an idle time of 700 seconds, which the picker doesn't offer.
    state.updateKeepAwakeRules([](KeepAwakeRules& r) {
        r.batteryFloor = 90;
        r.idleRelease = 700;
    });
    settle();
    // A press at 90 must leave 90 and not write 95.
    pane->floor()->upButton()->click();
    settle();
    EXPECT_EQ(state.settings().keepAwake.batteryFloor, 90);
    EXPECT_EQ(pane->idle()->currentIndex(), -1); // off the list: kept, nothing chosen
    EXPECT_EQ(state.settings().keepAwake.idleRelease, 700);

    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test emits
    // it by hand to reach the code that saves. Index 1 is the critical limit.
    pane->thermalLimit()->setCurrentIndex(1);
    Q_EMIT pane->thermalLimit()->activated(1);
    EXPECT_EQ(state.settings().keepAwake.thermalLimit, ThermalLevel::critical);
    // The floor set from outside survives a write of the thermal limit, so the picker saves its
    // own field and not a copy of the rules it read earlier.
    EXPECT_EQ(state.settings().keepAwake.batteryFloor, 90);
}

TEST_F(AwakeIntegrationsPanesTest, thePasswordWaitDisablesTheLidSwitchAndHelperButtonsInPaneAndPopover) {
    auto& state = harness.start();
    auto* pane = open<KeepAwakePane>(state, SettingsPane::keepAwake, window);
    ASSERT_TRUE(pane);
    // Built but not shown. Its checks ask isEnabled or isVisibleTo, which work without a window on
    // screen.
    KeepAwakeSection section(state);
    // A build tree reads the helper as unavailable; the wait matters where it can be installed.
    state.setHelperInstall(HelperInstallState::notInstalled);
    settle();
    // Looks the button up anew on each call, and the result is asserted before it is used, because
    // a view offers an install button only in some helper states.
    const auto install = [](HelperActionsView* view) {
        return view->button(KeepAwakeTexts::HelperButton::install);
    };
    ASSERT_TRUE(install(pane->helperActions()));
    // The state before the wait: switch usable and title in the primary colour. Without it, the
    // disabled checks below could pass on a switch that was disabled from the start.
    EXPECT_TRUE(pane->lidClosed()->isEnabled());
    EXPECT_EQ(pane->lidTitle()->color(), ColorRef(ColorRole::primary));
    // Asks whether the line would show if the section did. Plain isVisible would be false here, as
    // the section itself is hidden.
    EXPECT_TRUE(section.lidRow()->supportLine()->isVisibleTo(&section));

    // One flag in the state stands for the password wait, and both the pane and the popover
    // section must follow it.
    state.setLidFrozen(true);
    settle();
    // The same checks run on both action views. The install button must stay in place while it is
    // disabled, with the message beside it saying why.
    for (HelperActionsView* view : {pane->helperActions(), section.lidRow()->actions()}) {
        ASSERT_TRUE(install(view));
        EXPECT_FALSE(install(view)->isEnabled());
        EXPECT_EQ(view->message()->text(), "Waiting for the administrator password…");
    }
    EXPECT_FALSE(pane->lidClosed()->isEnabled());
    EXPECT_FALSE(section.lidRow()->toggleRow()->toggle()->isEnabled());

    // The wait is ended before the helper is made unavailable, so the disabled switch checked next
    // can only come from the missing helper.
    state.setLidFrozen(false);
    state.setHelperInstall(HelperInstallState::unavailable);
    settle();
    EXPECT_FALSE(pane->lidClosed()->isEnabled());
    EXPECT_EQ(pane->lidTitle()->color(), ColorRef(ColorRole::tertiary)) << "its title fades with it";
    EXPECT_EQ(pane->helperState()->text(), "Helper not available in this build");
    EXPECT_EQ(pane->lidDetail()->text(), "This build has no helper. Install Havlorn's package to use it.");
}

// The helper may be set up or taken away outside Havlorn while the popover is
// closed: the lid row reads it again each time it comes on screen.
TEST_F(AwakeIntegrationsPanesTest, theLidRowReadsTheHelperAgainEachTimeItShows) {
    auto& state = harness.start();
    KeepAwakeSection section(state);
    section.show();
    settle();
    // What the real reading gives depends on where the test runs, so it is recorded and not
    // assumed. The stale value is then picked to differ from it: notInstalled if the reading was
    // ready, otherwise ready. The last check can therefore pass only if the helper was read again.
    const HelperInstallState real = state.helperInstall();
    const HelperInstallState stale =
        real == HelperInstallState::ready ? HelperInstallState::notInstalled : HelperInstallState::ready;
    // Set while the section is on screen. Staying visible causes no new reading, so the false
    // value lasts until the next show.
    state.setHelperInstall(stale);
    settle();
    section.hide();
    settle();
    EXPECT_EQ(state.helperInstall(), stale) << "nothing is read while it is away";
    section.show();
    settle();
    EXPECT_EQ(state.helperInstall(), real);
}

TEST_F(AwakeIntegrationsPanesTest, popoverSwitchAndFloorWriteTheRules) {
    auto& state = harness.start();
    KeepAwakeSection section(state);
    // click() works on a button that isn't on screen, so the section needn't be shown. The rule is
    // checked before any settle, which requires the write to happen within the click.
    section.enabledRow()->toggle()->click();
    EXPECT_TRUE(state.settings().keepAwake.enabled);
    section.floor()->downButton()->click();
    // One step down from the fresh 20. The saved rule is right at once, while the text is checked
    // after settle because the views refresh through the event loop.
    EXPECT_EQ(state.settings().keepAwake.batteryFloor, 15);
    settle();
    EXPECT_EQ(section.floorText()->text(), "15%");
    EXPECT_TRUE(digitsOfOneWidth(section.floorText()->font())) << "the floor holds still as it steps";
    // Compared with the copy for whatever status the state has now, as the status depends on more
    // than the switch.
    EXPECT_EQ(section.banner()->title()->text().toStdString(), KeepAwakeCopy::title(state.keepAwakeStatus()));
}

TEST_F(AwakeIntegrationsPanesTest,
       theBannerWithItsHoldTimeTheTilesAndTheSleepLineAreReadOnceInPaneAndPopover) {
    auto& state = harness.start();
    auto* pane = openPaneAndTab(state);
    ASSERT_TRUE(pane);
    // These values are set after both views are shown. Showing the lid row reads the helper again,
    // which would replace a ready set any earlier.
    state.setHelperInstall(HelperInstallState::ready);
    state.setSleepDisabled(false);
    state.setLidRevert(RevertReason::batteryFloor);
    state.setKeepAwakeStatus(KeepAwakeStatus::holding({"Claude Code"}));
    // 1500 seconds back from the state's own clock is the "25 min" expected in the banner's name
    // below.
    state.setKeepAwakeSince(state.time().now() - 1500);
    settle();

    const QString sleep = "Sleep disabled, lid closed: Off. Helper installed and approved";
    const QString last =
        QString::fromStdString("Last turned back on: " + revertReason::label(RevertReason::batteryFloor));
    // Pairs each banner with the root it is searched under. Counts taken from the root catch a
    // text that is read a second time elsewhere in the same view.
    const std::pair<QWidget*, KeepAwakeBanner*> views[] = {{pane, pane->banner()},
                                                           {tab.get(), tab->banner()}};
    for (const auto& [root, banner] : views) {
        SCOPED_TRACE(root == pane ? "pane" : "popover");
        auto* tree = test::accessibleOf(root);
        auto* node = test::accessibleOf(banner);
        EXPECT_EQ(node->role(), QAccessible::StaticText);
        // The hold time sits between title and detail in one name, so a screen reader says the
        // banner as a single sentence.
        EXPECT_EQ(node->text(QAccessible::Name).toStdString(),
                  (banner->title()->text() + ", 25 min, " + banner->detail()->text()).toStdString());
        // No children, and one node for each text in the whole tree: the labels drawn inside the
        // banner must not be exposed beside the name that already contains them.
        EXPECT_EQ(node->childCount(), 0);
        EXPECT_EQ(test::nodesSaying(tree, banner->title()->text()), 1);
        EXPECT_EQ(test::nodesSaying(tree, banner->detail()->text()), 1);

        auto* line = test::findNamed(tree, sleep);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->childCount(), 0) << "its dot, texts and chip are its name";
        EXPECT_EQ(test::nodesSaying(tree, "Sleep disabled"), 1);
        EXPECT_EQ(test::nodesSaying(tree, "Helper approved"), 0) << "the chip's short text is not read";
        EXPECT_NE(test::findNamed(tree, last), nullptr) << "the last revert is a line of its own";

        // Each tile is its title, value and unit, and side, as every kit tile reads.
        for (const char* tile : {"Power, Mains , no battery", "Thermal, Cool , limit Serious"}) {
            auto* node = test::findNamed(tree, tile);
            ASSERT_NE(node, nullptr) << tile;
            EXPECT_EQ(node->childCount(), 0) << tile;
        }
        EXPECT_EQ(test::nodesSaying(tree, "limit Serious"), 1) << "nothing in a tile is read apart";
    }

    // Not holding: no hold time. Sleep disabled: no last revert.
    state.setKeepAwakeStatus(KeepAwakeStatus::off());
    // The revert reason set earlier stays in the state, so the missing line at the end of the loop
    // shows that it is hidden and not that there is nothing to show.
    state.setSleepDisabled(true);
    settle();
    for (const auto& [root, banner] : views) {
        EXPECT_EQ(test::accessibleOf(banner)->text(QAccessible::Name).toStdString(),
                  (banner->title()->text() + ", " + banner->detail()->text()).toStdString());
        auto* tree = test::accessibleOf(root);
        EXPECT_NE(test::findNamed(tree, "Sleep disabled, lid closed: On. Helper installed and approved"),
                  nullptr);
        EXPECT_EQ(test::nodesSaying(tree, "Last turned back on"), 0);
    }
}

TEST_F(AwakeIntegrationsPanesTest, everyPickerIsLabelledAndBothFloorSteppersSpeakPercent) {
    auto& state = harness.start();
    auto* pane = openPaneAndTab(state);
    ASSERT_TRUE(pane);
    using test::ReadControl;
    const auto floor = [](const char* spoken) {
        return ReadControl{QAccessible::SpinBox, "Battery floor", spoken};
    };
    // One comparison of the whole list checks role, name, spoken value and order together, so a
    // picker that is added, moved or left without its label breaks it. Check boxes are not part of
    // this list and are counted at the end of the test.
    EXPECT_EQ(test::readControls(test::accessibleOf(pane)),
              (std::vector<ReadControl>{{QAccessible::ComboBox, "Let go after a quiet session", "10 min"},
                                        floor("20 percent"),
                                        {QAccessible::ComboBox, "Let go when the computer is", "Serious"},
                                        {QAccessible::ComboBox, "Turn sleep back on after", "4 h"}}));
    EXPECT_EQ(test::readControls(test::accessibleOf(tab.get())),
              std::vector<ReadControl>{floor("20 percent")});

    // A step from either speaks the saved value in both.
    tab->floor()->upButton()->click();
    settle();
    for (Kit::Stepper* stepper : {pane->floor(), tab->floor()})
        EXPECT_EQ(test::fullText(test::accessibleOf(stepper)).toStdString(), "25 percent");

    // Exactly one check box for each name: none would mean a switch without a label, two a switch
    // that is read twice.
    for (const char* name : {"Keep awake while agents work", "Lid closed on battery"})
        EXPECT_EQ(test::nodesCalled(test::accessibleOf(pane), QAccessible::CheckBox, name), 1) << name;
}

namespace {

// A tool beside the harness's executable and a HOME of its own.
struct ToolHome {
    ScopedEnvironment env;
    fs::path home;
    fs::path tool;
    // The tests construct this before harness.start(), so the state finds the temporary HOME and
    // the tool from its first look. The harness must outlive it, as the paths lie in the harness's
    // folder.
    explicit ToolHome(const StateHarness& harness) {
        home = harness.dir / "home";
        fs::create_directories(home);
        env.set("HOME", home.string());
        tool = harness.dir / "bin" / "havlorn";
        fs::create_directories(tool.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its permissions change.
        std::ofstream(tool) << "#!/bin/sh\n";
        // A newly written file has no execute bit, and the tool has to look like a program that
        // can be run.
        fs::permissions(tool, fs::perms::owner_all);
    }
};

} // namespace

TEST_F(AwakeIntegrationsPanesTest, installMakesTheLinkAndAForeignFileDisablesIt) {
    ToolHome home(harness);
    auto& state = harness.start();
    auto* pane = open<IntegrationsPane>(state, SettingsPane::integrations, window);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->cliStatus()->text(), "Not installed");
    // A setup text copied before the link is made names the tool itself.
    pane->mcp()->toggle()->click();
    settle();
    pane->mcp()->clientButton(MCPClient::claudeCode)->click();
    // Reads the shown text afresh on each call, so the same check can follow the path as it
    // changes from tool to link and back.
    const auto setup = [&] { return pane->mcp()->setupText()->text().toStdString(); };
    EXPECT_EQ(setup(), MCPConfigSnippet::snippet(MCPClient::claudeCode, home.tool.string()));
    ASSERT_TRUE(pane->cliAction()->isEnabled());
    // ToolHome creates just the home folder, so this click has to make .local/bin as well as the
    // link.
    pane->cliAction()->click();
    const fs::path link = home.home / ".local/bin/havlorn";
    // Asserted first because read_symlink throws on anything that is not a link.
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), home.tool);
    EXPECT_EQ(pane->cliStatus()->text(), "Installed");
    EXPECT_EQ(pane->cliAction()->text(), "Remove");
    // The snippets now call the link, the one on show too.
    EXPECT_EQ(state.cliCommandPath(), link.string());
    EXPECT_EQ(setup(), MCPConfigSnippet::snippet(MCPClient::claudeCode, link.string()));

    // The same button now removes. The status is taken with symlink_status, which looks at the
    // link itself; a plain exists(link) follows it and would report a dangling link as gone.
    pane->cliAction()->click();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(setup(), MCPConfigSnippet::snippet(MCPClient::claudeCode, home.tool.string()));
    std::ofstream(link) << "someone else's\n";
    // The regular file was put there without the pane knowing, so appear() is called to make it
    // look at the disk again. The button is then disabled, which keeps a file Havlorn didn't make
    // from being replaced or removed.
    pane->appear();
    EXPECT_EQ(pane->cliStatus()->text(), "Another havlorn is in the way");
    EXPECT_FALSE(pane->cliAction()->isEnabled());
    EXPECT_FALSE(pane->adminLine()->isVisibleTo(pane));
}

TEST_F(AwakeIntegrationsPanesTest, aFileWhereTheLinkFolderBelongsGivesTheReason) {
    // ~/.local as a regular file: no question of rights, so Install stays
    // offered and its failure names the reason.
    ToolHome home(harness);
    // Placed before the state starts, so the pane meets the obstacle on its first look.
    std::ofstream(home.home / ".local") << "a file\n";
    auto& state = harness.start();
    auto* pane = open<IntegrationsPane>(state, SettingsPane::integrations, window);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->adminLine()->isVisibleTo(pane));
    ASSERT_TRUE(pane->cliAction()->isEnabled());
    pane->cliAction()->click();
    EXPECT_TRUE(pane->outcome()->isVisibleTo(pane));
    // The ending is the system's own text for a path that runs through something other than a
    // folder. The failed install must also leave the status and the file as they were.
    EXPECT_EQ(pane->outcome()->text(), "Couldn't change the command line tool: Not a directory");
    EXPECT_EQ(pane->cliStatus()->text(), "Not installed");
    EXPECT_TRUE(fs::is_regular_file(home.home / ".local"));
}

TEST_F(AwakeIntegrationsPanesTest, noToolShowsTheNoteAndNoButton) {
    // Sets HOME alone, without ToolHome, so no tool lies beside the harness's executable, and the
    // state doesn't look into the home of whoever runs the tests.
    ScopedEnvironment env;
    env.set("HOME", (harness.dir / "home").string());
    auto& state = harness.start();
    auto* pane = open<IntegrationsPane>(state, SettingsPane::integrations, window);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->cliNote()->isVisibleTo(pane));
    EXPECT_EQ(pane->cliNote()->text(),
              "The command line tool ships beside Havlorn. Run Havlorn from its package or build folder.");
    EXPECT_FALSE(pane->cliAction()->isVisibleTo(pane));
}

TEST_F(AwakeIntegrationsPanesTest, clientButtonsCopyTheSnippetAndFollowTheSwitch) {
    ToolHome home(harness);
    auto& state = harness.start();
    auto* pane = open<IntegrationsPane>(state, SettingsPane::integrations, window);
    ASSERT_TRUE(pane);
    auto* mcp = pane->mcp();
    EXPECT_FALSE(mcp->clientButton(MCPClient::cursor)->isEnabled());
    mcp->toggle()->click();
    // The setting is written within the click, but the client buttons follow on the refresh, hence
    // the settle before they are checked.
    EXPECT_TRUE(state.settings().mcp.enabled);
    settle();
    ASSERT_TRUE(mcp->clientButton(MCPClient::cursor)->isEnabled());
    mcp->clientButton(MCPClient::cursor)->click();
    const std::string cursor = MCPConfigSnippet::snippet(MCPClient::cursor, home.tool.string());
    // Guards the next line, since back() on an empty list is undefined.
    ASSERT_FALSE(harness.shell.calls.empty());
    EXPECT_EQ(harness.shell.calls.back(), "clipboard:" + cursor);
    EXPECT_EQ(mcp->clientButton(MCPClient::cursor)->text(), "Copied");
    EXPECT_EQ(mcp->setupText()->text().toStdString(), cursor);
    // Choosing a second client takes "Copied" off the first, so that the caption marks the snippet
    // now on the clipboard and on show.
    mcp->clientButton(MCPClient::claudeCode)->click();
    EXPECT_EQ(mcp->clientButton(MCPClient::cursor)->text(), "Cursor");
    EXPECT_EQ(mcp->destination()->text(), "Run in a terminal");
    EXPECT_EQ(mcp->clientButton(MCPClient::claudeCode)->toolTip(), "Run in a terminal");
}

TEST_F(AwakeIntegrationsPanesTest, allowQuitNeverConfirmsASessionPromptTheUserOpened) {
    auto& state = harness.start();
    auto* pane = open<IntegrationsPane>(state, SettingsPane::integrations, window);
    ASSERT_TRUE(pane);
    auto* mcp = pane->mcp();
    EXPECT_FALSE(mcp->promptBox()->isVisibleTo(pane));

    MCPPrompt prompt;
    prompt.request.kind = "session";
    prompt.request.id = "r1";
    prompt.title = "Codex";
    // While the agent's request still waits for its plan, the box is visible but can't be
    // confirmed.
    prompt.awaitingSessionPlan = true;
    state.setMcpPrompt(prompt);
    settle();
    EXPECT_TRUE(mcp->promptBox()->isVisibleTo(pane));
    EXPECT_FALSE(mcp->allowQuit()->isEnabled());

    // The user's own quit sheet is up; the agent's request has no plan of its own.
    prompt.awaitingSessionPlan = false;
    state.setMcpPrompt(prompt);
    SessionPrompt mine;
    // 42 is a marker that tells the user's own prompt apart when it is looked for after the click.
    mine.startTime = 42;
    state.setSessionPrompt(mine);
    settle();
    ASSERT_TRUE(mcp->allowQuit()->isEnabled());
    // Answering clears the agent's prompt and nothing else. The user's sheet must still be there
    // with its start time of 42, as it was neither confirmed nor replaced on the agent's behalf.
    mcp->allowQuit()->click();
    settle();
    EXPECT_FALSE(state.mcpPrompt());
    ASSERT_TRUE(state.sessionPrompt());
    EXPECT_EQ(state.sessionPrompt()->startTime, 42u);
    EXPECT_FALSE(mcp->promptBox()->isVisibleTo(pane));
}

TEST_F(AwakeIntegrationsPanesTest, toolsBlockCountsTheLastHourFromTheLog) {
    auto& state = harness.start();
    // Times are counted back from the state's clock, the one the entries are compared with.
    const Timestamp now = state.time().now();
    const MCPRequestLog log(harness.appSupport());
    // Two status calls lie on either side of the hour, at 61 and 59 minutes, so a count of 1
    // proves the cut. The request_quit entry is 30 seconds old and yet counts 0: its answer in the
    // app is listed as a result but not counted as a call.
    log.append({now - 61 * 60, "status", "", "ok"});
    log.append({now - 59 * 60, "status", "", "ok"});
    log.append({now - 30, "request_quit", "pid", "confirmed in the app"});
    auto* pane = open<IntegrationsPane>(state, SettingsPane::integrations, window);
    ASSERT_TRUE(pane);
    auto* tools = pane->mcp()->toolsBlock();
    // Labels are found by object name. A label that isn't there yet gives an empty string, so the
    // wait below goes on polling and doesn't follow a null pointer.
    const auto count = [tools](const char* name) {
        auto* label = tools->findChild<Label*>(QStringLiteral("count-") + name);
        return label ? label->text() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return count("status") == "1"; })) << count("status").toStdString();
    EXPECT_EQ(count("request_quit"), "0");
    QList<Label*> results;
    // Hidden labels of the same name are passed over. Three remain, so the list of results also
    // holds the call from 61 minutes ago that the count leaves out, and the newest entry comes
    // first.
    for (auto* label : tools->findChildren<Label*>(QStringLiteral("callResult")))
        if (label->isVisibleTo(tools)) results.push_back(label);
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results.front()->text(), "confirmed in the app");
    // Counts and times change in place every few seconds and hold still as they do.
    EXPECT_TRUE(digitsOfOneWidth(tools->findChild<Label*>(QStringLiteral("count-status"))->font()));
    for (auto* time : tools->findChildren<Label*>(QStringLiteral("callTime")))
        EXPECT_TRUE(digitsOfOneWidth(time->font()));
}
