// The storage workspace's GUI-thread costs (thread CPU time, offscreen,
// Release; the median of 20 repetitions) over 2,000 items: the seeded fake
// home's scan (bench/support/FakeHome.h) filled up with synthetic items:
//  - the recommendations list rebuilt for "all", target 8 ms;
//  - the list re-filtered for one search keystroke, target 4 ms;
//  - the sidebar's rows with their figures, target 1 ms;
//  - StorageOverviewModel, recomputed on every progress report, target 1 ms.
// HAVLORN_BENCH_DIR sets where the home is made (default $TMPDIR or /tmp;
// removed at the end).
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Model/Storage/SidebarModel.h"
#include "Havlorn/Model/Storage/StorageOverviewModel.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Storage/RecommendationsList.h"
#include "HavlornCore/disk/DiskScanner.h"

#include "bench/support/FakeHome.h"
#include "bench/support/GuiBench.h"
#include "bench/support/ShippedRules.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <array>
#include <cstdlib>
#include <memory>

using namespace havlorn;
using namespace havlorn::bench;

namespace {

constexpr std::size_t kItems = 2'000;
constexpr int kRepetitions = 20;

// The scan's own items first, then synthetic ones of every safety and
// category, each under its own project folder, up to `count`.
void fillUp(DiskScanResult& r, std::size_t count) {
    constexpr std::array safeties{DiskSafety::safe, DiskSafety::review, DiskSafety::reportOnly};
    constexpr std::array categories{DiskCategory::buildOutput, DiskCategory::safeToClear,
                                    DiskCategory::aiModels, DiskCategory::agentHistory, DiskCategory::docker};
    for (std::size_t i = r.items.size(); i < count; ++i) {
        DiskItem item;
        item.ruleID = "synthetic-" + std::to_string(i % 40);
        item.label = i % 3 ? "target" : "node_modules";
        item.tool = i % 3 ? "cargo" : "npm";
        item.path = r.home + "/code/project-" + std::to_string(i) + "/" + item.label;
        item.id = item.ruleID + ":" + item.path;
        item.safety = safeties[i % safeties.size()];
        item.category = categories[i % categories.size()];
        item.bytes = item.uniqueBytes = item.attributedBytes = 1'000'000 + i * 7'919'000;
        item.clean.kind =
            item.safety == DiskSafety::reportOnly ? CleanAction::Kind::none : CleanAction::Kind::trash;
        item.verified = true;
        r.items.push_back(std::move(item));
    }
}

struct Workspace {
    std::string folder;
    QTemporaryDir dir;
    std::unique_ptr<FakeAppServices> fakes;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RecommendationsList> list;
    std::size_t scanned = 0;

    Workspace() {
        offscreenApp();
        const char* base = std::getenv("HAVLORN_BENCH_DIR");
        if (!base || !*base) base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/havlorn-storage-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        const fs::path home = fs::path(pattern) / "home";
        buildHome(home, fileCount());
        const DiskScanner scanner(
            shippedRules(), [](std::stop_token) { return std::optional<DockerDiskUsage>{}; }, nullptr);
        DiskScanResult result = scanner.scan(
            DiskScanOptions(home.string(), DiskRules{}, false, {}, 1'000'000, Timestamp::now(), {}),
            LivenessInput::nothingRunning(), DiskCache{});
        scanned = result.items.size();
        fillUp(result, kItems);
        fakes = std::make_unique<FakeAppServices>(dir.path().toStdString(), Timestamp::now());
        state = std::make_unique<AppState>(fakes->take());
        state->disk().show(result);
        list = std::make_unique<RecommendationsList>(*state, RecommendationFilter::all());
        list->resize(900, 700);
        settleEvents();
    }
    ~Workspace() {
        list.reset();
        state->shutdown();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Workspace& workspace() {
    static Workspace made;
    return made;
}

std::string itemsLabel() {
    Workspace& w = workspace();
    return std::to_string(w.state->disk().result()->items.size()) + " items (" + std::to_string(w.scanned) +
           " scanned)";
}

void BM_RecommendationsRebuildAll(benchmark::State& st) {
    Workspace& w = workspace();
    for (auto _ : st)
        w.list->rebuild();
    st.SetLabel(itemsLabel());
}
BENCHMARK(BM_RecommendationsRebuildAll)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// Typing one more letter, then taking it back: each a re-filter.
void BM_RecommendationsSearchKeystroke(benchmark::State& st) {
    Workspace& w = workspace();
    bool longer = false;
    for (auto _ : st) {
        w.state->disk().setSearch(longer ? "proj" : "pro");
        settleEvents();
        longer = !longer;
    }
    w.state->disk().setSearch("");
    settleEvents();
    st.SetLabel(itemsLabel());
}
BENCHMARK(BM_RecommendationsSearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_SidebarRows(benchmark::State& st) {
    const auto& result = workspace().state->disk().result();
    for (auto _ : st)
        benchmark::DoNotOptimize(SidebarModel::rows(result));
    st.SetLabel(itemsLabel());
}
BENCHMARK(BM_SidebarRows)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// As a progress report recomputes it: a scan running over the shown result.
void BM_OverviewModelOnProgress(benchmark::State& st) {
    Workspace& w = workspace();
    StorageOverviewModel::Inputs in;
    in.volumeName = "Home";
    in.volume = HostVitals::Disk{500'000'000'000, 182'000'000'000, 318'000'000'000};
    in.result = &*w.state->disk().result();
    in.scanning = true;
    in.now = Timestamp::now();
    in.localeID = "en_US";
    std::uint64_t bytes = 0;
    for (auto _ : st) {
        in.progress = DiskScanProgress{"~/code", bytes += 4'096, 12};
        benchmark::DoNotOptimize(StorageOverviewModel::of(in));
    }
    st.SetLabel(itemsLabel());
}
BENCHMARK(BM_OverviewModelOnProgress)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

} // namespace
