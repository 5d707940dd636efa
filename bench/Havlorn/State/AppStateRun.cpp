// Runs the real application state for the given seconds, then shuts it down
// and prints where its CPU time went: the GUI thread, the sampler's thread,
// the monitor's reads and everything else, from /proc/self/task, and the
// wake-ups per minute (context switches of every thread over the run).
// Not a Google Benchmark program: MonitorVersusBtop.sh runs it beside btop.
//   AppStateRun SECONDS           at rest: the default interval, no watcher
//   AppStateRun SECONDS --watch   the popover open (2 s passes) and one
//                                 monitor watcher (2 s readings)
// Run it with a temporary HOME: it writes the state's files there.
#include "Havlorn/State/AppState.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace havlorn;

namespace {

struct ThreadUse {
    double cpuSeconds = 0;
    long switches = 0;
};

// Per thread name: CPU seconds (utime + stime) and context switches.
std::map<std::string, ThreadUse> threadUse() {
    std::map<std::string, ThreadUse> use;
    const long hz = ::sysconf(_SC_CLK_TCK);
    const std::string self = std::to_string(::getpid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream statFile(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string name = stat.substr(open + 1, close - open - 1);
        if (task.path().filename() == self) name = "GUI thread";
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; rest >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) {
                stime = std::stol(field);
                break;
            }
        }
        std::ifstream statusFile(task.path() / "status");
        long switches = 0;
        for (std::string line; std::getline(statusFile, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += std::stol(line.substr(line.find(':') + 1));
        auto& u = use[name];
        u.cpuSeconds += static_cast<double>(utime + stime) / static_cast<double>(hz);
        u.switches += switches;
    }
    return use;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const bool watch = argc > 2 && std::strcmp(argv[2], "--watch") == 0;
    if (seconds <= 0 || (argc > 2 && !watch)) {
        std::fprintf(stderr, "usage: AppStateRun SECONDS [--watch]\n");
        return 2;
    }
    auto state = std::make_unique<AppState>(AppStateServices::live(AppPaths::standard()));
    if (watch) {
        state->setPopoverOpen(true);
        state->monitor().addWatcher();
    }
    std::map<std::string, ThreadUse> totals;
    QTimer::singleShot(seconds * 1000, &app, [&] {
        // Read before the pools go: their threads end with the shutdown.
        totals = threadUse();
        state->shutdown();
        app.quit();
    });
    const int code = app.exec();
    double all = 0;
    long switches = 0;
    for (const auto& [name, use] : totals) {
        all += use.cpuSeconds;
        switches += use.switches;
    }
    std::fprintf(stdout, "AppStateRun %s, %d s: %.2f s of CPU (%.2f %% of a core)\n",
                 watch ? "watched (2 s)" : "at rest", seconds, all, all / seconds * 100);
    for (const auto& [name, use] : totals)
        if (use.cpuSeconds > 0)
            std::fprintf(stdout, "  %-18s %6.2f s  %5.1f %%\n", name.c_str(), use.cpuSeconds,
                         all > 0 ? use.cpuSeconds / all * 100 : 0.0);
    std::fprintf(stdout, "  wake-ups: %.0f a minute\n", static_cast<double>(switches) * 60.0 / seconds);
    return code;
}
