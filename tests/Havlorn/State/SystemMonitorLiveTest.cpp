/*
 * Runs a real SystemMonitor on the live machine and checks that its ticks end up as readable
 * points in metrics.json, and that ticks requested during a read collapse into one. LiveHome has
 * to be built first, because it creates the application object and points the home variables at a
 * temporary directory before the standard options derive their paths. The monitor's progress
 * depends on the Qt event loop, so the tests wait through waitFor, which processes events on the
 * calling thread.
 */
#include "Havlorn/State/SystemMonitor.h"

#include "Havlorn/State/SettingsDefaults.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace havlorn;
using test::TempDir;

namespace {

QCoreApplication& app() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static like the instance itself.
    static int argc = 1;
    static char name[] = "SystemMonitorLiveTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30'000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // The time is checked only after the condition has failed, so a condition that already
        // holds succeeds whatever the clock says.
        if (clock.elapsed() > test::scaledMillis(milliseconds)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// A private home for the monitor's files and settings.
struct LiveHome {
    TempDir home;
    LiveHome() {
        app();
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    }
    QString ini() const { return QString::fromStdString((home / "Havlorn.conf").string()); }
};

TEST(SystemMonitorLive, RealTicksSaveAPointIntoMetricsJson) {
    LiveHome home;
    SettingsDefaults defaults(home.ini());
    auto options = SystemMonitor::standardOptions({});
    const auto metrics = options.metricsURL;
    EXPECT_EQ(metrics, home.home / "data" / "Havlorn" / "metrics.json");
    {
        SystemMonitor monitor(defaults, options);
        int changes = 0;
        QObject::connect(&monitor, &SystemMonitor::changed, [&](MonitorField f) {
            // The signal carries other fields too; counting just this one lets the total be
            // compared with tickCount(), one signal per tick.
            if (f == MonitorField::tickCount) ++changes;
        });
        monitor.store().waitUntilLoaded();
        monitor.start(0.2); // an empty history makes the second sample due
        ASSERT_TRUE(waitFor([&] { return monitor.store().points().size() >= 1; }));
        EXPECT_GE(monitor.tickCount(), 2);
        EXPECT_EQ(changes, monitor.tickCount());
        EXPECT_GT(monitor.memory().total, 0u) << "the live machine was read";
        EXPECT_FALSE(monitor.usage().apps.empty());
        monitor.shutdown();
    }
    std::ifstream in(metrics);
    std::stringstream text;
    text << in.rdbuf();
    const Json stored = Json::parse(text.str());
    ASSERT_TRUE(stored.is_array());
    // Stops the test here if the array is empty, since the next step reads its first element.
    ASSERT_GE(stored.size(), 1u);
    const MetricPoint point = metricPointFromJson(stored[0]);
    EXPECT_GT(point.memoryUsed, 0u);
}

TEST(SystemMonitorLive, ATickAskedForDuringAReadRunsOnceAfterIt) {
    LiveHome home;
    SettingsDefaults defaults(home.ini());
    SystemMonitor monitor(defaults, SystemMonitor::standardOptions({}));
    monitor.tick();
    ASSERT_TRUE(monitor.reading());
    // No events are processed between the first tick and these two, so both requests fall within
    // its read. One read plus one merged follow-up gives a count of 2, not 3.
    monitor.tick();
    monitor.tick();
    ASSERT_TRUE(waitFor([&] { return monitor.tickCount() == 2 && !monitor.reading(); }));
    // The wait above ends as soon as the count is 2, so this extra pass gives a surplus queued
    // tick the chance to show up.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(monitor.tickCount(), 2) << "the two requests made during the read become one tick";
    monitor.shutdown();
    monitor.tick();
    EXPECT_FALSE(monitor.reading()) << "no reads after shutdown";
}

} // namespace
