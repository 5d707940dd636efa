// The overview's costs with a year of saved readings (105,120 points, 12 apps
// each) in the store (offscreen, Release, thread CPU time):
//  - switching Over time to 1 Year (series, Top CPU time from the day sums,
//    peaks, spans, chart), target 16 ms;
//  - one slice of the day sums' build (a week), target 4 ms;
//  - a tick while the overview shows the year, target 4 ms;
//  - a paint of the window's view of the overview, scrolled to the year's
//    chart, at device pixel ratio 1 and 2, target 16 ms;
//  - the export's GUI-thread part (the rows), target 16 ms, and its worker
//    part (the text), reported.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Model/Vitals/CPUTimeBuckets.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/Views/Vitals/OverTimeSection.h"
#include "Havlorn/Views/Vitals/OverviewPage.h"
#include "HavlornCore/vitals/MetricStore.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QScrollArea>
#include <QTemporaryDir>

#include <random>

using namespace havlorn;

namespace {

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);

std::vector<MetricPoint> year() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(0, 1);
    std::vector<MetricPoint> points;
    const int count = 365 * 288;
    points.reserve(count);
    for (int i = count - 1; i >= 0; --i) {
        MetricPoint p;
        p.time = kNow - double(i) * 300;
        p.cpu = 100 * noise(random);
        p.memoryTotal = 32ull << 30;
        p.memoryUsed = std::uint64_t(noise(random) * double(p.memoryTotal));
        p.down = 1e6 * noise(random);
        p.up = 1e5 * noise(random);
        p.power = 20 * noise(random);
        p.temperature = 40 + 40 * noise(random);
        for (int a = 0; a < 12; ++a)
            p.topCPU["app-" + std::to_string(a)] = 30 * noise(random);
        points.push_back(std::move(p));
    }
    return points;
}

struct Overview {
    QTemporaryDir dir;
    FakeAppServices fakes{std::filesystem::path(dir.path().toStdString()), kNow};
    std::unique_ptr<AppState> state;
    GivenFileChooser files{std::nullopt};
    std::unique_ptr<OverviewPage> page;

    Overview() {
        bench::offscreenApp();
        state = std::make_unique<AppState>(fakes.take());
        auto& store = state->monitor().store();
        store.waitUntilLoaded();
        store.keep = 366 * 86400.0;
        store.setPoints(year());
        page = std::make_unique<OverviewPage>(*state, files);
        page->overTime()->setClock([] { return kNow; });
        page->resize(1100, 2400);
        page->show();
        while (!page->overTime()->bucketsComplete())
            bench::settleEvents();
    }
    ~Overview() {
        page.reset();
        state->shutdown();
    }
    MetricStore& store() { return state->monitor().store(); }
};

void BM_SwitchToYear(benchmark::State& st) {
    Overview o;
    auto* section = o.page->overTime();
    for (auto _ : st) {
        st.PauseTiming();
        section->setRange(OverTime::Range::day);
        st.ResumeTiming();
        section->setRange(OverTime::Range::year);
    }
}
BENCHMARK(BM_SwitchToYear)->Unit(benchmark::kMillisecond);

void BM_DaySumsSlice(benchmark::State& st) {
    bench::offscreenApp();
    const auto listed = year();
    const std::deque<MetricPoint> points(listed.begin(), listed.end());
    CPUTimeBuckets buckets;
    for (auto _ : st) {
        if (!buckets.buildSome(points, 7)) {
            st.PauseTiming();
            buckets.clear();
            st.ResumeTiming();
        }
    }
}
BENCHMARK(BM_DaySumsSlice)->Unit(benchmark::kMillisecond);

void BM_TickWhileYearShown(benchmark::State& st) {
    Overview o;
    o.page->overTime()->setRange(OverTime::Range::year);
    bench::settleEvents();
    auto& monitor = o.state->monitor();
    for (auto _ : st)
        Q_EMIT monitor.changed(MonitorField::tickCount);
}
BENCHMARK(BM_TickWhileYearShown)->Unit(benchmark::kMillisecond);

// What a paint covers: the window's view of the page, scrolled to the year's chart.
void BM_PaintOverview(benchmark::State& st) {
    Overview o;
    o.page->overTime()->setRange(OverTime::Range::year);
    QScrollArea view;
    view.setWidgetResizable(true);
    view.resize(1300, 800);
    view.setWidget(o.page.release());
    view.show();
    bench::settleEvents();
    view.ensureWidgetVisible(static_cast<OverviewPage*>(view.widget())->overTime(), 0, 0);
    bench::settleEvents();
    bench::paintLoop(st, view);
    o.page.reset(static_cast<OverviewPage*>(view.takeWidget()));
}
BENCHMARK(BM_PaintOverview)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ExportRows(benchmark::State& st) {
    Overview o;
    for (auto _ : st)
        benchmark::DoNotOptimize(o.store().csvRows(OverTime::start(OverTime::Range::year, kNow)));
}
BENCHMARK(BM_ExportRows)->Unit(benchmark::kMillisecond);

void BM_ExportTextOnWorker(benchmark::State& st) {
    Overview o;
    const auto rows = o.store().csvRows(OverTime::start(OverTime::Range::year, kNow));
    for (auto _ : st)
        benchmark::DoNotOptimize(MetricStore::csvText(rows));
}
BENCHMARK(BM_ExportTextOnWorker)->Unit(benchmark::kMillisecond);

} // namespace
