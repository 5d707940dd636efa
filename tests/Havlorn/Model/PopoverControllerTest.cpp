/*
 * Checks how the popover turns keys, Escape and counts into decisions, without opening a window.
 * The drawn rows are flattened into one list of string keys, the selection is one of those keys,
 * and a key press on it yields an action value. The tests compare that value and never carry it
 * out. Escape works from a set of flags for what is open, and the tab badges and scroll height are
 * worked out from plain numbers.
 */
#include "Havlorn/Model/PopoverController.h"

#include "Havlorn/Model/support/PopoverFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace havlorn;
using namespace havlorn::PopoverController;
namespace A = havlorn::PopoverController::Action;

namespace {

// The start time of 5 becomes the part after the @ in this session's row key, as in session:10@5.
AgentSession session(std::int32_t pid) {
    AgentSession s;
    s.pid = pid;
    s.startTime = 5;
    s.agent = "Codex";
    return s;
}

// The marker text keeps an action of another kind from passing as a selection of nothing, and it
// shows up readably when a case fails.
std::optional<std::string> selected(const KeyAction& action) {
    const auto* select = std::get_if<A::Select>(&action);
    return select ? select->key : std::optional<std::string>("<not a selection>");
}

} // namespace

TEST(PopoverController, rowKeysInSessionGhostServerOrder) {
    const Rows rows{{session(10), session(11)}, {test::ghost(4242)}, {test::server(7)}};
    const auto g = test::ghost(4242);
    // A key joins the kind of row, the pid and the start time, so a process that gets a reused pid
    // later doesn't inherit the selection.
    EXPECT_EQ(rowKeys(rows),
              (std::vector<std::string>{"session:10@5", "session:11@5", "ghost:" + g.id(), "server:7@1"}));
    EXPECT_EQ(ghostKey(g), "ghost:4242@" + std::to_string(g.root.identity.startTime)) << "no padding";
    EXPECT_TRUE(rowKeys({}).empty());
}

TEST(PopoverController, arrowsWalkTheDrawnRowsWithoutWrapping) {
    // The arrows cross from one kind of row to the next: keys 0 is the session, keys 1 and 2 are
    // the ghosts.
    const Rows drawn{{session(10)}, {test::ghost(1), test::ghost(2)}, {}};
    const auto keys = rowKeys(drawn);
    // A selection that isn't among the drawn rows is treated like no selection, so Down enters at
    // the top and Up at the bottom. At either end the same key is selected again instead of
    // wrapping round.
    const struct {
        const char* what;
        Key key;
        std::optional<std::string> from;
        std::optional<std::string> to;
    } cases[] = {
        {"Down from nothing takes the first row", Key::down, std::nullopt, keys[0]},
        {"Up from nothing takes the last row", Key::up, std::nullopt, keys[2]},
        {"Down moves on", Key::down, keys[0], keys[1]},
        {"Up moves back", Key::up, keys[1], keys[0]},
        {"Up on the first row keeps it", Key::up, keys[0], keys[0]},
        {"Down on the last row keeps it", Key::down, keys[2], keys[2]},
        {"a vanished selection: Down takes the first", Key::down, "ghost:9@9", keys[0]},
        {"a vanished selection: Up takes the last", Key::up, "ghost:9@9", keys[2]},
        // A server exists in the state but this tab draws none: it is never reached.
        {"a row of another tab counts as vanished", Key::down, "server:7@1", keys[0]},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selected(keyAction(c.key, drawn, c.from)), c.to) << c.what;
    EXPECT_EQ(keyAction(Key::down, {}, std::nullopt), KeyAction(A::None{})) << "no rows: nothing selected";
    // A stale selection with no rows must not be kept or looked up: there is nothing to move to.
    EXPECT_EQ(keyAction(Key::up, {}, "ghost:1@1"), KeyAction(A::None{}));
}

TEST(PopoverController, rowKeysActOnlyOnDrawnRows) {
    auto withPorts = test::server(7, {5173, 5174});
    auto noPorts = test::server(8);
    // This server has a port but no process identity, so there is nothing whose detail Space could
    // open.
    auto noIdentity = test::server(9, {3000}, 0, true, false);
    const auto g = test::ghost(1, Origin::orphanedDevServer(), 0, {}, {2, 3});
    const auto s = session(10);
    const Rows all{{s}, {g}, {withPorts, noPorts, noIdentity}};
    // Stands for a tab that draws the ghost but no servers, while a server may still be selected
    // from before.
    const Rows ghostsOnly{{}, {g}, {}};
    const auto gk = ghostKey(g);

    // The selection is looked up in the drawn rows before anything happens, so Delete can't stop a
    // server the user doesn't see. Space and Return do the same on a ghost but differ on a server,
    // where Space shows the detail and Return opens the first of its ports, here 5173. Delete
    // gives a question for a ghost, and for a session or a server an action that carries the whole
    // row.
    const struct {
        const char* what;
        Key key;
        const Rows* drawn;
        std::optional<std::string> selection;
        KeyAction expected;
    } cases[] = {
        {"Space on a ghost toggles its whole tree", Key::space, &all, gk, A::ToggleDetail{gk, g.members}},
        {"Space on a server with identity", Key::space, &all, "server:7@1",
         A::ToggleDetail{"server:7@1", {*withPorts.identity}}},
        {"Space on a server without identity", Key::space, &all, "server:9@1", A::None{}},
        {"Space on a session", Key::space, &all, "session:10@5", A::None{}},
        {"Space with nothing selected", Key::space, &all, std::nullopt, A::None{}},
        {"Return opens the first port", Key::enter, &all, "server:7@1", A::OpenLocalhost{5173}},
        {"Return on a server without ports", Key::enter, &all, "server:8@1", A::None{}},
        {"Return on a ghost toggles its detail", Key::enter, &all, gk, A::ToggleDetail{gk, g.members}},
        {"Return on a session", Key::enter, &all, "session:10@5", A::None{}},
        {"Delete on a session asks to quit it", Key::del, &all, "session:10@5", A::QuitSession{s}},
        {"Delete on a ghost asks first", Key::del, &all, gk, A::AskToKillGhost{g}},
        {"Delete on a server stops it", Key::del, &all, "server:8@1", A::StopServer{noPorts}},
        {"Delete on a vanished row", Key::del, &all, "ghost:77@7", A::None{}},
        // The selection survives a tab switch; the new tab does not draw that server.
        {"Delete on a server this tab does not draw", Key::del, &ghostsOnly, "server:7@1", A::None{}},
        {"Return on a server this tab does not draw", Key::enter, &ghostsOnly, "server:7@1", A::None{}},
        {"Space on a server this tab does not draw", Key::space, &ghostsOnly, "server:7@1", A::None{}},
        {"other keys", Key::other, &all, gk, A::None{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyAction(c.key, *c.drawn, c.selection), c.expected) << c.what;
}

TEST(PopoverController, escapeClosesWhatIsOnScreenFirst) {
    using S = EscapeStep;
    // Each of the first five cases opens one thing together with one that ranks right below it, so
    // together they fix the whole order. A kill-all that is already running isn't cancelled by
    // Escape while its plan is shown, and without a plan on screen the running flag alone doesn't
    // hold the key back.
    const struct {
        Open open;
        S step;
    } cases[] = {
        {{.sessionPrompt = true, .mcpPrompt = true, .keyboardGhost = true}, S::dismissSessionPrompt},
        {{.mcpPrompt = true, .treeQuitPrompt = true}, S::denyMCPPrompt},
        {{.treeQuitPrompt = true, .keyboardGhost = true}, S::clearTreeQuitPrompt},
        {{.keyboardGhost = true, .killAllPlan = true}, S::clearKeyboardGhost},
        {{.killAllPlan = true, .expandedRow = true}, S::cancelKillAll},
        {{.killAllPlan = true, .killAllRunning = true, .expandedRow = true}, S::keepKillAllRunning},
        {{.expandedRow = true}, S::closeRowDetail},
        {{}, S::passOn},
        {{.killAllRunning = true}, S::passOn},
    };
    // The cases have no names, so the index is what tells a failed one.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(escapeStep(cases[i].open), cases[i].step) << "case " << i;
}

TEST(PopoverController, tabCountsAndHeightClamp) {
    // The first three counts are passed through. Awake is a yes or no shown as 1 or 0, and plans
    // counts 1 from 90% on, so 89.9 gives 0.
    const auto counts = tabCounts(3, 2, 1, true, 90.0);
    EXPECT_EQ(counts, (TabCounts{{PopoverTab::leftBehind, 3},
                                 {PopoverTab::projects, 2},
                                 {PopoverTab::agents, 1},
                                 {PopoverTab::awake, 1},
                                 {PopoverTab::plans, 1}}));
    // Reading with at() also proves that a tab with a count of 0 keeps its entry, since a missing
    // one would throw.
    EXPECT_EQ(tabCounts(0, 0, 0, false, 89.9).at(PopoverTab::plans), 0);
    EXPECT_EQ(tabCounts(0, 0, 0, false, std::nullopt).at(PopoverTab::plans), 0);
    EXPECT_EQ(tabCounts(0, 0, 0, false, std::nullopt).at(PopoverTab::awake), 0);

    // The height follows the content between 80 and 600. NaN needs its own case because every
    // ordered comparison with it is false, so a plain clamp could let it through to the layout.
    const struct {
        double content;
        double height;
    } heights[] = {{30, 80},    {80, 80},  {300, 300}, {600, 600},
                   {1000, 600}, {NAN, 80}, {-5, 80},   {INFINITY, 600}};
    for (const auto& h : heights)
        EXPECT_EQ(scrollHeight(h.content), h.height) << h.content;
}
