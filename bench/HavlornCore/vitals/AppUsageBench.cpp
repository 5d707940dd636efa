// Per-app usage sampler on the live table with 2,000 extra processes (idle
// children of the benchmark, reaped at exit): a warm pass (every identity
// already known, so only stat, statm and io are read for the idle ones) and the
// first pass of a fresh sampler (status, io, cgroup and the executable of
// every process, plus the desktop-ID index). Prints µs per process.
#include "HavlornCore/vitals/linux/AppUsageSampler.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/IdleChildren.h"

#include <chrono>
#include <cstdio>
#include <vector>

using namespace havlorn;

namespace {

constexpr int kExtra = 2000;

std::shared_ptr<ProcFsProcessTable> liveTable() {
    ProcessTableConfig config;
    config.currentUID = static_cast<std::uint32_t>(::geteuid());
    config.clockTicksPerSecond = ::sysconf(_SC_CLK_TCK);
    return std::make_shared<ProcFsProcessTable>(config);
}

void report(benchmark::State& state, const char* what, double micros, int processes) {
    const double perProcess = processes > 0 ? micros / processes : 0;
    state.counters["processes"] = processes;
    state.counters["us_per_process"] = perProcess;
    std::printf("%s: %d processes, %.0f µs per pass, %.2f µs per process\n", what, processes, micros,
                perProcess);
}

void WarmPass(benchmark::State& state) {
    bench::IdleChildren::atLeast(kExtra);
    AppUsageSampler sampler(liveTable(), AppUsageSampler::Config::standard());
    sampler.sample();
    sampler.sample();
    double micros = 0;
    int processes = 0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto sample = sampler.sample();
        micros += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        processes = sample.processCount;
        ++passes;
        benchmark::DoNotOptimize(sample);
    }
    report(state, "warm pass", micros / static_cast<double>(passes), processes);
}
BENCHMARK(WarmPass)->Unit(benchmark::kMillisecond)->Iterations(20);

void FirstPass(benchmark::State& state) {
    bench::IdleChildren::atLeast(kExtra);
    const auto table = liveTable();
    double micros = 0;
    int processes = 0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        AppUsageSampler sampler(table, AppUsageSampler::Config::standard());
        const auto start = std::chrono::steady_clock::now();
        const auto sample = sampler.sample();
        micros += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        processes = sample.processCount;
        ++passes;
        benchmark::DoNotOptimize(sample);
    }
    report(state, "first pass", micros / static_cast<double>(passes), processes);
}
BENCHMARK(FirstPass)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
