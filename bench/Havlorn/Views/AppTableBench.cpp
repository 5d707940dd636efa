// The per-app table's GUI-thread costs for 400 apps with 3,000 processes,
// 20 of them open (Release):
//  - rows and model for a new sample, target 2 ms or less;
//  - a filter keystroke (rows again with the longer filter), target 4 ms.
#include "Havlorn/Model/Vitals/AppTableModel.h"
#include "Havlorn/Model/Vitals/AppTableRows.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace havlorn;

namespace {

std::vector<AppUsage> apps(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> cpu(0, 80);
    std::vector<AppUsage> out;
    std::int32_t pid = 1000;
    for (int a = 0; a < 400; ++a) {
        AppUsage app;
        app.name = "app-" + std::to_string(a) + (a % 3 ? " tool" : " server");
        app.cpu = cpu(random);
        app.memory = std::uint64_t(cpu(random) * 1e7);
        const int members = a < 100 ? 15 : 5; // 100 × 15 + 300 × 5 = 3,000
        for (int p = 0; p < members; ++p) {
            ProcUsage proc;
            proc.pid = pid++;
            proc.name = app.name + "-" + std::to_string(p);
            proc.cpu = app.cpu / members;
            proc.memory = app.memory / std::uint64_t(members);
            app.procs.push_back(proc);
        }
        app.processes = members;
        app.cpuSeconds = app.cpu / 50;
        out.push_back(std::move(app));
    }
    return out;
}

AppTableInput input(const std::vector<AppUsage>& listed, std::string filter) {
    AppTableInput in;
    in.apps = listed;
    in.filter = std::move(filter);
    in.primary = AppColumn::cpu;
    in.others = {AppColumn::energy, AppColumn::memory, AppColumn::processes};
    for (int a = 0; a < 20; ++a)
        in.open.insert("app-" + std::to_string(a * 7) + ((a * 7) % 3 ? " tool" : " server"));
    in.pinned = {"app-3 tool", "app-9 server"};
    return in;
}

void BM_RowsAndModelForASample(benchmark::State& state) {
    const auto first = apps(1), second = apps(2);
    AppTableModel model;
    model.setColumns(AppTableRows::columns(AppColumn::cpu, input(first, {}).others), false);
    model.setRows(AppTableRows::rows(input(first, {})));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        model.setRows(AppTableRows::rows(input(flip ? second : first, {})));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_RowsAndModelForASample)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_FilterKeystroke(benchmark::State& state) {
    const auto listed = apps(1);
    AppTableModel model;
    model.setColumns(AppTableRows::columns(AppColumn::cpu, input(listed, {}).others), false);
    model.setRows(AppTableRows::rows(input(listed, "app-1")));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        model.setRows(AppTableRows::rows(input(listed, flip ? "app-12" : "app-1")));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
