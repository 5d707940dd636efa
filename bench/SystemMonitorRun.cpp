// Runs the real system monitor at its watched cadence (a watcher added, so a
// tick every 2 s) for the given seconds, then shuts it down so the metrics
// writer flushes. Not a Google Benchmark program: bench/MonitorVersusBtop.sh
// measures its CPU time from outside, beside btop. Run it with a temporary
// HOME: it writes the user's settings, metrics.json and alerts.json there.
#include "Havlorn/State/SettingsDefaults.h"
#include "Havlorn/State/SystemMonitor.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace havlorn;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: SystemMonitorRun SECONDS\n");
        return 2;
    }

    SettingsDefaults defaults;
    // No notification daemon is wanted here; an alert is only reported.
    auto options = SystemMonitor::standardOptions(
        [](const std::string& id, const std::string& title, const std::string&) {
            std::fprintf(stderr, "alert %s: %s\n", id.c_str(), title.c_str());
        });
    SystemMonitor monitor(defaults, std::move(options));
    monitor.addWatcher(); // ticks at once, then every 2 s

    QTimer::singleShot(seconds * 1000, &app, [&] {
        monitor.shutdown();
        app.quit();
    });
    return app.exec();
}
