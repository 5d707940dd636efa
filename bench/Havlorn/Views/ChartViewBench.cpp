// The live chart's GUI-thread costs at device pixel ratio 1 (offscreen, Release):
//  - a year of five-minute readings (105,120, a seeded random walk with
//    spikes) drawn anew into 1,100 × 200 px, as area and line and as bars,
//    target 4 ms;
//  - the 900-value live chart drawn anew, target 4 ms;
//  - a repaint from the cached picture, target 0.5 ms.
#include "Havlorn/Kit/Charts/ChartView.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <random>

using namespace havlorn;

namespace {

std::vector<double> jagged(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(-3, 3);
    std::uniform_int_distribution<int> spike(0, 60);
    std::vector<double> out;
    out.reserve(count);
    double value = 30;
    for (std::size_t i = 0; i < count; ++i) {
        value = std::clamp(value + step(random), 2.0, 90.0);
        out.push_back(spike(random) == 0 ? std::min(100.0, value * 2.5) : value);
    }
    return out;
}

// Draws anew each iteration: two series of the same length take turns.
void drawAnew(benchmark::State& state, std::size_t count, LiveChart::Style style) {
    bench::offscreenApp();
    LiveChart settings;
    settings.step = count > 900 ? 300 : 2;
    settings.yMax = 100;
    settings.height = 200;
    settings.style = style;
    ChartView chart(settings);
    chart.resize(1100, 200);
    chart.setClock([] { return QDateTime::fromSecsSinceEpoch(1'900'000'000); });
    const std::vector<TimeSeries> a = {{"CPU", ColorRole::accent, jagged(count, 1)}};
    const std::vector<TimeSeries> b = {{"CPU", ColorRole::accent, jagged(count, 2)}};
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        flip = !flip;
        chart.setSeries(flip ? a : b);
        state.ResumeTiming();
        QPainter painter(&image);
        chart.render(&painter);
    }
    state.counters["renders"] = chart.renders();
}

void BM_YearArea(benchmark::State& state) { drawAnew(state, 105'120, LiveChart::Style::area); }
void BM_YearBars(benchmark::State& state) { drawAnew(state, 105'120, LiveChart::Style::bars); }
void BM_LiveArea(benchmark::State& state) { drawAnew(state, 900, LiveChart::Style::area); }

void BM_CachedRepaint(benchmark::State& state) {
    bench::offscreenApp();
    LiveChart settings;
    settings.height = 200;
    ChartView chart(settings);
    chart.resize(1100, 200);
    chart.setClock([] { return QDateTime::fromSecsSinceEpoch(1'900'000'000); });
    chart.setSeries({{"CPU", ColorRole::accent, jagged(105'120, 1)}});
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        chart.render(&painter);
    }
    state.counters["renders"] = chart.renders();
}

BENCHMARK(BM_YearArea)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_YearBars)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LiveArea)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_CachedRepaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
