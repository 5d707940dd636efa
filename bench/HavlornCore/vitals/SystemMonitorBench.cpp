// The system monitor's tick on the live machine with 2,000 extra processes
// (idle children of the benchmark, reaped at exit): a warm tick's read phase
// (every reader; µs per process) and its apply phase (histories, totals,
// insights, alerts, saved readings), timed apart. Prints both.
#include "HavlornCore/vitals/SystemMonitorCore.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/IdleChildren.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace havlorn;

namespace {

// Drives the system monitor by hand and times the two halves of a tick separately. Each pass takes
// a plan, reads with it, then moves the readings into apply, with clock readings around the last
// two steps. NoTimer and MemoryDefaults stand in for the real timer and settings, and the metrics
// and alerts files go to a temporary folder that is deleted at the end.
constexpr int kExtra = 2000;

// Drops the requested interval and never fires, so the only ticks are those the benchmark makes
// itself.
struct NoTimer : TickTimer {
    void start(double) override {}
    void stop() override {}
};

// Keeps byte values in memory for the length of the run. The other getters answer nullopt and
// their setters discard, so such a setting reads as unset even after it was set.
struct MemoryDefaults : UserDefaults {
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> data;
    std::optional<std::vector<std::string>> stringList(std::string_view) const override {
        return std::nullopt;
    }
    void setStringList(std::string_view, const std::vector<std::string>&) override {}
    std::optional<bool> boolValue(std::string_view) const override { return std::nullopt; }
    std::optional<double> doubleValue(std::string_view) const override { return std::nullopt; }
    std::optional<std::int64_t> intValue(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> dataValue(std::string_view key) const override {
        const auto it = data.find(key);
        return it == data.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void setBool(std::string_view, bool) override {}
    void setDouble(std::string_view, double) override {}
    void setInt(std::string_view, std::int64_t) override {}
    void setData(std::string_view key, const std::string& bytes) override { data[std::string(key)] = bytes; }
};

// mkdtemp replaces the X's in place, so the pattern must be a writable string and afterwards holds
// the real folder name.
std::filesystem::path scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "havlorn-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

void WarmTick(benchmark::State& state) {
    bench::IdleChildren::atLeast(kExtra);
    const auto dir = scratch();
    MemoryDefaults defaults;
    SystemMonitorCore::Options o;
    o.metricsURL = dir / "metrics.json";
    o.alertsURL = dir / "alerts.json";
    SystemMonitorCore monitor(makeSystemVitalsSources(), std::make_unique<NoTimer>(), defaults, o);
    monitor.store().waitUntilLoaded();
    // Two untimed ticks come first, so the loop measures no first pass.
    monitor.tick();
    monitor.tick();

    double readMicros = 0, applyMicros = 0;
    std::int64_t ticks = 0;
    int processes = 0;
    for (auto _ : state) {
        // Planning falls before t0 and is in neither figure.
        const auto plan = monitor.plan();
        const auto t0 = std::chrono::steady_clock::now();
        auto readings = monitor.read(plan);
        const auto t1 = std::chrono::steady_clock::now();
        // The count must be taken here, before the readings are moved away.
        processes = readings.usage.processCount;
        monitor.apply(std::move(readings));
        const auto t2 = std::chrono::steady_clock::now();
        readMicros += std::chrono::duration<double, std::micro>(t1 - t0).count();
        applyMicros += std::chrono::duration<double, std::micro>(t2 - t1).count();
        ++ticks;
    }
    const double read = ticks ? readMicros / static_cast<double>(ticks) : 0;
    const double apply = ticks ? applyMicros / static_cast<double>(ticks) : 0;
    state.counters["processes"] = processes;
    state.counters["read_us"] = read;
    // For example, 10,000 µs over 2,500 processes gives 4; a count of zero gives 0 instead of a
    // division by zero.
    state.counters["read_us_per_process"] = processes ? read / processes : 0;
    state.counters["apply_us"] = apply;
    std::printf("warm tick: %d processes, read %.0f µs (%.2f µs per process), apply %.0f µs\n", processes,
                read, processes ? read / processes : 0, apply);
    // Flush before deleting, so that pending metrics are not written while their folder is being
    // removed.
    monitor.store().flush();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(WarmTick)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
