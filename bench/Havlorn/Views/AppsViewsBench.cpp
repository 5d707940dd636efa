// The apps views' GUI-thread costs (Release, thread CPU time):
//  - the Apps tab's ranking and slices for 400 apps with 3,000 processes,
//    target 2 ms or less;
//  - the installed grid's order over 2,200 apps, part of them measured;
//  - the orphans filter over 300 groups for one keystroke.
#include "Havlorn/Model/Apps/AppsTabModel.h"
#include "Havlorn/Model/Apps/AppsTexts.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace havlorn;

namespace {

std::vector<AppUsage> running(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> share(0, 80);
    std::vector<AppUsage> out;
    std::int32_t pid = 1000;
    for (int a = 0; a < 400; ++a) {
        AppUsage app;
        app.name = "app-" + std::to_string(a);
        app.cpu = share(random);
        app.memory = std::uint64_t(share(random) * 1e7);
        app.diskRead = share(random) * 1e4;
        const int members = a < 100 ? 15 : 5; // 100 × 15 + 300 × 5 = 3,000
        for (int p = 0; p < members; ++p) {
            ProcUsage proc;
            proc.pid = pid++;
            app.procs.push_back(proc);
        }
        app.processes = members;
        out.push_back(std::move(app));
    }
    return out;
}

void appsTabRanking(benchmark::State& st) {
    const auto apps = running(7);
    const auto rank = static_cast<AppsTabModel::Rank>(st.range(0));
    for (auto _ : st)
        benchmark::DoNotOptimize(AppsTabModel::rank(apps, rank, 40, false));
}
BENCHMARK(appsTabRanking)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(20)
    ->ReportAggregatesOnly();

void installedGridOrder(benchmark::State& st) {
    std::vector<InstalledApp> apps;
    std::map<std::string, std::uint64_t> sizes;
    for (int i = 0; i < 2200; ++i) {
        InstalledApp a;
        a.path = "/home/dev/Applications/App" + std::to_string(i) + ".AppImage";
        a.name = "App " + std::to_string(i);
        if (i % 3) sizes[a.path] = std::uint64_t(i) * 7919 % 500'000'000;
        apps.push_back(std::move(a));
    }
    for (auto _ : st)
        benchmark::DoNotOptimize(AppsTexts::gridOrder(apps, sizes));
}
BENCHMARK(installedGridOrder)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(20)
    ->ReportAggregatesOnly();

void orphanKeystroke(benchmark::State& st) {
    std::vector<OrphanGroup> groups;
    for (int g = 0; g < 300; ++g) {
        OrphanGroup group;
        group.bundleID = "org.example.Gone" + std::to_string(g);
        for (int f = 0; f < 4; ++f) {
            AppLeftover l;
            l.path = "/home/dev/.config/org.example.Gone" + std::to_string(g) + "/part" + std::to_string(f);
            group.files.push_back(l);
        }
        groups.push_back(std::move(group));
    }
    for (auto _ : st)
        benchmark::DoNotOptimize(AppsTexts::shownGroups(groups, "gone29"));
}
BENCHMARK(orphanKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(20)
    ->ReportAggregatesOnly();

} // namespace
