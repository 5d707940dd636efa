// The metrics history at a full year (365 days of one point per five minutes,
// 105,120 points): the owner-thread part of one append (target at most 2 ms),
// the writer's time for one whole-file write, the file size, and the bytes
// written per day at one point every five minutes (288 writes a day).
#include "HavlornCore/vitals/MetricStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using havlorn::MetricPoint;
using havlorn::MetricStore;
using havlorn::Timestamp;

constexpr std::size_t kPoints = 105'120;
constexpr double kStep = 300;
const Timestamp kStart = Timestamp::fromSecondsSince1970(1'735'689'600.123);

MetricPoint pointAt(std::size_t i) {
    MetricPoint p;
    p.time = kStart + static_cast<double>(i) * kStep;
    p.cpu = 12.345678 + static_cast<double>(i % 50);
    p.memoryUsed = 12'345'678'901 + i;
    p.memoryTotal = 34'359'738'368;
    p.down = 123'456.789 + static_cast<double>(i);
    p.up = 23'456.789;
    p.power = 0;
    p.diskWrite = 1'234'567.891;
    p.diskRead = 234'567.891;
    static const char* apps[] = {
        "Visual Studio Code", "Firefox", "node",   "python3", "System",     "Terminal", "cargo",
        "rust-analyzer",      "Slack",   "docker", "ollama",  "gnome-shell"};
    for (int a = 0; a < 12; ++a)
        p.topCPU[apps[a]] = 0.123456789 * (a + 1) + static_cast<double>(i % 7);
    p.temperature = 55.123456;
    p.gpu = 7.891234;
    return p;
}

fs::path tempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/havlorn-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

void BM_AppendAtAYear(benchmark::State& state) {
    const fs::path dir = tempFolder();
    {
        MetricStore store(dir / "metrics.json");
        store.keep = 365 * 86'400.0;
        std::vector<MetricPoint> year;
        year.reserve(kPoints);
        for (std::size_t i = 0; i < kPoints; ++i)
            year.push_back(pointAt(i));
        store.setPoints(std::move(year));
        store.save();
        store.flush();
        const auto before = store.stats();

        // Timed by hand on the calling thread: the writer starts on the new
        // point at once and would otherwise be counted with it.
        std::size_t next = kPoints;
        double threadCPU = 0;
        const auto threadSeconds = [] {
            timespec ts{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
        };
        for (auto _ : state) {
            const MetricPoint point = pointAt(next++);
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadSeconds();
            store.append(point); // the owner's part: encode, prune, queue
            threadCPU += threadSeconds() - cpuStart;
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            store.flush();
        }
        const auto after = store.stats();
        const double writes = static_cast<double>(after.writes - before.writes);
        const double fileBytes = static_cast<double>(fs::file_size(dir / "metrics.json"));
        state.counters["append_thread_cpu_ms"] = threadCPU / static_cast<double>(state.iterations()) * 1e3;
        state.counters["points"] = static_cast<double>(store.points().size());
        state.counters["writer_ms_per_save"] =
            writes > 0 ? (after.writeSeconds - before.writeSeconds) / writes * 1e3 : 0;
        state.counters["file_MB"] = fileBytes / 1e6;
        state.counters["written_GB_per_day"] = fileBytes * 288 / 1e9;
        std::printf("metrics.json at %zu points: %.1f MB; writer %.1f ms per save; %.1f GB written per day\n",
                    store.points().size(), fileBytes / 1e6,
                    writes > 0 ? (after.writeSeconds - before.writeSeconds) / writes * 1e3 : 0.0,
                    fileBytes * 288 / 1e9);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_AppendAtAYear)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// The load of a year's file on the writer thread.
void BM_LoadAYear(benchmark::State& state) {
    const fs::path dir = tempFolder();
    {
        MetricStore seed(dir / "metrics.json");
        std::vector<MetricPoint> year;
        for (std::size_t i = 0; i < kPoints; ++i)
            year.push_back(pointAt(i));
        seed.setPoints(std::move(year));
        seed.save();
    }
    for (auto _ : state) {
        MetricStore store(dir / "metrics.json");
        store.waitUntilLoaded();
        benchmark::DoNotOptimize(store.points().size());
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_LoadAYear)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
