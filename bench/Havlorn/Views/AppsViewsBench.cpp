// The apps views' GUI-thread costs (Release, offscreen, thread CPU time):
//  - the Apps tab's ranking and slices for 400 apps with 3,000 processes,
//    target 2 ms or less;
//  - the installed grid's order over 2,200 apps, part of them measured;
//  - the orphans filter over 300 groups for one keystroke;
//  - over the app inventory's tree (bench/support/AppsTree.h: 2,000 shared
//    desktop entries, 200 AppImages), the apps list shown: apps(matching:)
//    with the list's rebuild in each sort, target 8 ms; a search keystroke,
//    target 4 ms; and the listing-and-size pass with the list and the grid
//    on screen: its longest GUI-thread turn (which holds the longest
//    rebuild), target 8 ms; the GUI thread's share of the pass's wall time,
//    target 5 %; the pass's CPU against `havlorn apps --sizes` on the same
//    tree, target 1.2.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Kit/KitStyle.h"
#include "Havlorn/Model/Apps/AppsTabModel.h"
#include "Havlorn/Model/Apps/AppsTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/State/DiskState.h"
#include "Havlorn/Views/Apps/AppsListView.h"
#include "Havlorn/Views/Apps/InstalledApps.h"

#include "bench/support/AppsTree.h"
#include "bench/support/FakeHome.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <random>

using namespace havlorn;
using namespace havlorn::bench;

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
    std::vector<std::optional<std::uint64_t>> sizes(2200);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (i % 3) sizes[i] = std::uint64_t(i) * 7919 % 500'000'000;
    for (auto _ : st)
        benchmark::DoNotOptimize(AppsTexts::gridOrder(sizes));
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

// One event-loop turn, sleeping until an event comes as the application's
// loop does. (processEvents with a time limit never sleeps: it drops
// WaitForMoreEvents, and a loop of it spins, which the GUI thread's time
// would count.)
void oneTurn() { QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

// The apps model on the tree, as the live tool reads it, with the list
// (as the storage workspace shows it) and the installed grid on screen.
struct AppsOnTree {
    QTemporaryDir dir;
    std::unique_ptr<FakeAppServices> fakes;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppsListView> list;
    std::unique_ptr<InstalledApps> grid;

    AppsOnTree() {
        offscreenApp();
        // The application's own style, as the views run in it.
        QApplication::setStyle(Kit::makeStyle());
        fakes = std::make_unique<FakeAppServices>(dir.path().toStdString(), Timestamp::now());
        state = std::make_unique<AppState>(fakes->take());
        const auto variables = tree().variables();
        apps().setEnvironment(AppsEnvironment::live({}, [variables](const std::string& name) {
            const auto it = variables.find(name);
            return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
        }));
        list = std::make_unique<AppsListView>(*state);
        list->resize(620, 700);
        list->show();
        grid = std::make_unique<InstalledApps>(*state);
        grid->resize(1100, 700);
        grid->show();
        pass();
    }
    ~AppsOnTree() {
        grid.reset();
        list.reset();
        state->shutdown();
    }
    AppsState& apps() { return state->apps(); }
    bool passing() { return apps().loading() || apps().measuring(); }
    // A first pass again: no listing, nothing measured.
    void pass() {
        apps().setListing(std::nullopt);
        apps().setSizes({});
        settleEvents();
        apps().reload();
        while (passing())
            oneTurn();
        settleEvents();
    }
};

AppsOnTree& onTree() {
    static AppsOnTree made;
    return made;
}

std::string appsLabel() {
    const auto& apps = onTree().apps();
    return std::to_string(apps.listing() ? apps.listing()->apps.size() : 0) + " apps, " +
           std::to_string(apps.sizes().size()) + " measured";
}

// Each iteration brings the list into the sort from another one: the model
// filters and orders every app and the list takes the new rows.
void appsMatchingAndRebuild(benchmark::State& st) {
    AppsOnTree& t = onTree();
    const auto sort = static_cast<AppsSort>(st.range(0));
    const auto away = sort == AppsSort::name ? AppsSort::size : AppsSort::name;
    for (auto _ : st) {
        st.PauseTiming();
        t.apps().setSort(away);
        settleEvents();
        st.ResumeTiming();
        t.apps().setSort(sort);
        settleEvents();
    }
    t.apps().setSort(AppsSort::size);
    settleEvents();
    st.SetLabel(std::string(toString(sort)) + ", " + appsLabel());
}
BENCHMARK(appsMatchingAndRebuild)
    ->Arg(int(AppsSort::size))
    ->Arg(int(AppsSort::name))
    ->Arg(int(AppsSort::lastOpened))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->ReportAggregatesOnly();

// Typing one more letter, then taking it back: each a re-filter and rebuild.
void appsSearchKeystroke(benchmark::State& st) {
    AppsOnTree& t = onTree();
    bool longer = false;
    for (auto _ : st) {
        t.state->disk().setSearch(longer ? "app 1" : "app 12");
        settleEvents();
        longer = !longer;
    }
    t.state->disk().setSearch("");
    settleEvents();
    st.SetLabel(appsLabel());
}
BENCHMARK(appsSearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(20)->ReportAggregatesOnly();

double threadSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One whole pass per iteration (manual time: its wall time), with the GUI
// thread's CPU per event-loop turn; then `havlorn apps --sizes` on the tree.
void listingAndSizePass(benchmark::State& st) {
    AppsOnTree& t = onTree();
    double longestTurn = 0, guiShare = 0, guiCPU = 0, passCPU = 0, cliCPU = 0;
    for (auto _ : st) {
        t.apps().setListing(std::nullopt);
        t.apps().setSizes({});
        settleEvents();
        const double cpu0 = processSeconds();
        const double gui0 = threadSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        // Under callgrind --collect-atstart=no, the pass alone is counted.
        CALLGRIND_TOGGLE_COLLECT;
        t.apps().reload();
        double longest = 0;
        while (t.passing()) {
            const double turn0 = threadSeconds();
            oneTurn();
            longest = std::max(longest, threadSeconds() - turn0);
        }
        // The last sizes' rebuild runs in the turn after the pass ends.
        const double turn0 = threadSeconds();
        settleEvents();
        longest = std::max(longest, threadSeconds() - turn0);
        CALLGRIND_TOGGLE_COLLECT;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        st.SetIterationTime(wall);
        longestTurn = longest;
        guiCPU = threadSeconds() - gui0;
        guiShare = guiCPU / wall;
        passCPU = processSeconds() - cpu0;
        std::vector<std::string> argv{"env"};
        for (const auto& [name, value] : tree().variables())
            argv.push_back(name + "=" + value);
        argv.insert(argv.end(), {HAVLORN_CLI_PATH, "apps", "--sizes"});
        const ToolRun cli = runTool(argv);
        cliCPU = cli.ran ? cli.cpuSeconds : 0;
    }
    st.counters["longest_turn_ms"] = longestTurn * 1e3;
    st.counters["gui_share_pct"] = guiShare * 100;
    st.counters["gui_cpu_ms"] = guiCPU * 1e3;
    st.counters["pass_cpu_ms"] = passCPU * 1e3;
    st.counters["cli_cpu_ms"] = cliCPU * 1e3;
    st.counters["cpu_vs_cli"] = cliCPU > 0 ? passCPU / cliCPU : 0;
    st.SetLabel(appsLabel());
}
BENCHMARK(listingAndSizePass)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->ReportAggregatesOnly();

} // namespace
