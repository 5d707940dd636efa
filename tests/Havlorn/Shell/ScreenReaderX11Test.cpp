// Havlorn as someone meets it who works with Orca and the keyboard alone:
// the tray over the busy scenario (havlorn-shot --tray) on a desktop with the
// AT-SPI bus, driven by keys through the X server, and judged by the node
// that holds the focus as the bus reports it and by what Orca says, never by
// reading the tree for what looks right. A walk with Tab fails on a stop
// that says nothing or only its role, on a control Tab never reaches, and on
// a key that does not move the focus on (a trap); a page read through as a
// reader reads it, on a figure said apart from its name; a reading that
// comes, on what it tells the reader beyond the figures that changed.
#include "Havlorn/Shell/support/ScreenReaderDesktop.h"
#include "Havlorn/Shell/support/TrayHarness.h"
#include "common/TestTime.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace havlorn;
using namespace std::chrono_literals;
using test::ScreenReaderDesktop;
using Node = ScreenReaderDesktop::Node;

namespace {

const std::string busy = std::string(HAVLORN_FIXTURES_DIR) + "/shots/busy.json";
// Sixty stops in the kill log.
const std::string history = std::string(HAVLORN_FIXTURES_DIR) + "/shots/history.json";
const std::string onboarded = R"({"onboardingDone": true, "folderAccessExplained": true})";

// Checks that the engineers of a part still at work have yet to make pass:
// a failure is reported, not counted; once it passes the mark must go.
struct Pending {
    std::string owner;
    void check(bool passed, const std::string& what) const {
        if (passed)
            ADD_FAILURE() << what << " now passes: take off its pending mark (" << owner << ")";
        else
            std::cout << "[ PENDING  ] " << what << " (" << owner << ")\n";
    }
};

// The busy scenario with agent sessions and dev servers beside its ghosts,
// written into the desktop's folder; its path.
std::string withAgentsAndServers(const ScreenReaderDesktop& d) {
    std::ifstream in(busy);
    std::stringstream text;
    text << in.rdbuf();
    std::string scenario = text.str();
    const auto open = scenario.find('{');
    if (open == std::string::npos) return busy;
    scenario.insert(open + 1, R"("sessions": 3, "devServers": true, )");
    d.putFile("busy-agents.json", scenario);
    return (d.root() / "busy-agents.json").string();
}

// The tray, its popover and its windows, with Orca listening when it can.
struct Session {
    ScreenReaderDesktop& d;
    std::unique_ptr<test::ChildProcess> app;
    std::size_t seen = 0; // focus events read
    std::size_t said = 0; // utterances read
    // The view the last key's focus came through to its current item.
    std::optional<Node> via;

    std::string log() const { return d.output("app.log") + "\n" + d.output("orca.log"); }

    // Where the focus stands after the key. A list or table with rows says
    // its current item after itself: the item is where the arrows start.
    std::optional<Node> press(const std::string& key) {
        via.reset();
        if (!d.press({key})) return std::nullopt;
        return focus();
    }
    // The next stop of the focus, as for press.
    std::optional<Node> focus() {
        via.reset();
        auto at = d.nextFocus(seen, 20s);
        if (!at || at->rows == 0) return at;
        via = at;
        return d.nextFocus(seen, 20s);
    }
    bool speaks(const std::string& text) { return d.waitForSpeech(said, text, 20s); }
};

// The tray over a scenario (the busy one), its first run done, taking commands.
Session startTray(ScreenReaderDesktop& d, const std::string& scenario = busy) {
    d.putFile("home/.local/share/Havlorn/settings.json", onboarded);
    return Session{
        d, d.start({HAVLORN_SHOT_PATH, "--tray", "--scenario", scenario, "--commands"}, "app.log", true), 0,
        0, std::nullopt};
}

// What a stop says is wrong with it, or nothing.
std::string fault(const Node& n) {
    if (!n.name.empty()) return {};
    if (n.role == "filler" || n.role == "panel" || n.role == "unknown") return "a stop that says nothing";
    return "a stop that says only its role (" + n.role + ")";
}

std::string key(const Node& n) { return n.role + ": " + n.name; }

// Tab from the focused `start` round to it again, and one Shift+Tab back.
// Every stop must say what it is and every control the window lists as
// taking the focus must be among them.
std::vector<Node> walkWithTab(Session& s, const Node& start, const std::string& window,
                              const std::string& where) {
    SCOPED_TRACE(where);
    const auto controls = s.d.focusableControls(window);
    std::vector<Node> stops{start};
    // The views Tab came into, said before their current item.
    std::vector<Node> views;
    // Rows below the fold are made, and listed, only as Tab scrolls to them.
    const std::size_t limit = controls.size() + 16;
    for (std::size_t i = 0; i < limit; ++i) {
        const auto next = s.press("Tab");
        if (!next) {
            ADD_FAILURE() << "Tab does not move the focus on from " << stops.back().text() << ": a trap";
            return stops;
        }
        if (s.via) views.push_back(*s.via);
        if (key(*next) == key(start)) break;
        stops.push_back(*next);
    }
    if (stops.size() > limit) ADD_FAILURE() << "Tab never came back to " << start.text();
    for (const auto& stop : stops)
        if (const auto f = fault(stop); !f.empty()) ADD_FAILURE() << f << ": " << stop.text();
    for (const auto& view : views)
        if (const auto f = fault(view); !f.empty()) ADD_FAILURE() << f << ": " << view.text();
    std::set<std::string> reached;
    for (const auto& stop : stops)
        reached.insert(key(stop));
    for (const auto& view : views)
        reached.insert(key(view));
    for (const auto& [role, name] : controls)
        if (!reached.contains(role + ": " + name))
            ADD_FAILURE() << "Tab never reaches " << role << ": " << (name.empty() ? "(no name)" : name);
    if (stops.size() > 1) {
        const auto back = s.press("shift+Tab");
        if (!back)
            ADD_FAILURE() << "Shift+Tab does not move the focus back from " << start.text() << ": a trap";
        else
            EXPECT_EQ(key(*back), key(stops.back())) << "Shift+Tab goes back the way Tab came";
        s.press("Tab");
    }
    return stops;
}

std::string joined(const std::vector<Node>& stops) {
    std::ostringstream out;
    for (const auto& s : stops)
        out << "\n  " << s.text();
    return out.str();
}

// What Orca said, one utterance a line, for the log.
std::string said(const ScreenReaderDesktop& d) {
    std::string out;
    for (const auto& line : d.spoken())
        out += "\n  " + line;
    return out;
}

bool hasStop(const std::vector<Node>& stops, const std::string& role, const std::string& name) {
    return std::any_of(stops.begin(), stops.end(),
                       [&](const Node& n) { return n.role == role && n.name == name; });
}

} // namespace

TEST(ScreenReaderX11Test, thePopoverOpensSpokenAndEveryControlAndGhostIsReachedByKeys) {
    HAVLORN_SCREEN_READER_DESKTOP(d);
    if (!d.startOrca()) HAVLORN_SKIP_OR_FAIL(d.problem);
    auto s = startTray(d);
    const auto item = d.waitForItem();
    ASSERT_TRUE(item) << s.log();
    s.said = d.spoken().size();

    // Opened, the popover is the window Orca speaks, on the tab it shows.
    ASSERT_TRUE(d.activate(*item));
    const auto window =
        d.nextEvent(s.seen, [](const Node& n) { return n.event == "window" && n.name == "Havlorn"; });
    ASSERT_TRUE(window) << s.log();
    const auto opened = d.nextFocus(s.seen);
    ASSERT_TRUE(opened) << s.log();
    EXPECT_EQ(key(*opened), "page tab: Overview");
    EXPECT_NE(opened->states.find("selected"), std::string::npos);
    EXPECT_TRUE(s.speaks("Havlorn frame")) << s.log();
    EXPECT_TRUE(s.speaks("Overview page tab")) << s.log();

    const auto overview = walkWithTab(s, *opened, "Havlorn", "the overview");
    for (const auto& [role, name] :
         std::vector<std::pair<std::string, std::string>>{{"push button", "Overview"},
                                                          {"push button", "Open Havlorn"},
                                                          {"push button", "Settings"},
                                                          {"push button", "Quit Havlorn"}})
        EXPECT_TRUE(hasStop(overview, role, name)) << role << " " << name << joined(overview);

    // The arrows walk the tab bar, as a tab bar's do.
    std::optional<Node> tab;
    for (int i = 0; i < 8; ++i)
        tab = s.press("Right");
    ASSERT_TRUE(tab) << s.log();
    EXPECT_EQ(key(*tab), "page tab: Left behind");
    EXPECT_TRUE(s.speaks("Left behind page tab"));

    // Down reaches the first ghost: the focused node is its row, with the
    // age and memory the eye sees; Down again the next one.
    const auto first = s.press("Down");
    ASSERT_TRUE(first) << s.log();
    EXPECT_EQ(key(*first), "list item: node vite, Claude Code, PID 48211");
    EXPECT_NE(first->description.find("392.9 MB"), std::string::npos) << first->text();
    EXPECT_TRUE(s.speaks("node vite, Claude Code, PID 48211"));
    EXPECT_TRUE(s.speaks("392.9 MB"));
    const auto second = s.press("Down");
    ASSERT_TRUE(second) << s.log();
    EXPECT_EQ(key(*second), "list item: python3 pytest, likely Codex, PID 51007");
    EXPECT_TRUE(s.speaks("python3 pytest, likely Codex, PID 51007"));
    const auto back = s.press("Up");
    ASSERT_TRUE(back);
    EXPECT_EQ(key(*back), key(*first));

    // Space opens its detail, and the row says so.
    ASSERT_TRUE(d.press({"space"}));
    const auto opening = d.nextEvent(s.seen, [](const Node& n) { return n.event == "changed"; });
    ASSERT_TRUE(opening) << s.log();
    EXPECT_NE(opening->description.find("PID 48211"), std::string::npos) << opening->text();
    ASSERT_TRUE(d.press({"space"}));

    // Tab goes round from the row: the list is one stop, on the selected row.
    const auto leftBehind = walkWithTab(s, *back, "Havlorn", "the Left behind tab");
    EXPECT_TRUE(hasStop(leftBehind, "page tab", "Left behind")) << joined(leftBehind);
    EXPECT_TRUE(hasStop(leftBehind, "push button", "Kill all ghosts")) << joined(leftBehind);

    // Delete asks: the prompt is spoken with what it does, on its default button.
    const auto asked = s.press("Delete");
    ASSERT_TRUE(asked) << s.log();
    EXPECT_EQ(key(*asked), "push button: Kill");
    EXPECT_TRUE(s.speaks("Kill this ghost? dialog Stopping these frees 392.9 MB and port 5173")) << s.log();

    // Return answers it: the toast is spoken, and the focus stays in the popover.
    ASSERT_TRUE(d.press({"Return"}));
    std::size_t answered = s.seen;
    const auto toast = d.nextEvent(s.seen, [](const Node& n) { return n.event == "live"; });
    ASSERT_TRUE(toast) << s.log();
    EXPECT_TRUE(s.speaks("notification " + toast->name)) << s.log();
    const auto after = d.nextFocus(answered);
    ASSERT_TRUE(after) << s.log();
    EXPECT_EQ(fault(*after), "") << after->text();

    s.app->stop(30, false);
}

// On a tab that draws no ghost rows the arrows still walk every row, and
// what holds the focus says which row is selected.
TEST(ScreenReaderX11Test, onTheOverviewDownSelectsAGhostItDoesNotDrawAndSaysWhich) {
    HAVLORN_SCREEN_READER_DESKTOP(d);
    auto s = startTray(d);
    const auto item = d.waitForItem();
    ASSERT_TRUE(item) << s.log();
    ASSERT_TRUE(d.activate(*item));
    const auto opened = d.nextFocus(s.seen);
    ASSERT_TRUE(opened) << s.log();
    ASSERT_EQ(key(*opened), "page tab: Overview");

    const auto selected = s.press("Down");
    ASSERT_TRUE(selected) << s.log();
    EXPECT_EQ(key(*selected), "list item: node vite, Claude Code, PID 48211");
    EXPECT_NE(selected->states.find("selected"), std::string::npos);
    // Each key moves the focus on, so a reader speaks every row it passes.
    const auto next = s.press("Down");
    ASSERT_TRUE(next) << s.log();
    EXPECT_EQ(key(*next), "list item: python3 pytest, likely Codex, PID 51007");
    const auto back = s.press("Up");
    ASSERT_TRUE(back) << s.log();
    EXPECT_EQ(key(*back), key(*selected));
    const auto asked = s.press("Delete");
    ASSERT_TRUE(asked) << s.log();
    EXPECT_EQ(key(*asked), "push button: Kill");
    s.app->stop(30, false);
}

// Every tab of the popover, walked with Tab as the arrows reach it, with
// sessions and servers on the Agents and Projects tabs.
TEST(ScreenReaderX11Test, everyPopoverTabIsWalkedByTabToEveryControl) {
    HAVLORN_SCREEN_READER_DESKTOP(d);
    auto s = startTray(d, withAgentsAndServers(d));
    const auto item = d.waitForItem();
    ASSERT_TRUE(item) << s.log();
    ASSERT_TRUE(d.activate(*item));
    auto tab = d.nextFocus(s.seen);
    ASSERT_TRUE(tab) << s.log();
    for (int i = 0;; ++i) {
        ASSERT_EQ(tab->role, "page tab") << tab->text();
        walkWithTab(s, *tab, "Havlorn", tab->name);
        if (i == 13) break;
        tab = s.press("Right");
        ASSERT_TRUE(tab) << "Right after tab " << i << "\n" << s.log();
    }
    EXPECT_EQ(tab->name, "Keep awake");
    s.app->stop(30, false);
}

// Settings' first pane, walked with Tab; its picker and stepper read with
// their label and value on the focused node, before and after a key changes
// them.
TEST(ScreenReaderX11Test, aSettingsPaneIsWalkedByTabAndItsPickerAndStepperSayLabelAndValue) {
    HAVLORN_SCREEN_READER_DESKTOP(d);
    if (!d.startOrca()) HAVLORN_SKIP_OR_FAIL(d.problem);
    auto s = startTray(d);
    const auto item = d.waitForItem();
    ASSERT_TRUE(item) << s.log();
    s.said = d.spoken().size();
    ASSERT_TRUE(d.clickMenu(*item, "Settings…"));
    const auto window = d.nextEvent(s.seen, [](const Node& n) { return n.event == "window"; });
    ASSERT_TRUE(window) << s.log();
    const auto start = s.focus();
    ASSERT_TRUE(start) << s.log();

    const auto stops = walkWithTab(s, *start, window->name, "Settings");

    // The picker and the stepper: one stop each, said with label and value,
    // and said again as a key changes them.
    const auto picker =
        std::find_if(stops.begin(), stops.end(), [](const Node& n) { return n.role == "combo box"; });
    ASSERT_NE(picker, stops.end()) << joined(stops);
    EXPECT_EQ(picker->name, "Check every") << picker->text();
    EXPECT_EQ(picker->value, "10 s") << picker->text();
    const auto stepper =
        std::find_if(stops.begin(), stops.end(), [](const Node& n) { return n.role == "spin button"; });
    ASSERT_NE(stepper, stops.end()) << joined(stops);
    EXPECT_EQ(stepper->name, "Grace period before SIGKILL") << stepper->text();
    EXPECT_EQ(stepper->value, "3 seconds") << stepper->text();

    const auto tabTo = [&](const Node& target) {
        for (std::optional<Node> at = start; at;) {
            if (key(*at) == key(target)) return true;
            at = s.press("Tab");
        }
        return false;
    };
    ASSERT_TRUE(tabTo(*picker)) << s.log();
    // The new item takes the accessible focus, as Orca says it.
    const auto newItem = s.press("Down");
    ASSERT_TRUE(newItem) << s.log();
    EXPECT_EQ(key(*newItem), "list item: 30 s") << newItem->text();
    EXPECT_TRUE(s.speaks("30 s")) << s.log();

    ASSERT_TRUE(tabTo(*stepper)) << s.log();
    ASSERT_TRUE(d.press({"Up"}));
    const auto stepped = d.nextEvent(s.seen, [](const Node& n) { return n.event == "changed"; });
    ASSERT_TRUE(stepped) << s.log();
    EXPECT_EQ(key(*stepped), "spin button: Grace period before SIGKILL") << stepped->text();
    EXPECT_EQ(stepped->value, "4 seconds") << stepped->text();
    EXPECT_TRUE(s.speaks("4 seconds")) << s.log();
    std::cout << "Orca said:" << said(d) << "\n";
    s.app->stop(30, false);
}

// The main window's History: the kill log is one stop that Tab and Shift+Tab
// leave, said by Orca with its name and the row the arrows start on.
TEST(ScreenReaderX11Test, theKillLogIsOneStopThatTabLeaves) {
    HAVLORN_SCREEN_READER_DESKTOP(d);
    if (!d.startOrca()) HAVLORN_SKIP_OR_FAIL(d.problem);
    auto s = startTray(d, history);
    ASSERT_TRUE(d.waitForItem()) << s.log();
    s.said = d.spoken().size();
    s.app->writeInput("main history\n");
    const auto window = d.nextEvent(s.seen, [](const Node& n) { return n.event == "window"; });
    ASSERT_TRUE(window) << s.log();
    const auto opened = s.focus();
    ASSERT_TRUE(opened) << s.log();
    ASSERT_TRUE(s.speaks(opened->name)) << s.log();

    // Each key waits for Orca to say where it went: keys faster than Orca
    // reads leave it saying only the last stop.
    std::size_t before = s.said;
    const auto press = [&](const std::string& key) {
        before = s.said;
        auto at = s.press(key);
        if (at) s.speaks(at->name);
        return at;
    };
    // What Orca said since the last key.
    const auto heard = [&](const std::string& text) {
        std::size_t from = before;
        return d.waitForSpeech(from, text, 20s);
    };

    std::optional<Node> at;
    for (int i = 0; i < 40 && !(s.via && s.via->name == "Kill log"); ++i) {
        at = press("Tab");
        ASSERT_TRUE(at) << "Tab does not move the focus on: a trap\n" << s.log();
    }
    ASSERT_TRUE(s.via && s.via->name == "Kill log") << "Tab never reaches the kill log\n" << s.log();
    EXPECT_EQ(s.via->role, "table");
    const Node row = *at;
    EXPECT_EQ(row.role, "table cell") << row.text();
    EXPECT_FALSE(row.name.empty()) << row.text();
    EXPECT_TRUE(heard("Kill log")) << said(d);
    EXPECT_TRUE(heard(row.name)) << said(d);

    const auto out = press("Tab");
    ASSERT_TRUE(out) << "Tab does not leave the kill log: a trap\n" << s.log();
    EXPECT_FALSE(s.via) << "still in " << s.via->text();
    EXPECT_NE(out->role, "table cell") << out->text();
    EXPECT_EQ(fault(*out), "") << out->text();
    EXPECT_TRUE(heard(out->name)) << said(d);

    // Back in, on the row it left.
    const auto back = press("shift+Tab");
    ASSERT_TRUE(back) << s.log();
    EXPECT_TRUE(s.via && s.via->name == "Kill log") << back->text();
    EXPECT_EQ(back->name, row.name);
    EXPECT_TRUE(heard(row.name)) << said(d);
    std::cout << "Orca said:" << said(d) << "\n";
    s.app->stop(30, false);
}

// The main window's pages as a reader reads them through: a figure is one
// element with its name ("App, 16.61 GB", a tile's "title, value unit,
// side"), never a figure alone beside the name it belongs to, and no picture
// says nothing.
TEST(ScreenReaderX11Test, theMainWindowsPagesReadEachFigureWithItsName) {
    HAVLORN_SCREEN_READER_DESKTOP(d);
    auto s = startTray(d);
    ASSERT_TRUE(d.waitForItem()) << s.log();
    s.app->writeInput("main overview\n");
    const auto window = d.nextEvent(s.seen, [](const Node& n) { return n.event == "window"; });
    ASSERT_TRUE(window) << s.log();
    // What the busy scenario shows on each page, read as one element.
    const std::vector<std::pair<std::string, std::string>> pages{
        {"overview", "App, 16.61 GB"},
        {"cpu", "CPU, 30 %, Example 16-Core Processor"},
        {"memory", "Average, 35%"},
        {"disk", "/, 312 GB free, 638 GB of 1 TB used"},
        {"sensors", "coretemp Core 0, 58°C"},
        {"sound", "Firefox, Playing"},
        {"bluetooth", "WH-1000XM4, Connected, 80%"},
        {"history", "cargo, 3s"},
    };
    const std::regex bareFigure(R"(^[0-9][0-9.,]*\s?(%|[KMGT]?B|[KMGT]B/s|°C|rpm|W|s)?$)");
    for (const auto& [page, whole] : pages) {
        SCOPED_TRACE(page);
        s.app->writeInput("main " + page + "\n");
        std::vector<std::pair<std::string, std::string>> nodes;
        const bool shown = test::waitUntil(
            [&] {
                nodes = d.shownNodes(window->name);
                return std::any_of(nodes.begin(), nodes.end(),
                                   [&](const auto& n) { return n.second == whole; });
            },
            30s, 200ms);
        std::ostringstream all;
        for (const auto& [role, name] : nodes)
            all << "\n  " << role << ": " << name;
        EXPECT_TRUE(shown) << "no element reads \"" << whole << "\"" << all.str();
        for (const auto& [role, name] : nodes) {
            if (role == "label" && std::regex_match(name, bareFigure))
                ADD_FAILURE() << "a figure read apart from its name: " << name << all.str();
            if (role == "image" && name.empty()) ADD_FAILURE() << "a picture that says nothing" << all.str();
        }
    }
    s.app->stop(30, false);
}

// The main window with ghosts, sessions and servers: its page strip is one
// stop, each tab said with its place (Orca names no tab list around a tab),
// the arrows going from page to page; Delete on a ghost asks as the popover
// does; the Left behind, Agents and Projects pages are walked with Tab.
TEST(ScreenReaderX11Test, theMainWindowsPagesAreWalkedByKeysFromItsTabList) {
    HAVLORN_SCREEN_READER_DESKTOP(d);
    if (!d.startOrca()) HAVLORN_SKIP_OR_FAIL(d.problem);
    auto s = startTray(d, withAgentsAndServers(d));
    ASSERT_TRUE(d.waitForItem()) << s.log();
    s.said = d.spoken().size();
    s.app->writeInput("main leftBehind\n");
    const auto window = d.nextEvent(s.seen, [](const Node& n) { return n.event == "window"; });
    ASSERT_TRUE(window) << s.log();

    // Tab comes to the strip once: the shown page's tab.
    std::optional<Node> tab = s.focus();
    for (int i = 0; i < 40 && tab && tab->role != "page tab"; ++i)
        tab = s.press("Tab");
    ASSERT_TRUE(tab && tab->role == "page tab") << s.log();
    EXPECT_EQ(tab->name, "Left behind");
    EXPECT_EQ(tab->description, "12 of 18");
    EXPECT_TRUE(s.speaks("Left behind page tab")) << said(d);
    EXPECT_TRUE(s.speaks("12 of 18")) << said(d);
    const Node leftBehind = *tab;

    // The rows are one stop; Delete on one asks, the prompt spoken on its
    // default button, and Escape takes the keys back to the row.
    std::optional<Node> row = tab;
    for (int i = 0; i < 10 && row && row->role != "list item"; ++i)
        row = s.press("Tab");
    ASSERT_TRUE(row && row->role == "list item") << s.log();
    EXPECT_EQ(row->name, "node vite, Claude Code, PID 48211");
    const auto asked = s.press("Delete");
    ASSERT_TRUE(asked) << s.log();
    EXPECT_EQ(key(*asked), "push button: Kill");
    EXPECT_TRUE(s.speaks("Kill this ghost? dialog")) << said(d);
    const auto back = s.press("Escape");
    ASSERT_TRUE(back) << s.log();
    EXPECT_EQ(key(*back), key(*row));
    tab = back;
    for (int i = 0; i < 10 && tab && key(*tab) != key(leftBehind); ++i)
        tab = s.press("shift+Tab");
    ASSERT_TRUE(tab && key(*tab) == key(leftBehind)) << s.log();

    walkWithTab(s, *tab, window->name, "Left behind");
    tab = s.press("Right");
    ASSERT_TRUE(tab) << s.log();
    EXPECT_EQ(key(*tab), "page tab: Projects");
    tab = s.press("Right");
    ASSERT_TRUE(tab) << s.log();
    ASSERT_EQ(key(*tab), "page tab: Agents");
    EXPECT_TRUE(s.speaks("Agents page tab")) << said(d);
    EXPECT_TRUE(s.speaks("14 of 18")) << said(d);
    const auto agents = walkWithTab(s, *tab, window->name, "Agents");
    EXPECT_EQ(std::count_if(agents.begin(), agents.end(), [](const Node& n) { return n.role == "page tab"; }),
              1)
        << joined(agents);
    EXPECT_TRUE(std::any_of(agents.begin(), agents.end(), [](const Node& n) {
        return n.name == "Quit Claude Code session";
    })) << joined(agents);

    tab = s.press("Left");
    ASSERT_TRUE(tab) << s.log();
    ASSERT_EQ(key(*tab), "page tab: Projects");
    walkWithTab(s, *tab, window->name, "Projects");
    std::cout << "Orca said:" << said(d) << "\n";
    s.app->stop(30, false);
}

// The monitor reads the machine at every tick and the pages show what it
// read. A reader hears of a figure that changed and of nothing else: a label
// given its own text again, a card made anew or a row shown again each go
// out on the bus, and at some eighty events a second Orca fell minutes
// behind the keys. On the busy scenario only a few day totals grow from one
// reading to the next.
TEST(ScreenReaderX11Test, aReadingTellsTheReaderOnlyOfTheFiguresThatChanged) {
    HAVLORN_SCREEN_READER_DESKTOP(d);
    auto s = startTray(d);
    ASSERT_TRUE(d.waitForItem()) << s.log();
    const auto readings = [&] {
        int last = 0;
        for (const auto& line : test::outputLines(d.output("app.log")))
            if (line.starts_with("tick ")) last = std::atoi(line.c_str() + 5);
        return last;
    };
    const auto after = [&](int count) {
        const int from = readings();
        return test::waitUntil([&] { return readings() >= from + count; }, 120s, 100ms);
    };
    constexpr int counted = 5;
    for (const std::string page : {"overview", "cpu", "disk"}) {
        SCOPED_TRACE(page);
        s.app->writeInput("main " + page + "\n");
        ASSERT_TRUE(after(2)) << s.log();
        const std::string log = "watch-" + page + ".log";
        auto watch = d.start(
            {"/usr/bin/python3", test::shellSupportScript("atspi_probe.py"), "watch", "Havlorn"}, log);
        ASSERT_TRUE(test::waitUntil([&] { return d.output(log).starts_with("listening\n"); }, 30s, 50ms))
            << d.output(log);
        ASSERT_TRUE(after(counted)) << s.log();
        watch->stop(10);
        int shown = 0, named = 0;
        std::string heard;
        for (const auto& line : test::outputLines(d.output(log))) {
            if (line.starts_with("object:state-changed:showing")) ++shown;
            if (line.starts_with("object:property-change:accessible-name")) ++named;
            if (line != "listening") heard += "\n  " + line;
        }
        EXPECT_EQ(shown, 0) << "nodes shown again over " << counted << " readings:" << heard;
        // Each figure that grew, on its tile or card and the label that draws it.
        EXPECT_LE(named, 12 * counted) << "names set over " << counted << " readings:" << heard;
    }
    s.app->stop(30, false);
}

// Without a panel for a tray the main window is all there is, its prompts
// in the strip above the page: Delete on a ghost's row asks there, the
// prompt spoken as its answer takes the focus, and either answer gives the
// keys back to the row.
TEST(ScreenReaderX11Test, withoutATrayTheWindowsPromptIsSpokenAndGivesTheKeysBack) {
    HAVLORN_SCREEN_READER_DESKTOP(d, ScreenReaderDesktop::Panel::none);
    if (!d.startOrca()) HAVLORN_SKIP_OR_FAIL(d.problem);
    d.putFile("home/.local/share/Havlorn/settings.json", onboarded);
    Session s{d,
              d.start({HAVLORN_SHOT_PATH, "--tray", "--scenario", busy, "--grace", "200", "--commands"},
                      "app.log", true),
              0, 0, std::nullopt};
    ASSERT_TRUE(test::waitUntil([&] { return d.output("app.log").find("mode noTray") != std::string::npos; },
                                60s, 100ms))
        << s.log();
    s.said = d.spoken().size();
    s.app->writeInput("main leftBehind\n");
    ASSERT_TRUE(d.nextEvent(s.seen, [](const Node& n) { return n.event == "window"; })) << s.log();

    // Each key once Orca has said the stop before: a key that comes sooner
    // makes it drop what it had still to say.
    std::optional<Node> row = s.focus();
    for (int i = 0; i < 40 && row && row->role != "list item"; ++i) {
        s.speaks(row->name);
        row = s.press("Tab");
    }
    ASSERT_TRUE(row && row->role == "list item") << s.log();
    EXPECT_EQ(row->name, "node vite, Claude Code, PID 48211");
    EXPECT_TRUE(s.speaks("node vite, Claude Code, PID 48211")) << said(d);

    for (const std::string answer : {"Escape", "Return"}) {
        SCOPED_TRACE(answer);
        const auto asked = s.press("Delete");
        ASSERT_TRUE(asked) << s.log();
        EXPECT_EQ(key(*asked), "push button: Kill");
        EXPECT_TRUE(s.speaks("Kill this ghost?")) << said(d);
        EXPECT_TRUE(s.speaks("Kill push button")) << said(d);
        const auto back = s.press(answer);
        ASSERT_TRUE(back) << s.log();
        EXPECT_EQ(back->role, "list item") << back->text();
        EXPECT_TRUE(s.speaks(back->name)) << said(d);
    }
    // What came of the kill is said where the user is.
    EXPECT_TRUE(s.speaks("notification")) << said(d);
    std::cout << "Orca said:" << said(d) << "\n";
    s.app->stop(30, false);
}
