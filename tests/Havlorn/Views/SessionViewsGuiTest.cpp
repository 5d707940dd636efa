// The session and server views on the offscreen platform: the Agents and
// Projects tabs give the arrows their own rows only, the three sheets answer
// Escape and Return in the popover and in the no-tray window's strip, the
// rows route their actions, a disabled setting row ignores clicks, and the
// main window's pages list, group and confirm; each process tab of the
// popover stands in one card, under the sections that bring their own.
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/SectionCard.h"
#include "Havlorn/Views/Agents/AgentPages.h"
#include "Havlorn/Views/Agents/AgentTabs.h"
#include "Havlorn/Views/Agents/ServerListView.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/Agents/SessionSheetViews.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverSheets.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/PromptSlotView.h"
#include "Havlorn/Views/RowDetailView.h"
#include "Havlorn/Views/TabContents.h"
#include "Havlorn/Views/TabSectionView.h"
#include "Havlorn/Views/Vitals/PopoverVitalsTab.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/PopoverScenes.h"
#include "common/AccessibleWalk.h"

#include "HavlornLogic/foundation/SecretMasker.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <set>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// Gets to a tab the way a user does, by a click on its bar item, after the view is shown and
// settled so that the item has its place. The focus then goes to the popover itself, so the key
// presses that follow start from there and not from whatever the click left focused.
void open(PopoverView& view, PopoverTab tab) {
    view.show();
    settleViews();
    QTest::mouseClick(view.tabBar()->item(tab), Qt::LeftButton);
    view.setFocus();
    settleViews();
}

// Makes a session with one child process, a dev server on port 3000 whose pid is the session's
// plus one. Callers giving several sessions have to leave a gap between their pids, or one
// session's child would share a pid with the next session. The start lies 600 seconds before the
// harness clock, so the session has an age to show.
AgentSession sceneSession(std::int32_t pid, std::string agent, std::string project) {
    AgentSession s;
    s.pid = pid;
    s.startTime = 9;
    s.start = kHarnessStart - 600;
    s.agent = std::move(agent);
    s.project = std::move(project);
    s.footprint = 200 << 20;
    SessionChild c;
    c.pid = pid + 1;
    c.name = "node";
    c.kind = SessionChildKind::devServer;
    c.ports = {3000};
    s.children = {c};
    return s;
}

// Ghosts, two servers in one project, and eight sessions (six drawn).
AppState& startBusy(StateHarness& h) {
    // The scene call comes first because it makes the state that the sessions and projects are
    // then put into. The final settle lets views redraw before a test looks at them.
    auto& state = startScene(h, sceneGhosts(), sceneServers());
    std::vector<AgentSession> sessions;
    // Steps of ten give pids 9000 to 9070, with the children at 9001 to 9071, so no two processes
    // collide. The project names p0 to p7 differ, while the agent is the same for all eight.
    for (int i = 0; i < 8; ++i)
        sessions.push_back(sceneSession(9000 + 10 * i, "Codex", "p" + std::to_string(i)));
    state.setSessions(sessions);
    // The folder is the key the tests look the project row up by. The two pids are the servers its
    // stop button must reach, and 4000, the first port, is the one its web button opens.
    state.setProjects({{"api", "/home/dev/api", {7001, 7002}, 160 << 20, {4000, 8080}}});
    settleViews();
    return state;
}

// Makes a quit plan whose one member is its root process. With canQuit false the root is left out
// with a reason, so the plan has nothing to quit, and the sheet made from it must not answer
// Return.
SessionQuitPlan plan(bool canQuit) {
    SessionQuitPlan p;
    p.rootPID = 9000;
    p.agent = "Codex";
    QuitMember root;
    root.pid = 9000;
    root.name = "codex";
    root.included = canQuit;
    if (!canQuit) root.skipReason = "The app you're using";
    p.members = {root};
    return p;
}

// One row of the key tests: how to make a prompt pend, and which recorded operation each key must
// lead to. The same rows serve the popover, the no-tray window and the Agents page.
struct SheetCase {
    const char* what;
    std::function<void(AppState&)> pend;
    std::string returnCall; // empty: Return does nothing
    // Compared with the first call recorded after Escape, so further calls behind it do not fail a
    // test.
    std::string escapeCall;
};

// The lambdas capture nothing and build a new prompt on each run, so one case can be pended again
// for a second host. The wording of the names matters: the Agents page test picks its cases by
// names that begin with "session".
std::vector<SheetCase> sheetCases() {
    return {
        {"session quit",
         [](AppState& s) {
             s.setSessionPrompt(SessionPrompt{plan(true), 9, std::nullopt, false});
         },
         "confirmSessionQuit", "dismissMCPPrompt"},
        {"session quit, root left alone",
         [](AppState& s) {
             // The same sheet as the case before, but over a plan whose root is not included:
             // Return has nothing to confirm, while Escape still dismisses.
             s.setSessionPrompt(SessionPrompt{plan(false), 9, std::nullopt, false});
         },
         "", "dismissMCPPrompt"},
        {"assistant request",
         [](AppState& s) {
             // Escape here is an answer to the assistant, a denial, where the session sheets are
             // merely dismissed.
             s.setMcpPrompt(MCPPrompt{{}, "PID 4242", "An assistant asked to stop this process.", {}});
         },
         "confirmMCPPrompt", "denyMCPPrompt"},
        {"tree quit",
         [](AppState& s) {
             s.setTreeQuitPrompt(TreeQuitPrompt{{4242, 1}, "Quit cp and what it started?", "d", "r"});
         },
         "confirmTreeQuit", "clearTreeQuitPrompt"},
    };
}

// The recording operations note a call without carrying it out, so a prompt still pends after
// Return or Escape. Each case has to clear it here, or its sheet would still stand when the next
// one is pended.
void clearPrompts(AppState& state) {
    state.setSessionPrompt(std::nullopt);
    state.setMcpPrompt(std::nullopt);
    state.setTreeQuitPrompt(std::nullopt);
    settleViews();
}

} // namespace

// Walks by keys on both tabs over one state, then clicks the buttons in a row of each. The
// recorded calls tell which session, server or project a click was taken to mean.
TEST(SessionViews, arrowsWalkSessionsOnAgentsAndServersOnProjects) {
    StateHarness h;
    auto& state = startBusy(h);
    RecordingPopoverOps ops;
    PopoverView view(state, ops);

    open(view, PopoverTab::agents);
    // One press for each session in the state, not for each row drawn: the walk must end on index
    // 7 although six rows are on screen.
    for (int i = 0; i < 8; ++i)
        press(&view, Qt::Key_Down);
    EXPECT_EQ(view.selection(), PopoverController::sessionKey(state.sessions()[7]))
        << "a session beyond the sixth drawn still has its key";
    auto* agents = dynamic_cast<AgentsTabView*>(view.section()->content());
    ASSERT_NE(agents, nullptr);
    auto* row = agents->row(PopoverController::sessionKey(state.sessions()[0]));
    ASSERT_NE(row, nullptr);
    // The click goes to a point on the row's own surface, because a press on its quit button takes
    // the other path, which is checked next.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, 10));
    settleViews();
    EXPECT_EQ(view.selection(), PopoverController::sessionKey(state.sessions()[0]))
        << "a tap selects the row";
    auto* quit = row->findChild<QAbstractButton*>("quitSessionButton");
    ASSERT_NE(quit, nullptr);
    QTest::mouseClick(quit, Qt::LeftButton);
    // Looks at the last call alone, since the list has not been cleared since the view was made.
    EXPECT_EQ(ops.calls.back(), "requestSessionQuit:" + state.sessions()[0].id());

    open(view, PopoverTab::projects);
    ops.calls.clear();
    // Puts the selection back on the last session, so the walk on this tab starts from a key of
    // another tab's rows. Five presses must bring it to the last server, index 1.
    view.setSelection(PopoverController::sessionKey(state.sessions()[7]));
    for (int i = 0; i < 5; ++i)
        press(&view, Qt::Key_Down);
    EXPECT_EQ(view.selection(), PopoverController::serverKey(state.servers()[1]))
        << "past the sessions, the ghosts, then the servers";
    press(&view, Qt::Key_Return);
    // The list was cleared before the selection was set, so comparing all of it also shows that
    // moving the selection starts no operation by itself. Return adds the one call.
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"openLocalhost:4000"}));

    // The project row's buttons: web, terminal, folder and stop, each routed.
    auto* projects = dynamic_cast<ProjectsTabView*>(view.section()->content());
    ASSERT_NE(projects, nullptr);
    auto* projectRow = projects->row("/home/dev/api");
    ASSERT_NE(projectRow, nullptr);
    ops.calls.clear();
    // The order of the clicks is the order of the expected calls. Four clicks give five calls,
    // because the stop button asks once for each of the project's servers, 7001 and 7002.
    for (const char* name : {"openWeb", "openTerminal", "showFolder", "stopServers"}) {
        auto* button = projectRow->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(ops.calls,
              (std::vector<std::string>{"openLocalhost:4000", "openTerminal:/home/dev/api",
                                        "reveal:/home/dev/api", "stopServer:7001@1", "stopServer:7002@1"}));
}

// Each tab's own content stands in one card; the storm and port sections,
// which bring their cards, stand above it.
TEST(SessionViews, everyProcessTabStandsInOneCardUnderTheSectionsWithCardsOfTheirOwn) {
    StateHarness h;
    auto& state = startBusy(h);
    // The storm alert and the port row further down give two of the tabs a section with a card of
    // its own. Both are set before the popover is made, and the loop requires both sections to be
    // visible.
    state.setStorms({StormAlert{{5120, 2}, "sh", "sh", 1204, 300, 1 << 30}});
    PortWorktreeRow port;
    port.port = 4000;
    port.pid = 7001;
    port.name = "vite";
    port.worktreeLabel = "api";
    state.setPortRows({port});
    settleViews();
    RecordingPopoverOps ops;
    PopoverView view(state, ops);
    // Maps a widget's top-left corner into a common ancestor, so widgets at different depths can
    // be compared by height on screen. The second argument must be an ancestor of the first.
    const auto topIn = [](QWidget* w, QWidget* in) { return w->mapTo(in, QPoint(0, 0)).y(); };
    // A null section name marks a tab that has its one card and nothing above it; for those the
    // loop stops after the headline check.
    for (const auto& [tab, section] :
         std::vector<std::pair<PopoverTab, const char*>>{{PopoverTab::overview, nullptr},
                                                         {PopoverTab::leftBehind, "stormSection"},
                                                         {PopoverTab::agents, nullptr},
                                                         {PopoverTab::projects, "portWorktreeSection"}}) {
        open(view, tab);
        auto* content = dynamic_cast<TabContentView*>(view.section()->content());
        ASSERT_NE(content, nullptr) << toString(tab);
        QWidget* card = content->card();
        ASSERT_NE(card, nullptr) << toString(tab);
        EXPECT_TRUE(card->isVisible()) << toString(tab);
        auto* hero = childOf<PopHero>(content);
        ASSERT_NE(hero, nullptr) << toString(tab);
        EXPECT_TRUE(card->isAncestorOf(hero)) << toString(tab) << ": the headline is in the card";
        if (!section) continue;
        auto* own = content->findChild<QWidget*>(section);
        ASSERT_NE(own, nullptr) << section;
        EXPECT_TRUE(own->isVisible()) << section;
        // Checks the nesting and the next line the order: a section placed inside the tab's card
        // would pass for present and visible, yet draw a card within a card.
        EXPECT_FALSE(card->isAncestorOf(own)) << section << " is no card in a card";
        EXPECT_LT(topIn(own, content), topIn(card, content)) << section << " stands at the top";
    }
    // The overview's rows and footer stand in its card too.
    open(view, PopoverTab::overview);
    // The loop ended on the Projects tab, so the Overview is opened again and its content asked
    // for anew, not kept from the first round.
    auto* overview = dynamic_cast<TabContentView*>(view.section()->content());
    ASSERT_NE(overview, nullptr);
    auto* rows = childOf<OverviewVitalsRows>(overview);
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(overview->card()->isAncestorOf(rows));
    auto* reaper = overview->findChild<QWidget*>("reaperStatus");
    ASSERT_NE(reaper, nullptr);
    EXPECT_TRUE(overview->card()->isAncestorOf(reaper));
    EXPECT_GT(topIn(reaper, overview), topIn(rows, overview)) << "the footer under the rows";
}

// The popover and the window watch one state and record into one list of calls. Each case is
// therefore pended, answered and cleared for one host before the other gets its turn, and the
// calls are emptied before each key, so that a call belongs to the key just pressed.
TEST(SessionViews, sheetsAnswerEscapeAndReturnInThePopoverAndTheNoTrayStrip) {
    StateHarness h;
    auto& state = startBusy(h);
    RecordingPopoverOps ops;
    PopoverView view(state, ops);
    open(view, PopoverTab::agents);
    GivenFileChooser files{std::nullopt};
    MainWindow window(state, ops, files);
    // In this mode the window shows prompts in its own slot, which the loop reads. The test after
    // this one covers the window with a tray.
    window.setNoTray(true);
    window.show();
    settleViews();

    for (const auto& c : sheetCases()) {
        for (QWidget* host : {static_cast<QWidget*>(&view), static_cast<QWidget*>(&window)}) {
            c.pend(state);
            settleViews();
            // The slot is looked up for the host under test, since both hosts have one and a sheet
            // in the wrong slot must not count.
            auto* slot = host == &view ? view.promptSlot() : window.promptSlot();
            ASSERT_NE(slot->sheet(), nullptr) << c.what;
            EXPECT_TRUE(slot->sheet()->isVisible()) << c.what;
            ops.calls.clear();
            press(host, Qt::Key_Return);
            // An empty returnCall stands for no call at all, so it is turned into an empty list
            // and not into a list holding an empty string.
            EXPECT_EQ(ops.calls, c.returnCall.empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.returnCall})
                << c.what;
            ops.calls.clear();
            // Escape can follow Return on the same sheet because the recorded confirmation did not
            // end the prompt.
            press(host, Qt::Key_Escape);
            ASSERT_FALSE(ops.calls.empty()) << c.what;
            EXPECT_EQ(ops.calls.front(), c.escapeCall) << c.what;
            clearPrompts(state);
        }
    }
}

// With a tray the session sheet stands on the Agents page; the keys answer it
// wherever the window's focus is, as in the popover.
TEST(SessionViews, theAgentsPagesInlineSessionSheetAnswersReturnAndEscape) {
    StateHarness h;
    auto& state = startBusy(h);
    RecordingPopoverOps ops;
    GivenFileChooser files{std::nullopt};
    MainWindow window(state, ops, files);
    window.show();
    // The page is chosen through the stored preference and no click, so it has to be set before
    // the current page is read. The pointer then serves the whole loop, while the sheet on the
    // page comes and goes.
    state.preferences().setString("mainWindowTab", "agents");
    settleViews();
    auto* page = dynamic_cast<AgentsPage*>(window.currentPage());
    ASSERT_NE(page, nullptr);

    for (const auto& c : sheetCases()) {
        // A find at position 0 is a test for the beginning of the name: both "session quit" cases
        // stay, while "assistant request" and "tree quit" are passed over, as they are not session
        // sheets.
        if (std::string(c.what).rfind("session", 0) != 0) continue;
        c.pend(state);
        settleViews();
        // The confirmation is asked for again in every round and not kept, since clearing the
        // prompt ends it.
        ASSERT_NE(page->confirmation(), nullptr) << c.what;
        EXPECT_TRUE(page->confirmation()->isVisible()) << c.what;
        ops.calls.clear();
        // The key goes to the window and not to the sheet or page, which is how the test shows
        // that the answer does not hang on where the focus is.
        press(&window, Qt::Key_Return);
        EXPECT_EQ(ops.calls,
                  c.returnCall.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.returnCall})
            << c.what;
        ops.calls.clear();
        press(&window, Qt::Key_Escape);
        ASSERT_FALSE(ops.calls.empty()) << c.what;
        EXPECT_EQ(ops.calls.front(), c.escapeCall) << c.what;
        clearPrompts(state);
    }
}

// The titles are chosen to mislead: a prompt titled like a session must wait, and one that
// mentions a session must show. The awaitingSessionPlan flag alone may decide, so a check on the
// title's words would fail one half of the test.
TEST(SessionViews, anAssistantsSessionRequestWaitsForItsPlanWhateverItsTitle) {
    StateHarness h;
    auto& state = startBusy(h);
    RecordingPopoverOps ops;
    PopoverView view(state, ops);
    open(view, PopoverTab::agents);
    // The last value sets awaitingSessionPlan, the field cleared below.
    MCPPrompt prompt{{}, "Codex session", "An assistant asked to quit this session.", {}, true};
    state.setMcpPrompt(prompt);
    settleViews();
    EXPECT_EQ(view.promptSlot()->sheet(), nullptr) << "its session sheet follows once planned";
    prompt.awaitingSessionPlan = false;
    prompt.title = "That session already ended";
    state.setMcpPrompt(prompt);
    settleViews();
    EXPECT_NE(dynamic_cast<MCPConfirmSheet*>(view.promptSlot()->sheet()), nullptr);
}

// Uses one row in both conditions, first switched on but disabled, then enabled. The callback list
// tells whether a click got through, and the toggle's own state tells whether the value was kept.
TEST(SessionViews, aDisabledSettingRowIgnoresClicksAndKeepsItsValue) {
    std::vector<bool> changes;
    ToolSettingRow row("Quit automatically", [&](bool on) { changes.push_back(on); });
    row.resize(300, 40);
    // The last two arguments are the value and whether the row is enabled: on, yet not to be
    // changed.
    row.set("Only processes left behind by an agent", std::nullopt, true, false);
    row.show();
    settleViews();
    auto* toggle = row.toggle();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(changes.empty());
    // The dimming comes from an effect on the whole row. The pointer is used again after the row
    // is enabled, so the row must keep this effect and change its opacity, not replace it.
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(row.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.55);

    row.set("Only processes left behind by an agent", std::nullopt, true, true);
    // The value starts as on, so the first click that counts reports false, and the list holds
    // that one change.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(changes, (std::vector<bool>{false}));
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
}

// Figures that change in place keep their width: digits of one width in the
// setting row's value, the quit sheet's ports, the kill-all sheet's footprints,
// the kill-all button's "frees …" and an expanded row's live figures.
TEST(SessionViews, figuresThatChangeInPlaceTakeDigitsOfOneWidth) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts());
    RecordingPopoverOps ops;
    ToolSettingRow row("Flag heavy writers", {});
    row.set("Over 500 MB a minute", QStringLiteral("512 MB/min"), true, true);
    // The figure's label is found by its text, so it must be a label holding exactly the figure.
    // If the row joined it with other words the pointer would stay null and the assertion would
    // stop the test.
    const QLabel* value = nullptr;
    for (const auto* label : row.findChildren<QLabel*>())
        if (label->text() == "512 MB/min") value = label;
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(test::digitsOfOneWidth(value->font()));

    SessionQuitPlan withPorts = plan(true);
    // The ports are given here because the shared plan has none, and the sheet's port figures are
    // what is being measured.
    withPorts.members.front().ports = {3000, 5173};
    QuitMember kept;
    kept.pid = 9001;
    kept.name = "launchd";
    kept.skipReason = "System process";
    withPorts.members.push_back(kept);
    state.setSessionPrompt(SessionPrompt{withPorts, 9, std::nullopt, false});
    SessionQuitSheet quit(state, ops, nullptr);
    const auto* ports = quit.findChild<QWidget*>("memberPorts");
    ASSERT_NE(ports, nullptr);
    EXPECT_TRUE(test::digitsOfOneWidth(ports->font()));

    // The kill-all sheet reads its plan from the state, so the plan has to be prepared before the
    // sheet is made. The plan covers the scene's ghosts, and one footprint is expected for each of
    // them.
    state.prepareKillAll();
    ASSERT_TRUE(state.killAllPlan());
    ConfirmSheet killAll(state, ops, nullptr);
    const auto footprints = killAll.findChildren<QWidget*>("ghostFootprint");
    ASSERT_EQ(footprints.size(), static_cast<qsizetype>(state.ghosts().size()));
    for (const auto* footprint : footprints)
        EXPECT_TRUE(test::digitsOfOneWidth(footprint->font()));
    // The button class gives its font directly, so no button has to be found for this check.
    EXPECT_TRUE(test::digitsOfOneWidth(ProminentButton::trailingFont()));

    RowDetailView detail;
    RowDetailModel::Facts facts;
    facts.pid = 4242;
    detail.set(
        RowDetailModel::make(facts, TreeUsage{12.5, 1 << 20, BatteryImpact::high}, true, kHarnessStart));
    // Counts the matches so that the loop cannot pass by finding nothing. The three are the
    // processor share, where 12.5 is shown rounded as 13%, the memory figure, where 1 << 20 bytes
    // ends in MB, and the battery word High.
    int figures = 0;
    for (const auto* label : detail.findChildren<QLabel*>())
        if (label->text() == "13%" || label->text() == "High" || label->text().endsWith("MB")) {
            ++figures;
            EXPECT_TRUE(test::digitsOfOneWidth(label->font())) << label->text().toStdString();
        }
    EXPECT_EQ(figures, 3);
}

// Drives one row through its menu actions, its clock and a change of owner. The menu actions are
// run directly on the row, so their routing is tested without opening a menu.
TEST(SessionViews, serverRowRoutesItsActionsAndCopiesTheMaskedCommand) {
    RecordingPopoverOps ops;
    auto server = sceneServers()[0];
    // The command line has an argument that the masker is meant to hide. The copy is expected in
    // its masked form, whereas protecting uses the full command line.
    server.commandLine = "uvicorn app:main --token s3cret-token-value";
    server.cwd = "/home/dev/api";
    ServerRow row(server, ops);
    row.set(server, true, PortHealthTracker::Health::responding, false, kHarnessStart);
    row.show();
    settleViews();
    using A = ServerRowModel::MenuAction;
    // The calls are compared as a whole list, so each action must give exactly one call, in this
    // order. A forced kill goes out as the same stop call as the project's button uses.
    for (auto a : {A::copyCommand, A::copyPID, A::protect, A::openTerminal, A::forceKill})
        row.run(a);
    EXPECT_EQ(ops.calls,
              (std::vector<std::string>{"copy:" + SecretMasker::maskCommandLine(*server.commandLine),
                                        "copy:7001", "protect:" + *server.commandLine,
                                        "openTerminal:/home/dev/api", "stopServer:7001@1"}));
    auto* kill = row.findChild<QAbstractButton*>("killServer");
    ASSERT_NE(kill, nullptr);
    EXPECT_TRUE(kill->isVisible()) << "selected: the kill tile shows without the pointer";

    // Only the clock moved: the uptime follows it, and nothing else changes.
    server.startDate = kHarnessStart - 300;
    // The start is 300 seconds back. One second later the age is 301 seconds, which reads the same
    // in whole minutes, so the model must compare equal; after an hour it is 3900 seconds and the
    // text must differ.
    row.set(server, true, PortHealthTracker::Health::responding, false, kHarnessStart);
    const auto before = row.model();
    row.set(server, true, PortHealthTracker::Health::responding, false, kHarnessStart + 1);
    EXPECT_EQ(row.model(), before);
    row.set(server, true, PortHealthTracker::Health::responding, false, kHarnessStart + 3600);
    EXPECT_NE(row.model().uptime, before.uptime);
    EXPECT_EQ(row.model().uptime, ServerRowModel::uptimeText(server, kHarnessStart + 3600));

    auto foreign = server;
    // With another owner the menu is emptied and the kill tile hidden, although the row is still
    // selected.
    foreign.ownedByCurrentUser = false;
    row.set(foreign, true, PortHealthTracker::Health::unknown, false, kHarnessStart);
    EXPECT_TRUE(row.model().menu.empty());
    EXPECT_FALSE(kill->isVisible());
    ops.calls.clear();
    // Runs the action without going through the menu, so the refusal has to lie in the row itself
    // and not just in the hidden controls.
    row.run(A::kill);
    EXPECT_TRUE(ops.calls.empty()) << "another user's server is never stopped";
}

// What a screen reader invokes on the row itself: "Kill" exists on every
// server row but stops only a stoppable one; "Quit session" stays while the
// row shows its spinner.
TEST(SessionViews, rowsOfferTheirAccessibleActions) {
    RecordingPopoverOps ops;
    // Finds the row's action by name, as assistive technology would. True means the action was
    // offered and invoked, not that it had an effect; the recorded calls show that. The null
    // checks are expectations followed by a return because gtest's fatal assertions cannot be used
    // in a lambda that returns a value.
    const auto invoke = [](QWidget* row, const QString& name) {
        auto* iface = QAccessible::queryAccessibleInterface(row);
        EXPECT_NE(iface, nullptr);
        auto* actions = iface ? iface->actionInterface() : nullptr;
        EXPECT_NE(actions, nullptr);
        if (!actions) return false;
        if (!actions->actionNames().contains(name)) return false;
        actions->doAction(name);
        return true;
    };

    auto own = sceneServers()[0];
    auto foreign = own;
    foreign.ownedByCurrentUser = false;
    struct Case {
        const char* what;
        DevServer server;
        bool killing;
        std::vector<std::string> calls;
    };
    // Both rows must offer the action, and the expected calls differ: one stop for the user's own
    // server, none for the foreign one.
    for (const auto& c : std::vector<Case>{{"own", own, false, {"stopServer:7001@1"}},
                                           {"another user's", foreign, false, {}}}) {
        ops.calls.clear();
        ServerRow row(c.server, ops);
        row.set(c.server, false, PortHealthTracker::Health::unknown, c.killing, kHarnessStart);
        EXPECT_EQ(row.accessibleName(), QString::fromStdString(row.model().summary)) << c.what;
        EXPECT_TRUE(invoke(&row, "Kill")) << c.what << ": the action exists on every row";
        EXPECT_EQ(ops.calls, c.calls) << c.what;
    }

    auto session = sceneSession(9000, "Codex", "api");
    AgentSessionRow row(session, ops);
    // The set holds the keys of the quits under way. With this session's key in it the row shows
    // the spinner in place of its usual end, which the assertion confirms before the action is
    // tried.
    row.set(session, false, {SessionRowModel::killKey(session)}, kHarnessStart);
    ASSERT_EQ(row.model().trailing, SessionRowModel::Trailing::spinner);
    ops.calls.clear();
    EXPECT_TRUE(invoke(&row, "Quit session"));
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"requestSessionQuit:" + session.id()}));
}

// A plain name wraps to a second line in a narrow row, and the row grows for
// it, also after the name changes.
TEST(SessionViews, aServerRowGrowsForAWrappedName) {
    RecordingPopoverOps ops;
    auto server = sceneServers()[0];
    server.name = "a-rather-long-server-name with several words that cannot fit";
    ServerRow row(server, ops);
    row.resize(600, 60);
    row.show();
    settleViews();
    // The wrapping concerns the plain form of the name line, so the test first makes sure that
    // this server gets that form and that the row's height depends on its width at all.
    ASSERT_EQ(row.model().nameLine, ServerRowModel::NameLine::plain);
    ASSERT_TRUE(row.hasHeightForWidth());
    // Both heights are asked for widths the row does not have; it stays 600 wide. At 1200 the name
    // fits on one line, at 330 it has to wrap.
    const int wide = row.heightForWidth(1200);
    const int narrow = row.heightForWidth(330);
    EXPECT_GT(narrow, wide);
    server.name = "api";
    row.set(server, false, PortHealthTracker::Health::unknown, false, kHarnessStart);
    settleViews();
    // The narrow width with a short name must give the same height as the wide one with the long
    // name. A height remembered from the old name would fail here.
    EXPECT_EQ(row.heightForWidth(330), wide) << "a short name takes one line again";
}

// Both pages are built directly on the state, without a main window. A click records a request and
// changes nothing else, so the test itself then sets the state that would follow and checks what
// the page makes of it.
TEST(SessionViews, agentsPageConfirmsInlineAndProjectsPageExpandsAServer) {
    StateHarness h;
    auto& state = startBusy(h);
    RecordingPopoverOps ops;
    AgentsPage agents(state, ops);
    agents.show();
    settleViews();
    auto* quit = agents.findChild<QAbstractButton*>("quitSessionButton");
    ASSERT_NE(quit, nullptr);
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(ops.calls.back(), "requestSessionQuit:" + state.sessions()[0].id());
    EXPECT_EQ(agents.confirmation(), nullptr);
    state.setSessionPrompt(SessionPrompt{plan(true), 9, std::nullopt, false});
    settleViews();
    ASSERT_NE(agents.confirmation(), nullptr);
    EXPECT_TRUE(agents.confirmation()->isVisible());
    // Removes the last sessions while the prompt pends, so the sheet and the note for an empty
    // list have to stand on the page together.
    state.setSessions({});
    settleViews();
    EXPECT_NE(agents.confirmation(), nullptr) << "it stays while pending, also with no sessions left";
    EXPECT_TRUE(agents.findChild<QWidget*>("noSessions")->isVisible());

    ProjectsPage projects(state, ops);
    projects.show();
    settleViews();
    auto* row = projects.row("7001@1");
    ASSERT_NE(row, nullptr);
    ops.calls.clear();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"toggleRowDetail:server:7001@1"}));
    // The detail key is "server:" followed by the server's id. The click recorded a toggle without
    // opening anything, so the expansion is set by hand.
    state.setExpandedRowID("server:7001@1");
    settleViews();
    ASSERT_NE(projects.detail(), nullptr);
    EXPECT_TRUE(projects.detail()->isVisible());
    EXPECT_TRUE(row->model().selected);
}

// By keys alone: a project's servers are one Tab stop the arrows walk, Space
// opens the one the keyboard is on; each session's quit button says which
// session it quits.
TEST(SessionViews, projectRowsAreWalkedByKeysAndEachQuitButtonSaysItsSession) {
    StateHarness h;
    auto& state = startBusy(h);
    RecordingPopoverOps ops;
    QWidget host;
    // A button ahead of the page gives Tab a known place to start from, and the column below puts
    // it first.
    auto* before = new QPushButton("Before", &host);
    auto* projects = new ProjectsPage(state, ops, &host);
    auto* column = new QVBoxLayout(&host);
    column->addWidget(before);
    column->addWidget(projects);
    host.resize(640, 700);
    host.show();
    host.activateWindow();
    // Qt reports a focus widget for the active window. The keys below go to that widget, so
    // without an active window they would have no receiver.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    settleViews();
    // Null means that the focus is somewhere other than on a server row. It is asked anew after
    // each key, because the focus moves.
    const auto focused = [] { return dynamic_cast<ServerRow*>(QApplication::focusWidget()); };
    // Sends the key to whichever widget has the focus now and hides the shared helper of the same
    // name, which is given a fixed widget. Focus movement could not be followed with that one.
    const auto press = [](int key) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        settleViews();
    };
    before->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    ASSERT_NE(focused(), nullptr) << "Tab reaches the rows";
    const std::string first = focused()->server().id;
    press(Qt::Key_Down);
    ASSERT_NE(focused(), nullptr);
    const std::string second = focused()->server().id;
    EXPECT_NE(second, first) << "Down moves the focus to the next server";
    EXPECT_TRUE(focused()->model().selected);
    press(Qt::Key_Down);
    // The scene has two servers, so a second Down has no row left to go to and must not wrap round
    // to the first.
    EXPECT_EQ(focused()->server().id, second) << "the last row stays";
    ops.calls.clear();
    press(Qt::Key_Space);
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"toggleRowDetail:server:" + second}));
    press(Qt::Key_Home);
    EXPECT_EQ(focused()->server().id, first);
    // One stop: Tab leaves the card, Shift+Tab comes back to the row it left.
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), nullptr);
    press(Qt::Key_Backtab);
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->server().id, first);

    AgentsPage agents(state, ops);
    agents.show();
    settleViews();
    // All quit buttons share one name here, as every session is a Codex one, so the description
    // has to tell them apart. An insert that finds its text already in the set reports false and
    // shows the duplicate.
    std::set<QString> names;
    const auto quits = agents.findChildren<QAbstractButton*>("quitSessionButton");
    ASSERT_FALSE(quits.empty());
    for (auto* quit : quits) {
        EXPECT_EQ(quit->accessibleName(), "Quit Codex session");
        EXPECT_TRUE(names.insert(quit->accessibleDescription()).second)
            << "two quit buttons said alike: " << quit->accessibleDescription().toStdString();
    }
}

// A refresh pass in which no server or session changed still moves the
// pages' uptimes on to its time.
TEST(SessionViews, pagesMoveUptimesOnWithEachRefreshPass) {
    StateHarness h;
    auto servers = sceneServers();
    // Ten seconds before the harness clock, which is why the first uptime read below is "up 10s".
    servers[0].startDate = kHarnessStart - 10;
    Sample first = sampleOf({});
    first.servers = servers;
    first.sessions = {sceneSession(9000, "Codex", "web")};
    first.sessions[0].start = kHarnessStart - 30;
    // The sample is given to the fake sampler before the start, so the state begins with these
    // servers and sessions.
    h.fakes.sampler->last = first;
    auto& state = h.start();
    // No port probe in between: its answers redraw the Projects page anyway.
    state.setLastProbe(state.time().now());
    RecordingPopoverOps ops;
    ProjectsPage projects(state, ops);
    AgentsPage agents(state, ops);
    projects.show();
    agents.show();
    settleViews();
    const auto session = state.sessions()[0];
    ASSERT_NE(projects.row("7001@1"), nullptr);
    ASSERT_NE(agents.row(session.id()), nullptr);
    EXPECT_EQ(projects.row("7001@1")->model().uptime, "up 10s");

    const double period = state.refreshPeriod();
    Sample later = first;
    // A copy of the first sample in which just the snapshot's time has moved. The servers and
    // sessions are equal, so a page that redraws on list changes alone would keep its old uptimes.
    later.snapshot = ProcessSnapshot(kHarnessStart + period, {});
    h.fakes.sampler->samples.push_back(later);
    // Moves the clock by exactly one refresh period to bring on the next pass. The check time
    // asserted next proves that the pass ran, so a failure further down is the pages' and not the
    // timer's.
    h.fakes.time->advance(period);
    settleViews();
    ASSERT_EQ(state.lastCheck(), kHarnessStart + period);
    EXPECT_EQ(projects.row("7001@1")->model().uptime,
              ServerRowModel::uptimeText(servers[0], kHarnessStart + period));
    EXPECT_NE(projects.row("7001@1")->model().uptime, "up 10s");
    // The text for the old time is kept to be compared last: if both times gave the same words,
    // the equality in between would hold even for a row that had not moved.
    const auto sessionBefore = SessionRowModel::detailsText(session, kHarnessStart);
    EXPECT_EQ(agents.row(session.id())->model().details,
              SessionRowModel::detailsText(session, kHarnessStart + period));
    EXPECT_NE(agents.row(session.id())->model().details, sessionBefore);
}

// The pages keep their cards and rows by position and refill them, so after
// a change every row, button and the open detail must speak for the new list.
TEST(SessionViews, pagesRefillTheirRowsWhenTheListChanges) {
    StateHarness h;
    auto& state = startBusy(h);
    RecordingPopoverOps ops;
    AgentsPage agents(state, ops);
    ProjectsPage projects(state, ops);
    agents.show();
    projects.show();
    auto servers = sceneServers();
    // Different folders give the page two projects to begin with. After the change one server is
    // left, in the second folder, so the first place has to be filled with what stood elsewhere.
    servers[0].cwd = "/home/dev/api";
    servers[1].cwd = "/home/dev/docs";
    state.setServers(servers);
    state.setExpandedRowID("server:7001@1");
    settleViews();
    ASSERT_NE(projects.detail(), nullptr);

    // The change shrinks both lists, from eight sessions to two and from two servers to one. Rows
    // kept by position must be refilled at the front and hidden at the end.
    state.setSessions({sceneSession(9500, "Claude Code", "web"), sceneSession(9600, "Codex", "cli")});
    auto web = servers[1];
    web.id = "7003@1";
    web.identity = ProcessIdentity{7003, 1};
    web.pid = 7003;
    web.name = "vite";
    state.setServers({web});
    settleViews();

    // The rows carry no meta-object: findChildren<T> would match every widget. Hidden ones
    // (a list's spares, its measuring row) show nothing.
    const auto count = [](const QWidget& page, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        // The pointer argument is null and serves to tell the lambda which type to count.
        int n = 0;
        for (auto* w : page.findChildren<QWidget*>())
            n += dynamic_cast<T*>(w) != nullptr && w->isVisibleTo(&page);
        return n;
    };
    EXPECT_EQ(count(agents, static_cast<AgentSessionRow*>(nullptr)), 2);
    EXPECT_EQ(agents.row(state.sessions()[0].id())->session().pid, 9500);
    EXPECT_EQ(agents.row("9000"), nullptr);
    // Takes the first button on the page, which stood for session 9000 before. Its click must now
    // carry the new first session's id, so a handler that kept the old one would show up here.
    auto* quit = agents.findChild<QAbstractButton*>("quitSessionButton");
    ASSERT_NE(quit, nullptr);
    ops.calls.clear();
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"requestSessionQuit:" + state.sessions()[0].id()}));

    EXPECT_EQ(count(projects, static_cast<ServerRow*>(nullptr)), 1);
    EXPECT_EQ(projects.row("7001@1"), nullptr);
    auto* row = projects.row("7003@1");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->server().name, "vite");
    // The object name follows the server too, so that a lookup by name does not find a row that
    // has since been refilled.
    EXPECT_EQ(row->objectName(), "serverRow-7003@1");
    EXPECT_FALSE(row->model().selected);
    // The test does not clear the expanded id itself, so a detail for a server no longer in the
    // list must go by the page's or the state's own doing. A missing detail and a hidden one both
    // count.
    EXPECT_TRUE(projects.detail() == nullptr || !projects.detail()->isVisible()) << "the open row is gone";
    ops.calls.clear();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"toggleRowDetail:server:7003@1"}));
}

// Builds the three sections apart from any tab, over data set beforehand, and clicks their buttons
// in a fixed order. The calls are then read by position, which is why their number is asserted
// first.
TEST(SessionViews, sectionsAskForTheirQuitsAndSettings) {
    StateHarness h;
    auto& state = startBusy(h);
    RecordingPopoverOps ops;
    DiskWriteAlert alert;
    alert.identity = {4242, 1};
    alert.name = "cp";
    alert.bytesPerMinute = 6e8;
    alert.since = state.time().now() - 240;
    state.setDiskWriters({alert});
    state.setStorms({StormAlert{{5120, 2}, "sh", "sh", 1204, 300, 1 << 30}});
    TrackedModel model;
    model.model.name = "llama3:8b";
    model.model.sizeBytes = 4'700'000'000;
    model.lastActive = state.time().now() - 7200;
    state.setLocalModels({model});
    settleViews();

    DiskWriteSection disk(state, ops, nullptr);
    StormSection storm(state, ops, nullptr);
    LocalModelsSection models(state, ops, nullptr);
    for (QWidget* w :
         {static_cast<QWidget*>(&disk), static_cast<QWidget*>(&storm), static_cast<QWidget*>(&models)})
        w->show();
    settleViews();
    QTest::mouseClick(disk.findChild<QAbstractButton*>("quitDiskWriter"), Qt::LeftButton);
    QTest::mouseClick(storm.findChild<QAbstractButton*>("quitStorm"), Qt::LeftButton);
    QTest::mouseClick(models.findChild<QAbstractButton*>("unloadIdleModels"), Qt::LeftButton);
    QTest::mouseClick(models.findChild<QAbstractButton*>("unloadModel"), Qt::LeftButton);
    // The alert starts switched on, so this one click must ask for it to be turned off.
    QTest::mouseClick(disk.alertSetting()->toggle(), Qt::LeftButton);
    ASSERT_EQ(ops.calls.size(), 5u);
    // The call is the pid, the title, a detail text and the reason, joined by colons. The start
    // and the end are compared and the detail between them is left open.
    EXPECT_TRUE(ops.calls[0].starts_with("requestTreeQuit:4242:Quit cp and what it started?:"));
    EXPECT_TRUE(ops.calls[0].ends_with(":Disk writes"));
    EXPECT_TRUE(ops.calls[1].ends_with(":Process storm"));
    EXPECT_EQ(ops.calls[2], "unloadIdleModels");
    // The key is the provider, a colon and the model's name, which has a colon of its own. The
    // provider was not set above, so this is its default, and the same key marks the model as
    // unloading below.
    EXPECT_EQ(ops.calls[3], "unloadModel:ollama:llama3:8b");
    EXPECT_EQ(ops.calls[4], "setDiskWritesEnabled:off");

    state.setUnloadingModels({"ollama:llama3:8b"});
    settleViews();
    EXPECT_FALSE(models.findChild<QAbstractButton*>("unloadModel")->isEnabled())
        << "disabled while it unloads";
}

// A project of 120 servers: only the rows near the view have widgets, a
// scroll makes the ones it reaches, and assistive technology still finds
// every row, a row without a widget by its summary and its "Kill".
TEST(SessionViews, projectsPageMakesRowsNearTheViewAndEveryRowReachesAssistiveTechnology) {
    StateHarness h;
    auto& state = startScene(h, {});
    std::vector<DevServer> many;
    // Copies one server 120 times with its own pid, identity, id and port each. Ids must differ
    // because rows are looked up by them, while the shared folder keeps all copies in one project
    // and so in one list.
    for (int i = 0; i < 120; ++i) {
        auto s = sceneServers()[0];
        s.pid = 8000 + i;
        s.identity = ProcessIdentity{8000 + i, 1};
        s.id = s.identity->description();
        s.ports = {static_cast<std::uint16_t>(10000 + i)};
        s.cwd = "/home/dev/api";
        many.push_back(s);
    }
    state.setServers(many);
    RecordingPopoverOps ops;
    QScrollArea area;
    // Lets the page take the viewport's width and grow to the height it needs. The scroll area
    // owns the page from setWidget on.
    area.setWidgetResizable(true);
    auto* page = new ProjectsPage(state, ops);
    area.setWidget(page);
    area.resize(800, 500);
    area.show();
    settleViews();

    // Counts the row widgets that would be drawn on the page; hidden ones that are kept for reuse
    // or for measuring are left out.
    const auto shownRows = [&] {
        int n = 0;
        for (auto* w : page->findChildren<QWidget*>())
            n += dynamic_cast<ServerRow*>(w) && w->isVisibleTo(page);
        return n;
    };
    EXPECT_GT(shownRows(), 0);
    EXPECT_LT(shownRows(), 20) << "rows far below the view have no widget";
    ASSERT_NE(page->row(many.front().id), nullptr);
    EXPECT_EQ(page->row(many.back().id), nullptr);
    // The copies differ in numbers alone, so the first row's height stands for all. The page must
    // be at least 120 times as tall, which shows that room is kept for rows that have no widget
    // yet.
    const int rowHeight = page->row(many.front().id)->sizeHint().height();
    EXPECT_GT(rowHeight, 0);
    EXPECT_EQ(page->row(many.front().id)->height(), rowHeight);
    EXPECT_GE(page->height(), 120 * rowHeight) << "the list is as tall as all its rows";

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    settleViews();
    ASSERT_NE(page->row(many.back().id), nullptr) << "the scroll made the last row";
    // Scrolling away takes a row out of reach again, so a row pointer from before a scroll must
    // not be relied on after it; the row is to be looked up by id.
    EXPECT_EQ(page->row(many.front().id), nullptr);
    EXPECT_LT(shownRows(), 20);

    ServerListView* list = nullptr;
    // Looks by dynamic_cast because a search by type needs a meta-object. One project means one
    // list to find.
    for (auto* w : page->findChildren<QWidget*>())
        if (auto* l = dynamic_cast<ServerListView*>(w)) list = l;
    ASSERT_NE(list, nullptr);
    auto* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(iface, nullptr);
    ASSERT_EQ(iface->childCount(), 120);
    // The view is at the end now, so the first row has no widget and its name and action have to
    // come from the list itself.
    auto* first = iface->child(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name),
              QString::fromStdString(ServerRowModel::spokenSummary(many.front())));
    ASSERT_NE(first->actionInterface(), nullptr);
    ASSERT_TRUE(first->actionInterface()->actionNames().contains("Kill"));
    ops.calls.clear();
    // Invoked on a row that is not on screen: the stop must still reach the first server and not
    // one of those drawn.
    first->actionInterface()->doAction("Kill");
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"stopServer:" + many.front().id}));
    auto* last = iface->child(119);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->object(), page->row(many.back().id)) << "a row with a widget speaks through it";
}

// A row in the windowed list is as tall as the same row in a plain column at
// that width, whatever makes its height: a name that may wrap, a second port
// line, a lock, a branch, no identity, no folder.
TEST(SessionViews, projectsPageRowsAreAsTallAsInAColumn) {
    StateHarness h;
    auto& state = startScene(h, {});
    // Each server below varies one thing that can change a row's height. Those copied from this
    // one get ids of their own, or the lookup by id in the loop would mix them up.
    auto plain = sceneServers()[0];
    plain.cwd = "/home/dev/api";
    auto ports = sceneServers()[1];
    ports.cwd = "/home/dev/docs";
    ports.ports = {4000, 4001};
    ports.framework = "Vite";
    auto locked = plain;
    locked.id = "foreign-7005";
    locked.identity.reset();
    locked.pid = 7005;
    locked.ownedByCurrentUser = false;
    locked.protection = ProtectionReason::otherUser();
    locked.cwd = "/srv/other";
    auto branch = plain;
    branch.id = "7006@1";
    branch.identity = ProcessIdentity{7006, 1};
    branch.pid = 7006;
    branch.cwd = "/home/dev/shop";
    RepoInfo repo;
    repo.repoName = "shop";
    repo.mainRepoPath = "/home/dev/shop";
    repo.branch = "main";
    repo.workTreePath = "/home/dev/shop";
    branch.repo = RepoStatus::repo(repo);
    // Has neither identity nor start time, and its folder is the root with no repository, so the
    // row has fewer texts to lay out.
    auto unseen = plain;
    unseen.id = "7007@1";
    unseen.identity.reset();
    unseen.pid = 7007;
    unseen.cwd = "/";
    unseen.repo = RepoStatus::noRepo("/");
    unseen.startDate.reset();
    // Left at its defaults apart from id, pid, port and name: no folder, no command line and no
    // start time are given.
    DevServer foreign;
    foreign.id = "foreign-7008";
    foreign.pid = 7008;
    foreign.ports = {8080};
    foreign.name = "nginx";
    state.setServers({plain, ports, locked, branch, unseen, foreign});
    RecordingPopoverOps ops;
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* page = new ProjectsPage(state, ops);
    area.setWidget(page);
    // Tall enough for all six rows to have widgets at once, which the loop needs, as a row outside
    // the view would be looked up as null.
    area.resize(900, 700);
    area.show();
    settleViews();

    for (const auto& s : state.servers()) {
        SCOPED_TRACE(s.id);
        auto* row = page->row(s.id);
        ASSERT_NE(row, nullptr);
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        // The comparison row is laid out by an ordinary column, without the list's own measuring,
        // and gets its content from the constructor alone.
        auto* alone = new ServerRow(s, ops, &column);
        layout->addWidget(alone);
        // The width is the one the list gave its row, since a name may wrap differently at
        // another. The height of 10 is too low for a row, so the result is what the row needs and
        // not spare room shared out to it.
        column.resize(row->width(), 10);
        column.show();
        settleViews();
        EXPECT_EQ(row->height(), alone->height())
            << "hint " << alone->sizeHint().height() << ", for width " << alone->heightForWidth(row->width());
    }
}

// The lowest card drawn on a page.
SectionCard* lastCard(QWidget* page) {
    // Compares the cards' top edges in page coordinates, since cards may sit at different depths.
    // Hidden cards are passed over, and a page without a drawn card gives null.
    SectionCard* last = nullptr;
    for (auto* w : page->findChildren<QWidget*>())
        if (auto* card = dynamic_cast<SectionCard*>(w); card && card->isVisibleTo(page))
            if (!last || card->mapTo(page, QPoint()).y() > last->mapTo(page, QPoint()).y()) last = card;
    return last;
}

// Scrolled to its end, a page in a scroll area ends at its last card.
void expectEndsAtLastCard(QScrollArea& area, QWidget* page) {
    SectionCard* last = lastCard(page);
    ASSERT_NE(last, nullptr);
    // The page must have exactly the height it asks for at its width. This holds when that is more
    // than the viewport's height, as a resizable scroll area stretches a shorter page, so callers
    // keep the area low.
    EXPECT_EQ(page->height(), page->heightForWidth(page->width()));
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    settleViews();
    // Measured in the viewport after scrolling to the end: a smaller value would be a blank band
    // below the card, a larger one a card cut off.
    EXPECT_EQ(last->mapTo(area.viewport(), QPoint(0, last->height())).y(), area.viewport()->height())
        << "the last card's bottom is the end of the scrolled page";
}

// A page of projects in a scroll area ends at its last card, as a column of
// the rows would: no blank band below it. The lists are measured before the
// page is laid out, and a row with a plain name ("nginx" of another user) is
// taller at its narrowest width than at the page's.
TEST(SessionViews, projectsPageEndsAtItsLastCard) {
    StateHarness h;
    auto& state = startScene(h, {});
    auto api = sceneServers()[0];
    api.cwd = "/home/dev/api";
    auto docs = sceneServers()[1];
    docs.cwd = "/home/dev/docs";
    DevServer foreign;
    foreign.id = "foreign-7104";
    foreign.pid = 7104;
    foreign.ports = {8080};
    foreign.name = "nginx";
    state.setServers({api, docs, foreign});
    // Opens the first server's detail as well, so its height is part of what the page must add up
    // correctly.
    state.setExpandedRowID("server:" + api.id);
    RecordingPopoverOps ops;
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* page = new ProjectsPage(state, ops);
    area.setWidget(page);
    // At 200 pixels high the area is lower than the page, so there is something to scroll.
    area.resize(900, 200);
    area.show();
    settleViews();

    expectEndsAtLastCard(area, page);
}

// The Agents page ends at the plan card, whose wrapping text takes fewer lines
// at the page's width than at the card's own hint width.
TEST(SessionViews, agentsPageEndsAtItsLastCard) {
    StateHarness h;
    auto& state = startScene(h, {});
    // Two sessions keep the page short, but with the area at 200 pixels it still has to scroll.
    state.setSessions({sceneSession(9500, "Claude Code", "web"), sceneSession(9600, "Codex", "cli")});
    RecordingPopoverOps ops;
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* page = new AgentsPage(state, ops);
    area.setWidget(page);
    area.resize(900, 200);
    area.show();
    settleViews();
    expectEndsAtLastCard(area, page);
}

// Read through QAccessible: a session row is one element, its symbol not
// read, its quit tile inside it; a port row is one element with its chip's port.
TEST(SessionViews, aSessionRowAndAPortRowReadOnce) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts(), sceneServers());
    RecordingPopoverOps ops;
    auto session = sceneSession(9000, "Codex", "api");
    AgentSessionRow row(session, ops);
    // The row is selected and no quit is under way, so its quit tile is there to be found below
    // it.
    row.set(session, true, {}, kHarnessStart);
    row.show();
    settleViews();
    auto* node = test::accessibleOf(&row);
    EXPECT_EQ(node->text(QAccessible::Name), Kit::qs(row.model().accessibleLabel));
    // Comparing the whole list of names below the row proves both halves at once: the quit tile is
    // present, and nothing else is read a second time after the row's own label.
    EXPECT_EQ(test::namesBelow(node), QStringList({Kit::qs(row.model().quitLabel)}))
        << "the symbol and the texts are not read apart";
    EXPECT_TRUE(test::actionsOf(node).contains("Quit session"));

    // Has both a repository name and a worktree label. The label is the one expected in the spoken
    // name, where "shop" does not appear.
    PortWorktreeRow port;
    port.port = 5173;
    port.pid = 7001;
    port.name = "vite";
    port.repoName = "shop";
    port.worktreeLabel = "checkout-redesign";
    port.branch = "main";
    state.setPortRows({port});
    // Tied to the row by the port, 5173 in both. The warning is read as the row's description,
    // apart from its name.
    WrongServerWarning warning;
    warning.port = 5173;
    warning.agent = "Codex";
    state.setWrongServers({warning});
    PortWorktreeSection section(
        state, [] {}, nullptr);
    section.show();
    settleViews();
    auto* line = test::accessibleOf(section.findChild<QWidget*>(Kit::qs("portRow-" + port.id())));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(QAccessible::Name), "vite, 5173, checkout-redesign, \u00B7 main");
    EXPECT_EQ(line->text(QAccessible::Description), "An agent in another worktree uses this port");
    EXPECT_EQ(line->childCount(), 0) << "the warning mark is no button to press";
    // Searches the whole section, as the label could also be read by the chip that draws it, next
    // to the row's own name.
    EXPECT_EQ(test::nodesSaying(test::accessibleOf(&section), "checkout-redesign"), 1);
}
