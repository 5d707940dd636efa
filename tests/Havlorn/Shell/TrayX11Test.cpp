// The tray on a real X server: havlorn-shot --tray runs the application's
// tray and popover over a scenario on Xvfb, with a StatusNotifierWatcher
// (dbusmock) on a private session bus. The item is read and driven over
// D-Bus as a panel would, and the popover's window is found with xwininfo.
#include "Havlorn/Kit/support/ImageChecks.h"
#include "Havlorn/Model/Settings/SettingsPlacement.h"
#include "Havlorn/Shell/support/TrayHarness.h"
#include "HavlornCore/support/ContinuousIntegration.h"

#include <QDBusConnectionInterface>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <set>

using namespace havlorn;
using test::TrayHarness;

namespace {

const std::string busy = std::string(HAVLORN_FIXTURES_DIR) + "/shots/busy.json";

const std::string empty = std::string(HAVLORN_FIXTURES_DIR) + "/shots/empty.json";

std::vector<std::string> shot(std::vector<std::string> extra, const std::string& scenario = busy) {
    std::vector<std::string> argv{HAVLORN_SHOT_PATH, "--tray", "--scenario", scenario};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// The 440-px popover windows that are mapped.
std::vector<TrayHarness::Window> popovers(const TrayHarness& h) {
    std::vector<TrayHarness::Window> out;
    for (const auto& w : h.mappedWindows("Havlorn"))
        if (w.geometry.width() == 440) out.push_back(w);
    return out;
}

// The busy scenario's tray, taking test commands on its standard input.
std::unique_ptr<test::ChildProcess> startWithCommands(const TrayHarness& h) {
    return std::make_unique<test::ChildProcess>(shot({"--commands"}), (h.root() / "shot.log").string(),
                                                h.environment(), std::nullopt, true);
}

} // namespace

TEST(TrayX11Test, busyScenarioRegistersShowsCountAndTogglesThePopoverAtTheFallbackCorner) {
    HAVLORN_TRAY_HARNESS(h);
    ASSERT_TRUE(h.startWatcher());
    auto app = h.start(shot({"--out", (h.root() / "shots").string()}), "shot.log");
    const auto item = h.waitForRegistration();
    ASSERT_TRUE(item) << h.output("shot.log");

    EXPECT_EQ(h.toolTipTitle(*item), "Havlorn, 3 ghosts");
    const auto pixmaps = h.iconPixmaps(*item);
    std::set<int> sides;
    for (const auto& image : pixmaps) {
        sides.insert(image.width());
        EXPECT_GT(test::drawnShare(image), 0.2) << image.width();
        EXPECT_LT(test::drawnShare(image), 0.95) << image.width();
    }
    EXPECT_EQ(sides, (std::set<int>{22, 44}));
    EXPECT_EQ(h.menuLabels(*item),
              (std::vector<QString>{"Show Havlorn", "Open Havlorn", "Settings…", "Quit"}));

    ASSERT_TRUE(popovers(h).empty());
    ASSERT_TRUE(h.activate(*item, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popovers(h).empty(); }, 60'000)) << h.output("shot.log");
    // The primary screen's top-right corner, inset 8: right edge at 1271, top at 8.
    const QRect g = popovers(h).front().geometry;
    EXPECT_EQ(g.right(), 1280 - 8 - 1);
    EXPECT_EQ(g.top(), 8);
    ASSERT_TRUE(h.waitForOutput("shot.log", "popover shown"));
    // The picture is saved once the popover's height has settled.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return std::filesystem::exists(h.root() / "shots/x11-popover.png"); }, 60'000));

    ASSERT_TRUE(h.activate(*item, 0, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return popovers(h).empty(); }, 60'000));

    ASSERT_TRUE(h.clickMenu(*item, "Quit"));
    EXPECT_EQ(app->wait(60), 0) << h.output("shot.log");
}

TEST(TrayX11Test, aClickOnAPanelOpensThePopoverAtThePointer) {
    HAVLORN_TRAY_HARNESS(h);
    ASSERT_TRUE(h.startWatcher());
    auto app = h.start(shot({"--pointer", "1200,4"}), "shot.log");
    const auto item = h.waitForRegistration();
    ASSERT_TRUE(item) << h.output("shot.log");
    ASSERT_TRUE(h.activate(*item, 1200, 4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popovers(h).empty(); }, 60'000)) << h.output("shot.log");
    const QRect g = popovers(h).front().geometry;
    EXPECT_EQ(g.right(), 1200);
    EXPECT_EQ(g.top(), 4);
    app->stop(30, false);
}

// Keys pressed on the X server's keyboard reach the popover's rows as soon as
// it opens, with no click inside: Down selects the first ghost, Delete asks
// to kill it, Escape closes that question and leaves the popover open.
TEST(TrayX11Test, theKeyboardDrivesThePopoverAsItOpens) {
    HAVLORN_TRAY_HARNESS(h);
    ASSERT_TRUE(h.startWatcher());
    auto app = startWithCommands(h);
    const auto item = h.waitForRegistration();
    ASSERT_TRUE(item) << h.output("shot.log");
    app->writeInput("tab leftBehind\n");
    ASSERT_TRUE(h.waitForOutput("shot.log", "popover tab leftBehind")) << h.output("shot.log");
    ASSERT_TRUE(h.activate(*item, 0, 0));
    ASSERT_TRUE(h.waitForOutput("shot.log", "popover shown")) << h.output("shot.log");
    const auto press = [&](const char* keysym) {
        return test::ChildProcess::run(
                   {"/usr/bin/python3",
                    std::string(HAVLORN_SOURCE_DIR) + "/tests/Havlorn/Shell/support/x_key.py", h.display(),
                    keysym},
                   60)
                   .first == 0;
    };
    ASSERT_TRUE(press("0xff54")); // Down
    EXPECT_TRUE(h.waitForOutput("shot.log", "popover selection ghost:")) << h.output("shot.log");
    ASSERT_TRUE(press("0xffff")); // Delete
    EXPECT_TRUE(h.waitForOutput("shot.log", "keyboard ghost 48211")) << h.output("shot.log");
    ASSERT_TRUE(press("0xff1b")); // Escape
    EXPECT_TRUE(h.waitForOutput("shot.log", "keyboard ghost none")) << h.output("shot.log");
    EXPECT_FALSE(popovers(h).empty()) << "Escape closed the question, not the popover";
    app->stop(30, false);
}

TEST(TrayX11Test, aWatcherWithinTheGraceGetsTheItem) {
    HAVLORN_TRAY_HARNESS(h);
    auto app = h.start(shot({"--grace", "120000"}), "shot.log");
    ASSERT_TRUE(h.waitForOutput("shot.log", "ready")) << h.output("shot.log");
    ASSERT_TRUE(h.startWatcher());
    EXPECT_TRUE(h.waitForRegistration()) << h.output("shot.log");
    EXPECT_TRUE(h.waitForOutput("shot.log", "mode tray"));
    EXPECT_TRUE(popovers(h).empty()) << "no window opens while there is a tray";
    app->stop(30, false);
}

TEST(TrayX11Test, afterTheGraceWithoutATrayTheMainWindowOpens) {
    HAVLORN_TRAY_HARNESS(h);
    // --commands says each change of the tray's presence.
    auto app = h.start(shot({"--grace", "200", "--commands"}), "shot.log");
    ASSERT_TRUE(h.waitForOutput("shot.log", "mode noTray")) << h.output("shot.log");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& w : h.mappedWindows("Havlorn"))
                if (w.geometry.width() >= 1000) return true;
            return false;
        },
        60'000))
        << "the main window";
    // A watcher that comes too late gets nothing: Qt decided once. The
    // application says it saw the tray come, and registers nothing.
    const auto presences = [&] {
        std::size_t n = 0;
        for (const auto& line : test::outputLines(h.output("shot.log")))
            n += line.rfind("presence ", 0) == 0;
        return n;
    };
    const std::size_t before = presences();
    ASSERT_TRUE(h.startWatcher());
    EXPECT_TRUE(QTest::qWaitFor([&] { return presences() > before; }, 60'000)) << h.output("shot.log");
    EXPECT_TRUE(h.registrations().empty());
    app->stop(30, false);
}

TEST(TrayX11Test, aHostThatRegistersLaterIsWaitedFor) {
    HAVLORN_TRAY_HARNESS(h);
    ASSERT_TRUE(h.startWatcher(false));
    auto app = h.start(shot({"--grace", "120000"}), "shot.log");
    ASSERT_TRUE(h.waitForOutput("shot.log", "ready")) << h.output("shot.log");
    // Qt would decide against a tray with no host: nothing is made yet.
    EXPECT_TRUE(h.registrations().empty());
    EXPECT_EQ(h.output("shot.log").find("mode"), std::string::npos);
    h.announceHost();
    EXPECT_TRUE(h.waitForRegistration()) << h.output("shot.log");
    EXPECT_TRUE(h.waitForOutput("shot.log", "mode tray"));
    app->stop(30, false);
}

TEST(TrayX11Test, aRestartedWatcherGetsTheItemAgain) {
    HAVLORN_TRAY_HARNESS(h);
    ASSERT_TRUE(h.startWatcher());
    auto app = h.start(shot({}), "shot.log");
    const auto first = h.waitForRegistration();
    ASSERT_TRUE(first) << h.output("shot.log");
    h.stopWatcher();
    ASSERT_TRUE(h.startWatcher());
    // A new mock keeps its own call log: one registration there.
    const auto again = h.waitForRegistration();
    ASSERT_TRUE(again) << h.output("shot.log");
    EXPECT_EQ(h.toolTipTitle(*again), "Havlorn, 3 ghosts");
    app->stop(30, false);
}

TEST(TrayX11Test, anXEmbedTrayWithoutAWatcherTakesTheIcon) {
    HAVLORN_TRAY_HARNESS(h);
    // The panel's side of an XEmbed tray: the owner of _NET_SYSTEM_TRAY_S0.
    xcb_connection_t* c = xcb_connect(h.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_TRUE(atom);
    xcb_set_selection_owner(c, owner, atom->atom, XCB_CURRENT_TIME);
    free(atom);
    xcb_flush(c);

    auto app = h.start(shot({"--grace", "200"}), "shot.log");
    EXPECT_TRUE(h.waitForOutput("shot.log", "mode tray")) << h.output("shot.log");
    EXPECT_EQ(h.output("shot.log").find("mode noTray"), std::string::npos);
    EXPECT_TRUE(popovers(h).empty());
    app->stop(30, false);
    xcb_disconnect(c);
}

// No ghosts and 12 GB safe to clear: the item shows and says the figure until
// "Show leftovers in the panel" goes off.
TEST(TrayX11Test, withoutGhostsTheItemCarriesTheLeftoversWhileThePanelSettingIsOn) {
    HAVLORN_TRAY_HARNESS(h);
    ASSERT_TRUE(h.startWatcher());
    test::ChildProcess app(shot({"--commands"}, empty), (h.root() / "shot.log").string(), h.environment(),
                           std::nullopt, true);
    const auto item = h.waitForRegistration();
    ASSERT_TRUE(item) << h.output("shot.log");
    EXPECT_EQ(h.toolTipTitle(*item), "Havlorn, 12 GB of disk leftovers safe to clear");
    const auto badged = h.iconPixmaps(*item);

    app.writeInput("leftovers off\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.toolTipTitle(*item) == "Havlorn"; }, 60'000))
        << h.toolTipTitle(*item).toStdString();
    const auto plain = h.iconPixmaps(*item);
    ASSERT_EQ(plain.size(), badged.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_LT(test::drawnShare(plain[i]), test::drawnShare(badged[i])) << "the badge's pill went";
    app.stop(30, false);
}

// Settings switch the icon off and on while Havlorn runs: the item leaves the bus (the
// popover it opened closes with it) and a new one registers, showing the same count.
TEST(TrayX11Test, theIconFollowsTheShownSwitchAtRunTime) {
    HAVLORN_TRAY_HARNESS(h);
    ASSERT_TRUE(h.startWatcher());
    auto app = startWithCommands(h);
    const auto first = h.waitForRegistration();
    ASSERT_TRUE(first) << h.output("shot.log");
    ASSERT_TRUE(h.waitForOutput("shot.log", "presence tray shown")) << h.output("shot.log");
    const auto onBus = [&](const std::string& service) {
        return h.bus().interface()->isServiceRegistered(QString::fromStdString(service)).value();
    };
    ASSERT_TRUE(h.activate(*first, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popovers(h).empty(); }, 60'000)) << h.output("shot.log");

    app->writeInput("shown off\n");
    ASSERT_TRUE(h.waitForOutput("shot.log", "presence tray hidden")) << h.output("shot.log");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !onBus(*first); }, 60'000)) << "the item left the bus";
    EXPECT_TRUE(QTest::qWaitFor([&] { return popovers(h).empty(); }, 60'000)) << "and its popover closed";

    app->writeInput("shown on\n");
    const auto second = h.waitForRegistration(2);
    ASSERT_TRUE(second) << h.output("shot.log");
    EXPECT_NE(*second, *first);
    EXPECT_TRUE(onBus(*second));
    EXPECT_EQ(h.toolTipTitle(*second), "Havlorn, 3 ghosts");
    ASSERT_TRUE(h.activate(*second, 0, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popovers(h).empty(); }, 60'000)) << h.output("shot.log");

    // Off and on again before anything settles: one item stays, the latest.
    app->writeInput("shown off\nshown on\n");
    const auto third = h.waitForRegistration(3);
    ASSERT_TRUE(third) << h.output("shot.log");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !onBus(*second); }, 60'000));
    EXPECT_TRUE(onBus(*third));
    app->stop(30, false);
}

TEST(TrayX11Test, settingsOpenBesideThePopoversAnchor) {
    HAVLORN_TRAY_HARNESS(h);
    ASSERT_TRUE(h.startWatcher());
    auto app = h.start(shot({"--pointer", "1200,4"}), "shot.log");
    const auto item = h.waitForRegistration();
    ASSERT_TRUE(item) << h.output("shot.log");
    ASSERT_TRUE(h.activate(*item, 1200, 4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popovers(h).empty(); }, 60'000)) << h.output("shot.log");
    ASSERT_TRUE(h.clickMenu(*item, "Settings…"));

    // Right edges aligned with the anchor, 8 px under the top of the screen:
    // x = 1201 − 940, y = 8. No window manager here, so the frame is the window.
    const std::vector<PopoverPlacement::Screen> screens{{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
    const auto origin = SettingsPlacement::origin(QRect(1200, 4, 1, 1), screens, 0, QSize(940, 672));
    ASSERT_EQ(origin, QPoint(261, 8));
    QRect placed;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto windows = h.mappedWindows("Havlorn Settings");
            if (windows.empty()) return false;
            placed = windows.front().geometry;
            return placed.topLeft() == *origin;
        },
        60'000))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height() << "\n"
        << h.output("shot.log");
    EXPECT_EQ(placed.size(), QSize(940, 672));
    EXPECT_TRUE(popovers(h).empty()) << "the popover closes for the window";
    app->stop(30, false);
}
