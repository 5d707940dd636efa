// The live chart's GUI-thread costs (offscreen, Release, thread CPU time,
// medians of 20 runs), the new series handed over and drawn each time:
//  - a year of five-minute readings (105,120, a seeded random walk with
//    spikes) into 1,100 × 200 px, as area and line and as bars, target 4 ms;
//  - the 900-value live chart, target 4 ms (8 ms at 2x);
//  - a repaint from the cached picture, target 0.5 ms;
//  - the same two series through Qt Charts (a QAreaSeries replaced and its
//    view rendered), where the benchmark was built with it: ours targets a
//    tenth of its time.
// The device pixel ratio is the screen's: run once more with
// QT_SCALE_FACTOR=2 for ratio 2 (the labels say which).
#include "Havlorn/Kit/Charts/ChartView.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#ifdef HAVLORN_BENCH_QT_CHARTS
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#endif

#include <algorithm>
#include <random>
#include <string>

using namespace havlorn;

namespace {

constexpr int kWidth = 1100;
constexpr int kHeight = 200;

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

// A target image at the widget's own device pixel ratio, so a 2x run
// measures a 2x picture rather than a 1x one scaled.
QImage targetFor(const QWidget& widget) {
    const qreal ratio = widget.devicePixelRatioF();
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    return image;
}

void label(benchmark::State& state, std::size_t count, qreal ratio) {
    state.SetLabel(std::to_string(count) + " values @" + std::to_string(int(ratio)) + "x");
}

// Draws anew each iteration: two series of the same length take turns.
void drawAnew(benchmark::State& state, std::size_t count, LiveChart::Style style) {
    bench::offscreenApp();
    LiveChart settings;
    settings.step = count > 900 ? 300 : 2;
    settings.yMax = 100;
    settings.height = kHeight;
    settings.style = style;
    ChartView chart(settings);
    chart.resize(kWidth, kHeight);
    chart.setClock([] { return QDateTime::fromSecsSinceEpoch(1'900'000'000); });
    const std::vector<TimeSeries> a = {{"CPU", ColorRole::accent, jagged(count, 1)}};
    const std::vector<TimeSeries> b = {{"CPU", ColorRole::accent, jagged(count, 2)}};
    QImage image = targetFor(chart);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        chart.setSeries(flip ? a : b);
        QPainter painter(&image);
        chart.render(&painter);
    }
    label(state, count, chart.devicePixelRatioF());
}

void BM_YearArea(benchmark::State& state) { drawAnew(state, 105'120, LiveChart::Style::area); }
void BM_YearBars(benchmark::State& state) { drawAnew(state, 105'120, LiveChart::Style::bars); }
void BM_LiveArea(benchmark::State& state) { drawAnew(state, 900, LiveChart::Style::area); }

void BM_CachedRepaint(benchmark::State& state) {
    bench::offscreenApp();
    LiveChart settings;
    settings.height = kHeight;
    ChartView chart(settings);
    chart.resize(kWidth, kHeight);
    chart.setClock([] { return QDateTime::fromSecsSinceEpoch(1'900'000'000); });
    chart.setSeries({{"CPU", ColorRole::accent, jagged(105'120, 1)}});
    QImage image = targetFor(chart);
    for (auto _ : state) {
        QPainter painter(&image);
        chart.render(&painter);
    }
    if (chart.renders() != 1) state.SkipWithError("the cached picture was drawn anew");
    label(state, 105'120, chart.devicePixelRatioF());
}

BENCHMARK(BM_YearArea)->Unit(benchmark::kMillisecond)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_YearBars)->Unit(benchmark::kMillisecond)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_LiveArea)->Unit(benchmark::kMillisecond)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_CachedRepaint)->Unit(benchmark::kMillisecond)->Repetitions(20)->ReportAggregatesOnly(true);

#ifdef HAVLORN_BENCH_QT_CHARTS
// The peer: the same series as an area under a line series, replaced and
// rendered each iteration, the same size and ratio.
void qtCharts(benchmark::State& state, std::size_t count) {
    bench::offscreenApp();
    const double step = count > 900 ? 300 : 2;
    const auto points = [&](unsigned seed) {
        QList<QPointF> out;
        const auto values = jagged(count, seed);
        out.reserve(qsizetype(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i)
            out.append(QPointF(double(i) * step, values[i]));
        return out;
    };
    const QList<QPointF> a = points(1), b = points(2);
    auto* upper = new QLineSeries;
    auto* area = new QAreaSeries(upper);
    QColor fill(QColor(120, 80, 220));
    area->setPen(QPen(fill, 1.6));
    fill.setAlphaF(0.18f);
    area->setBrush(fill);
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->addSeries(area);
    auto* x = new QValueAxis;
    x->setRange(0, double(count - 1) * step);
    auto* y = new QValueAxis;
    y->setRange(0, 100);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignRight);
    area->attachAxis(x);
    area->attachAxis(y);
    QChartView view(chart); // owns the chart
    view.resize(kWidth, kHeight);
    view.show(); // the chart lays itself out for a shown view
    bench::settleEvents();
    // The events that lay the new points out would also repaint the window:
    // only render() is measured, as for ours.
    view.setUpdatesEnabled(false);
    QImage image = targetFor(view);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        upper->replace(flip ? a : b);
        // The chart lays the new points out when its events run.
        QApplication::processEvents();
        QPainter painter(&image);
        view.render(&painter);
    }
    label(state, count, view.devicePixelRatioF());
}

void BM_QtChartsYearArea(benchmark::State& state) { qtCharts(state, 105'120); }
void BM_QtChartsLiveArea(benchmark::State& state) { qtCharts(state, 900); }

BENCHMARK(BM_QtChartsYearArea)->Unit(benchmark::kMillisecond)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_QtChartsLiveArea)->Unit(benchmark::kMillisecond)->Repetitions(20)->ReportAggregatesOnly(true);
#endif

} // namespace
