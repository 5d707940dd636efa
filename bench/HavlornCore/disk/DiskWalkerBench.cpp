// DiskWalker::measure against `du -sxB1` on a seeded fake home: a pnpm store
// hard-linked from projects' node_modules (a third of the files), cargo
// target folders, sources, worktree pointer files and symlinks. Warm cache,
// median of 5 runs each; prints the ratio (target <= 1.3), that the bytes are
// equal, the peak RSS (target <= 64 MiB) and how long a cancel takes to stop
// a measurement (target <= 0.1 s).
// HAVLORN_BENCH_DISK_FILES sets the file count (default 30,000; the target is
// stated for 300,000); HAVLORN_BENCH_DIR the folder the tree is made in
// (default $TMPDIR or /tmp; it is removed at the end).
#include "HavlornCore/disk/DiskWalker.h"

#include "bench/support/FakeHome.h"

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
using havlorn::CancelFlag;
using havlorn::Measurement;
namespace DiskWalker = havlorn::DiskWalker;

using namespace havlorn::bench;

void BM_MeasureVersusDu(benchmark::State& state) {
    const char* base = std::getenv("HAVLORN_BENCH_DIR");
    if (!base || !*base) base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/havlorn-diskwalk-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path home = fs::path(pattern) / "home";
    const std::size_t files = fileCount();
    // Built in a child, so the peak RSS below is the walker's alone.
    if (const pid_t builder = ::fork(); builder == 0) {
        buildHome(home, files);
        ::_exit(0);
    } else {
        ::waitpid(builder, nullptr, 0);
    }
    runDu(home); // warm the cache

    for (auto _ : state) {
        std::vector<double> ours, theirs;
        Measurement m;
        std::uint64_t duBytes = 0;
        for (int i = 0; i < 5; ++i) {
            ours.push_back(seconds([&] { m = DiskWalker::measure(home); }));
            theirs.push_back(seconds([&] { duBytes = runDu(home); }));
        }
        // Time from a cancel to the measurement's return, mid-walk.
        CancelFlag flag;
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancelledAt = std::chrono::steady_clock::now();
            flag.cancel();
        });
        const Measurement stopped = DiskWalker::measure(home, &flag);
        const auto returned = std::chrono::steady_clock::now();
        canceller.join();
        const double stopSeconds =
            stopped.cancelled ? std::chrono::duration<double>(returned - cancelledAt).count() : 0;

        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const double ratio = median(ours) / median(theirs);
        state.counters["files"] = static_cast<double>(m.files);
        state.counters["measure_ms"] = median(ours) * 1000;
        state.counters["du_ms"] = median(theirs) * 1000;
        state.counters["ratio"] = ratio;
        state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
        std::printf("files %lld, measure %.1f ms, du -sxB1 %.1f ms, ratio %.3f (target <= 1.3), bytes %s "
                    "(%llu vs %llu), peak RSS %.1f MiB (target <= 64), stop %s %.4f s (target <= 0.1)\n",
                    static_cast<long long>(m.files), median(ours) * 1000, median(theirs) * 1000, ratio,
                    m.bytes == duBytes ? "equal" : "DIFFER", static_cast<unsigned long long>(m.bytes),
                    static_cast<unsigned long long>(duBytes), static_cast<double>(usage.ru_maxrss) / 1024,
                    stopped.cancelled ? "after" : "(walk ended first)", stopSeconds);
    }
    std::error_code ec;
    fs::remove_all(pattern, ec);
}
BENCHMARK(BM_MeasureVersusDu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
