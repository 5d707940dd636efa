// A whole disk scan (lookups off, the shipped rules) of a seeded fake home
// against `du -sxB1` of the same home: a pnpm store hard-linked from the
// projects' node_modules (a third of the files), cargo target folders,
// sources, worktree pointer files and symlinks. Warm cache, median of 5;
// prints the ratio (target <= 1.5), the items found, the peak RSS (target
// <= 64 MiB) and how long a stop request takes to end the scan (<= 0.1 s).
// Beside them, for reference only, `gdu -npsx` on the same home: its median
// against du and against the scan, and its own peak RSS.
// HAVLORN_BENCH_DISK_FILES sets the file count (default 30,000; the target
// is stated for 300,000); HAVLORN_BENCH_DIR the folder the home is made in
// (default $TMPDIR or /tmp; removed at the end). The rule file is
// $HAVLORN_LEFTOVERS, else the one the build copies beside the havlorn tool.
#include "HavlornCore/disk/DiskScanner.h"

#include "bench/support/FakeHome.h"
#include "bench/support/ShippedRules.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace havlorn;

using namespace havlorn::bench;

void BM_ScanVersusDu(benchmark::State& state) {
    const char* base = std::getenv("HAVLORN_BENCH_DIR");
    if (!base || !*base) base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/havlorn-diskscan-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path home = fs::path(pattern) / "home";
    // Built in a child, so the peak RSS below is the scan's alone.
    if (const pid_t builder = ::fork(); builder == 0) {
        buildHome(home, fileCount());
        ::_exit(0);
    } else {
        ::waitpid(builder, nullptr, 0);
    }
    const DiskScanner scanner(
        shippedRules(), [](std::stop_token) { return std::optional<DockerDiskUsage>{}; }, nullptr);
    const auto options = [&] {
        return DiskScanOptions(home.string(), DiskRules{}, false, {}, 1'000'000, Timestamp::now(), {});
    };
    runDu(home); // warm the cache

    for (auto _ : state) {
        std::vector<double> ours, theirs, gdu;
        DiskScanResult result;
        ToolRun gduRun;
        double gduPeakMiB = 0;
        for (int i = 0; i < 5; ++i) {
            ours.push_back(seconds(
                [&] { result = scanner.scan(options(), LivenessInput::nothingRunning(), DiskCache{}); }));
            theirs.push_back(seconds([&] { runDu(home); }));
            gdu.push_back(seconds([&] { gduRun = runTool({"gdu", "-npsx", home.string()}); }));
            gduPeakMiB = std::max(gduPeakMiB, gduRun.maxRssMiB);
        }
        std::stop_source stop;
        std::chrono::steady_clock::time_point stoppedAt;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stoppedAt = std::chrono::steady_clock::now();
            stop.request_stop();
        });
        const auto partial =
            scanner.scan(options(), LivenessInput::nothingRunning(), DiskCache{}, {}, stop.get_token());
        const auto returned = std::chrono::steady_clock::now();
        stopper.join();
        const double stopSeconds =
            partial.complete ? 0 : std::chrono::duration<double>(returned - stoppedAt).count();

        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const double ratio = median(ours) / median(theirs);
        std::uint64_t found = 0;
        for (const auto& item : result.items)
            found += item.attributedBytes;
        state.counters["scan_ms"] = median(ours) * 1000;
        state.counters["du_ms"] = median(theirs) * 1000;
        state.counters["ratio"] = ratio;
        state.counters["items"] = static_cast<double>(result.items.size());
        state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
        std::printf(
            "files %zu, scan %.1f ms, du -sxB1 %.1f ms, ratio %.3f (target <= 1.5), %zu items of %llu "
            "bytes, peak RSS %.1f MiB (target <= 64), stop %s %.4f s (target <= 0.1)\n",
            fileCount(), median(ours) * 1000, median(theirs) * 1000, ratio, result.items.size(),
            static_cast<unsigned long long>(found), static_cast<double>(usage.ru_maxrss) / 1024,
            partial.complete ? "(scan ended first)" : "after", stopSeconds);
        if (gduRun.ran) {
            state.counters["gdu_ms"] = median(gdu) * 1000;
            state.counters["gdu_peak_rss_MiB"] = gduPeakMiB;
            std::printf(
                "gdu -npsx %.1f ms: gdu/du %.3f, gdu/scan %.3f, gdu peak RSS %.1f MiB (reference only)\n",
                median(gdu) * 1000, median(gdu) / median(theirs), median(gdu) / median(ours), gduPeakMiB);
        } else {
            std::printf("gdu -npsx did not run (Debian package gdu)\n");
        }
    }
    std::error_code ec;
    fs::remove_all(pattern, ec);
}
BENCHMARK(BM_ScanVersusDu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
