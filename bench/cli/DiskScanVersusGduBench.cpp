// `havlorn disk scan` beside `gdu -n -p` on a generated developer's home of
// about a million files (bench/support/DeveloperHome.h): warm cache, the two
// run one after the other five times, and the medians of their wall times and
// their peak resident sets compared. Targets: the scan's wall time at most
// 1.0x gdu's, its peak RSS at most 0.1x gdu's. The machine's load is printed
// beside the figures. HAVLORN_BENCH_DISK_FILES sets another size (100000 for
// a quick run); HAVLORN_BENCH_DIR the folder the home is made in (default
// $TMPDIR or /tmp; removed at the end). gdu comes from scripts/setup.
#include "bench/support/DeveloperHome.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace havlorn::bench;

std::size_t homeFiles() {
    const char* n = std::getenv("HAVLORN_BENCH_DISK_FILES");
    return n && *n ? static_cast<std::size_t>(std::strtoull(n, nullptr, 10)) : 1'000'000;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen + " on " + std::to_string(std::thread::hardware_concurrency()) +
           " cores";
}

void BM_DiskScanVersusGdu(benchmark::State& state) {
    const std::string folder = benchFolder("havlorn-devhome-bench");
    if (folder.empty()) {
        state.SkipWithError("cannot make the bench folder");
        return;
    }
    const fs::path home = fs::path(folder) / "home";
    const fs::path runtime = fs::path(folder) / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::size_t files = homeFiles();
    const double built = seconds([&] {
        // In a child, so this program's own memory stays small.
        if (const pid_t builder = ::fork(); builder == 0) {
            buildDeveloperHome(home, files);
            ::_exit(0);
        } else {
            ::waitpid(builder, nullptr, 0);
        }
    });
    std::printf("home of %zu files built in %.1f s\n", files, built);

    // The tool as a user runs it: its own home, no settings, no engine.
    const std::vector<std::string> havlorn{"env",
                                           "-i",
                                           "HOME=" + home.string(),
                                           "XDG_RUNTIME_DIR=" + runtime.string(),
                                           "PATH=/usr/bin:/bin",
                                           "LANG=C.UTF-8",
                                           HAVLORN_CLI_PATH,
                                           "disk",
                                           "scan"};
    const std::vector<std::string> gdu{"gdu", "-n", "-p", home.string()};
    // Warm the cache and the tool answers.
    const bool ran = runTool(havlorn).ran;
    const bool gduRan = runTool(gdu).ran;

    for (auto _ : state) {
        if (!ran || !gduRan) {
            state.SkipWithError(!ran ? "havlorn disk scan failed" : "gdu did not run (Debian package gdu)");
            break;
        }
        std::vector<double> ours, theirs, ourRss, theirRss, ourCpu, theirCpu;
        for (int i = 0; i < 5; ++i) {
            ToolRun run;
            ours.push_back(seconds([&] { run = runTool(havlorn); }));
            ourRss.push_back(run.maxRssMiB);
            ourCpu.push_back(run.cpuSeconds);
            theirs.push_back(seconds([&] { run = runTool(gdu); }));
            theirRss.push_back(run.maxRssMiB);
            theirCpu.push_back(run.cpuSeconds);
        }
        const double time = median(ours) / median(theirs);
        const double rss = median(ourRss) / median(theirRss);
        state.counters["scan_ms"] = median(ours) * 1000;
        state.counters["gdu_ms"] = median(theirs) * 1000;
        state.counters["time_ratio"] = time;
        state.counters["scan_rss_MiB"] = median(ourRss);
        state.counters["gdu_rss_MiB"] = median(theirRss);
        state.counters["rss_ratio"] = rss;
        std::printf("files %zu, load %s\n"
                    "havlorn disk scan %.0f ms (%.1f s CPU), %.1f MiB peak RSS\n"
                    "gdu -n -p         %.0f ms (%.1f s CPU), %.1f MiB peak RSS\n"
                    "wall time %.2fx gdu (target <= 1.0), peak RSS %.3fx gdu (target <= 0.1)\n",
                    files, loadAverage().c_str(), median(ours) * 1000, median(ourCpu), median(ourRss),
                    median(theirs) * 1000, median(theirCpu), median(theirRss), time, rss);
    }
    removeHome(fs::path(folder));
}
BENCHMARK(BM_DiskScanVersusGdu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
