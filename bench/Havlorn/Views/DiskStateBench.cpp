// The storage state's costs with its panes on screen (Release, offscreen),
// on the seeded fake home (bench/support/FakeHome.h; set
// HAVLORN_BENCH_DISK_FILES=300000 for the stated size), which is also the
// home of the application state:
//  - a whole scan through AppState::scanDisk with the overview pane and the
//    banners shown, the event loop sleeping between events: the process's
//    CPU against `havlorn disk scan` of the same home (target 1.1), and the
//    GUI thread's CPU as a share of the scan's wall time (target 2 %);
//  - show() of a scan with a 50,000-row history, the tree and growth built
//    beforehand as filePool builds them: GUI-thread time, target 4 ms (the
//    build itself is reported as file_pool_ms);
//  - 10,000 output lines of a cleanup run reaching the open sheet, each a
//    queued apply() posted from another thread as the runner's reader
//    posts them: GUI-thread time of them all, target 50 ms.
// HAVLORN_BENCH_DIR sets where the home is made (default $TMPDIR or /tmp;
// removed at the end).
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/DiskState.h"
#include "Havlorn/Views/Storage/DiskConfirmSheet.h"
#include "Havlorn/Views/Storage/OverviewView.h"
#include "Havlorn/Views/Storage/StorageBanners.h"
#include "HavlornCore/process/ProcessEnumerator.h"

#include "bench/support/FakeHome.h"
#include "bench/support/GuiBench.h"
#include "bench/support/ShippedRules.h"

#include <benchmark/benchmark.h>

#include <QVBoxLayout>

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

using namespace havlorn;
using namespace havlorn::bench;

namespace {

double threadSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The process's CPU with that of its ended children: the scan's tool
// lookups run as child processes, and the tool's figure holds its own.
double processAndChildrenSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return processSeconds() + double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One event-loop turn, sleeping until an event comes as the application's
// loop does (a time limit would drop WaitForMoreEvents and spin).
void oneTurn() { QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

class NoFiles final : public FileChooser {
  public:
    void choose(QWidget*, const Request&, Done done) override { done(std::nullopt); }
};

// The application state on the fake home, its storage panes on screen.
struct Storage {
    std::string folder;
    std::unique_ptr<FakeAppServices> fakes;
    std::unique_ptr<AppState> state;
    std::unique_ptr<QWidget> panes;

    Storage() {
        offscreenApp();
        folder = benchFolder("havlorn-diskstate-bench");
        if (folder.empty()) std::abort();
        buildHome(folder, fileCount());
        // The state finds its rules from its executable, which the fakes
        // place in the home: the environment names the shipped file.
        ::setenv(LeftoverRuleSet::environmentVariable, shippedRulesPath().c_str(), 1);
        fakes = std::make_unique<FakeAppServices>(folder, Timestamp::now());
        // The sampler's snapshot, as the live one would hand it over.
        fakes->sampler->snapshot = ProcessEnumerator().snapshot(Timestamp::now(), true);
        state = std::make_unique<AppState>(fakes->take());
        while (!disk().cacheLoaded())
            oneTurn();
        panes = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(panes.get());
        column->addWidget(new StorageBanners(disk(), panes.get()));
        column->addWidget(new OverviewView(
                              *state, [] {}, panes.get()),
                          1);
        panes->resize(1200, 800);
        panes->show();
        settleEvents();
    }
    ~Storage() {
        panes.reset();
        state->shutdown();
        state.reset();
        fakes.reset();
        removeHome(folder);
    }
    DiskState& disk() { return state->disk(); }

    // A scan on display, scanning once when there is none.
    const DiskScanResult& shown() {
        if (!disk().result() && !disk().scanning()) state->scanDisk();
        while (!disk().result() || disk().scanning())
            oneTurn();
        return *disk().result();
    }

    // `havlorn disk scan` of the same home, with the same settings and cache.
    ToolRun cliScan() const {
        return runTool({"env", "HOME=" + folder, "XDG_DATA_HOME=" + folder + "/data",
                        "XDG_CONFIG_HOME=" + folder + "/config", HAVLORN_CLI_PATH, "disk", "scan"});
    }
};

// Made on first use, torn down by main() before exit (see there).
std::unique_ptr<Storage>& made() {
    static std::unique_ptr<Storage> storage;
    return storage;
}

Storage& storage() {
    if (!made()) made() = std::make_unique<Storage>();
    return *made();
}

std::string itemsLabel() {
    const auto& result = storage().disk().result();
    return std::to_string(fileCount()) + " files, " + std::to_string(result ? result->items.size() : 0) +
           " items";
}

// One whole scan per iteration (manual time: its wall time), then the tool
// on the same home.
void BM_ScanWithPanesVersusTool(benchmark::State& st) {
    Storage& s = storage();
    double guiShare = 0, scanCPU = 0, toolCPU = 0, guiCPU = 0;
    for (auto _ : st) {
        settleEvents();
        const double cpu0 = processAndChildrenSeconds();
        const double gui0 = threadSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        s.state->scanDisk();
        while (!s.disk().scanning())
            oneTurn();
        while (s.disk().scanning())
            oneTurn();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        // The panes repaint for the shown scan in the turns after it lands.
        settleEvents();
        st.SetIterationTime(wall);
        guiCPU = threadSeconds() - gui0;
        guiShare = guiCPU / wall;
        scanCPU = processAndChildrenSeconds() - cpu0;
        const ToolRun tool = s.cliScan();
        toolCPU = tool.ran ? tool.cpuSeconds : 0;
    }
    st.counters["gui_cpu_ms"] = guiCPU * 1e3;
    st.counters["gui_share_pct"] = guiShare * 100;
    st.counters["scan_cpu_ms"] = scanCPU * 1e3;
    st.counters["tool_cpu_ms"] = toolCPU * 1e3;
    st.counters["cpu_vs_tool"] = toolCPU > 0 ? scanCPU / toolCPU : 0;
    st.SetLabel(itemsLabel());
}
BENCHMARK(BM_ScanWithPanesVersusTool)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->ReportAggregatesOnly();

std::size_t historyRows(const DiskState& disk) {
    std::ifstream file(fs::path(disk.setup().appSupport) / "disk-history.csv");
    std::size_t lines = 0;
    for (std::string line; std::getline(file, line);)
        ++lines;
    return lines > 0 ? lines - 1 : 0; // the header
}

// Earlier scans of the home, a day apart, until the history holds 50,000 rows.
void fillHistory(DiskState& disk, const DiskScanResult& scan) {
    DiskScanResult earlier = scan;
    for (int day = 1; historyRows(disk) < 50'000; ++day) {
        earlier.scanID = scan.scanID + "-" + std::to_string(day);
        earlier.startedAt = scan.startedAt - 86'400.0 * day;
        earlier.finishedAt = scan.finishedAt - 86'400.0 * day;
        disk.history().append(earlier);
    }
}

// Alternating two scans, so each show() changes what is on display.
void BM_ShowWithHistory(benchmark::State& st) {
    Storage& s = storage();
    DiskScanResult scans[2] = {s.shown(), s.shown()};
    scans[1].scanID += "-again";
    if (!scans[1].items.empty()) scans[1].items.front().bytes += 4096;
    fillHistory(s.disk(), scans[0]);
    struct Built {
        std::optional<DiskTreeNode> tree;
        std::optional<DiskHistory::Growth> growth;
    } built[2];
    const double build0 = processSeconds();
    for (int i = 0; i < 2; ++i)
        built[i] = {DiskTree::build(scans[i]), s.disk().history().growth(scans[i])};
    const double buildSeconds = (processSeconds() - build0) / 2;
    settleEvents();
    int k = 0;
    for (auto _ : st) {
        k ^= 1;
        s.disk().show(scans[k], built[k].tree, built[k].growth);
        settleEvents();
    }
    st.counters["history_rows"] = double(historyRows(s.disk()));
    st.counters["file_pool_ms"] = buildSeconds * 1e3;
    st.SetLabel(itemsLabel());
}
BENCHMARK(BM_ShowWithHistory)->Unit(benchmark::kMillisecond)->Repetitions(20)->ReportAggregatesOnly();

// A run of three steps on the open sheet; the first step prints 10,000 lines.
void BM_RunOutputToSheet(benchmark::State& st) {
    constexpr int kLines = 10'000;
    Storage& s = storage();
    DiskState& disk = s.disk();
    const DiskScanResult& shown = s.shown();
    CleanupPlan plan;
    plan.id = "bench-plan";
    plan.home = s.folder;
    plan.createdAt = Timestamp::now();
    for (const DiskItem& item : shown.items) {
        if (plan.steps.size() == 3) break;
        CleanupStep step;
        step.item = item;
        plan.steps.push_back(std::move(step));
    }
    if (plan.steps.empty()) {
        st.SkipWithError("the scan found no items");
        return;
    }
    const std::string stepID = plan.steps.front().id();
    disk.showPlan(plan);
    NoFiles files;
    DiskConfirmSheet sheet(*s.state, files);
    sheet.show();
    settleEvents();
    double gui = 0;
    for (auto _ : st) {
        st.PauseTiming();
        std::vector<DiskRunLine> lines;
        for (const CleanupStep& step : plan.steps)
            lines.push_back({step.id(), step.item.label, "Waiting", {}, {}});
        disk.setRunning(true);
        disk.setRunLines(std::move(lines));
        settleEvents();
        st.ResumeTiming();
        std::atomic<int> applied = 0;
        const double gui0 = threadSeconds();
        std::thread reader([&] {
            const auto post = [&](CleanupRunner::Event event) {
                QMetaObject::invokeMethod(
                    &disk,
                    [&disk, &applied, event] {
                        disk.apply(event);
                        ++applied;
                    },
                    Qt::QueuedConnection);
            };
            post({CleanupRunner::Event::Kind::started, stepID, {}, {}});
            for (int i = 0; i < kLines; ++i)
                post(
                    {CleanupRunner::Event::Kind::output,
                     stepID,
                     "removed 'node_modules/pkg" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".js'",
                     {}});
        });
        while (applied < kLines + 1)
            oneTurn();
        reader.join();
        settleEvents();
        gui += threadSeconds() - gui0;
        st.PauseTiming();
        disk.setRunning(false);
        disk.setRunLines({});
        settleEvents();
        st.ResumeTiming();
    }
    disk.dismissPlan();
    settleEvents();
    st.counters["gui_ms"] = benchmark::Counter(gui * 1e3, benchmark::Counter::kAvgIterations);
    st.SetLabel(std::to_string(kLines) + " output events");
}
BENCHMARK(BM_RunOutputToSheet)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv) {
    return havlorn::bench::runBenchmarks(argc, argv, [] { made().reset(); });
}
