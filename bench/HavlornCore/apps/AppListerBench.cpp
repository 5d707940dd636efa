// The app inventory on a generated tree: 2,000 shared desktop entries, 200
// AppImages with their integration entries, 2,000 entries in the folders the
// leftover search reads, GNOME Shell's record of the AppImages' last use.
// Measures list() and the apps report as `havlorn apps` builds it (the
// listing, then every entry with its leftover count over one shared index and
// its last use, no sizes), warm, and compares both with GLib's
// g_app_info_get_all() timed inside a fresh python3-gi child per run (its
// start-up not counted).
// Prints "ratio list/glib" and "ratio report/glib"; the targets are 0.5 and 1.
#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/apps/linux/GnomeShellUsageReader.h"
#include "HavlornCore/cli-output/CLIOutputApps.h"

#include "bench/support/AppsTree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace havlorn;
using namespace havlorn::bench;

namespace {

double glibMilliseconds() {
    auto& t = tree();
    const std::string cmd = "HOME='" + t.env.home + "' XDG_DATA_HOME='" + t.env.dataHome +
                            "' XDG_DATA_DIRS='" + t.root + "/usr/share' PATH='" + t.root +
                            "/bin' /usr/bin/python3 -c \"import time, gi; gi.require_version('Gio', '2.0'); "
                            "from gi.repository import Gio; s = time.perf_counter(); Gio.AppInfo.get_all(); "
                            "print((time.perf_counter() - s) * 1000)\" 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return 0;
    double ms = 0;
    if (std::fscanf(p, "%lf", &ms) != 1) ms = 0;
    ::pclose(p);
    return ms;
}

template <typename F> double medianMilliseconds(F&& body, int runs = 9) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void appsReport() {
    const auto& env = tree().env;
    const auto listing = AppLister(env).list();
    const GnomeShellUsageReader usage(env.gnomeStateFile);
    benchmark::DoNotOptimize(CLIOutput::appEntries(listing, env, usage, false));
}

void BM_List(benchmark::State& state) {
    const AppLister lister(tree().env);
    for (auto _ : state)
        benchmark::DoNotOptimize(lister.list());
}
BENCHMARK(BM_List)->Unit(benchmark::kMillisecond);

void BM_AppsReport(benchmark::State& state) {
    for (auto _ : state)
        appsReport();
}
BENCHMARK(BM_AppsReport)->Unit(benchmark::kMillisecond);

void BM_Ratios(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> glib;
        for (int i = 0; i < 5; ++i)
            glib.push_back(glibMilliseconds());
        std::sort(glib.begin(), glib.end());
        const double g = glib[glib.size() / 2];
        const double list =
            medianMilliseconds([] { benchmark::DoNotOptimize(AppLister(tree().env).list()); });
        const double report = medianMilliseconds(appsReport);
        state.counters["glib_ms"] = g;
        state.counters["ratio_list_glib"] = g > 0 ? list / g : 0;
        state.counters["ratio_report_glib"] = g > 0 ? report / g : 0;
        std::printf("glib %.1f ms, list %.1f ms, report %.1f ms: ratio list/glib %.2f, report/glib %.2f\n", g,
                    list, report, g > 0 ? list / g : 0, g > 0 ? report / g : 0);
    }
}
BENCHMARK(BM_Ratios)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
