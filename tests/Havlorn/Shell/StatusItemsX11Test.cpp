// The status items on a real X server with a StatusNotifierWatcher: each
// switched-on metric registers an item of its own beside the application's,
// with its figure in the tooltip; a panel's Activate on one stores its tab
// and maps the main window; switching them off takes their items off the
// bus and gives their monitor watch back. havlorn-shot --tray --commands
// runs the shell over a scenario and takes the stored list on its input.
#include "Havlorn/Shell/support/TrayHarness.h"
#include "HavlornCore/support/ContinuousIntegration.h"

#include <QDBusConnectionInterface>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace havlorn;
using test::ChildProcess;
using test::TrayHarness;

namespace {

// A whole line of the shot tool's output.
bool saidLine(const TrayHarness& h, const std::string& line) {
    return h.waitForOutput("shot.log", line + "\n");
}

bool onBus(const TrayHarness& h, const std::string& service) {
    return h.bus().interface()->isServiceRegistered(QString::fromStdString(service)).value();
}

} // namespace

TEST(StatusItemsX11Test, switchedOnMetricsRegisterItemsThatOpenTheirTabAndLeaveWhenSwitchedOff) {
    HAVLORN_TRAY_HARNESS(h);
    ASSERT_TRUE(h.startWatcher());
    const std::string scenario = std::string(HAVLORN_FIXTURES_DIR) + "/shots/busy.json";
    ChildProcess app({HAVLORN_SHOT_PATH, "--tray", "--commands", "--scenario", scenario},
                     (h.root() / "shot.log").string(), h.environment(), std::nullopt, true);
    const auto tray = h.waitForRegistration(1);
    ASSERT_TRUE(tray) << h.output("shot.log");
    ASSERT_TRUE(saidLine(h, "status items ")) << h.output("shot.log");

    app.writeInput(R"(items [{"metric":"cpu","style":"number","on":true},)"
                   R"({"metric":"memory","style":"both","on":true}])"
                   "\n");
    ASSERT_TRUE(saidLine(h, "status items cpu,memory")) << h.output("shot.log");
    ASSERT_TRUE(h.waitForRegistration(3)) << h.output("shot.log");
    const auto names = h.registrations();
    ASSERT_EQ(names.size(), 3u);
    const std::string cpu = names[1], memory = names[2];
    EXPECT_NE(cpu, *tray);
    EXPECT_NE(cpu, memory);
    EXPECT_TRUE(onBus(h, cpu));
    EXPECT_TRUE(onBus(h, memory));
    EXPECT_TRUE(QRegularExpression("^CPU \\d+%$").match(h.toolTipTitle(cpu)).hasMatch())
        << h.toolTipTitle(cpu).toStdString();
    EXPECT_TRUE(QRegularExpression("^Memory \\d+%$").match(h.toolTipTitle(memory)).hasMatch())
        << h.toolTipTitle(memory).toStdString();
    EXPECT_TRUE(saidLine(h, "watchers 1"));
    EXPECT_FALSE(h.iconPixmaps(memory).empty());

    ASSERT_TRUE(h.activate(memory, 0, 0));
    EXPECT_TRUE(saidLine(h, "mainWindowTab memory")) << h.output("shot.log");
    EXPECT_TRUE(saidLine(h, "status activated memory"));
    // The main window maps and, while shown, holds a watch of its own.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& w : h.mappedWindows("Havlorn"))
                if (w.geometry.width() >= 1000) return true;
            return false;
        },
        60'000));
    const auto activated = h.output("shot.log").size();

    app.writeInput(R"(items [{"metric":"cpu","style":"number","on":false}])"
                   "\n");
    // The items give theirs back: only the window's is left.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto log = h.output("shot.log");
            const auto last = log.rfind("watchers ");
            return last != std::string::npos && last >= activated &&
                   log.compare(last, 11, "watchers 1\n") == 0;
        },
        60'000))
        << h.output("shot.log");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !onBus(h, cpu) && !onBus(h, memory); }, 60'000));
    EXPECT_TRUE(onBus(h, *tray)) << "the application's own item stays";
    app.stop(30, false);
}
