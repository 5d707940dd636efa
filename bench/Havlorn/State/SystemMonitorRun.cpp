// Runs the real system monitor at its watched cadence (a watcher added, so a
// tick every 2 s) for the given seconds, then shuts it down so the metrics
// writer flushes. Not a Google Benchmark program: bench/MonitorVersusBtop.sh
// measures its CPU time from outside, beside btop. Run it with a temporary
// HOME: it writes the user's settings, metrics.json and alerts.json there.
// With --notify, alerts go to the session bus's notification daemon the way
// the app posts them; without it they are only printed.
#include "Havlorn/State/NotificationController.h"
#include "Havlorn/State/SettingsDefaults.h"
#include "Havlorn/State/SystemMonitor.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace havlorn;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const bool notify = argc > 2 && std::strcmp(argv[2], "--notify") == 0;
    if (seconds <= 0 || (argc > 2 && !notify)) {
        std::fprintf(stderr, "usage: SystemMonitorRun SECONDS [--notify]\n");
        return 2;
    }

    SettingsDefaults defaults;
    std::unique_ptr<NotificationController> notifications;
    if (notify) notifications = std::make_unique<NotificationController>();
    auto options = SystemMonitor::standardOptions(
        [&](const std::string& title, const std::string& body, const std::string& id) {
            std::fprintf(stderr, "alert %s: %s: %s\n", id.c_str(), title.c_str(), body.c_str());
            if (notifications) notifications->postPlain(title, body, id);
        });
    SystemMonitor monitor(defaults, std::move(options));
    monitor.addWatcher(); // ticks at once, then every 2 s

    QTimer::singleShot(seconds * 1000, &app, [&] {
        monitor.shutdown();
        app.quit();
    });
    return app.exec();
}
