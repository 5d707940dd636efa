// The status items' GUI-thread cost every 2 s with all nine metrics shown
// (three in each style), offscreen, Release:
//  - a refresh whose figures repeat: target 1 ms or less, and no icon set
//    again (the iconSets counter stays 0);
//  - a refresh in which the left-behind and agents figures change;
//  - drawing all nine icons at 22 and 44 px, the most a refresh can draw.
// The state runs on fakes; the icons go to a counting factory.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Shell/StatusIconPainter.h"
#include "Havlorn/Shell/StatusItemsController.h"
#include "Havlorn/State/AppState.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

using namespace havlorn;

namespace {

class CountingFactory final : public TrayIconFactory {
  public:
    int iconSets = 0;
    std::unique_ptr<StatusIcon> create(const QIcon&, const QString&, std::function<void()>) override {
        return std::make_unique<Icon>(*this);
    }

  private:
    struct Icon final : StatusIcon {
        explicit Icon(CountingFactory& f) : factory(f) {}
        void setIcon(const QIcon&) override { ++factory.iconSets; }
        void setToolTip(const QString&) override {}
        CountingFactory& factory;
    };
};

struct NineItems {
    QTemporaryDir dir;
    FakeAppServices fakes{dir.path().toStdString()};
    AppState state{fakes.take()};
    CountingFactory factory;
    std::unique_ptr<StatusItemsController> items;

    NineItems() {
        std::vector<MenuBarItemConfig> list;
        for (std::size_t i = 0; i < MenuBarItemConfig::allMetrics.size(); ++i)
            list.push_back({MenuBarItemConfig::allMetrics[i], MenuBarItemConfig::allStyles[i % 3], true});
        MenuBarItemConfig::save(state.preferences(), list);
        items = std::make_unique<StatusItemsController>(state, factory);
        // Histories as long as the monitor keeps them matter to the copy of the newest 15.
        LiveHistory history;
        for (int i = 0; i < 120; ++i) {
            LiveHistory::append(history.ghostBytes, i * 1e6);
            LiveHistory::append(history.sessions, i % 5);
        }
        state.setHistory(history);
        QApplication::processEvents();
        items->refresh();
    }
    ~NineItems() {
        items.reset();
        state.shutdown();
    }
};

void BM_RefreshRepeating(benchmark::State& s) {
    bench::offscreenApp();
    NineItems nine;
    nine.factory.iconSets = 0;
    for (auto _ : s)
        nine.items->refresh();
    s.counters["iconSets"] = nine.factory.iconSets;
}
BENCHMARK(BM_RefreshRepeating)->Unit(benchmark::kMicrosecond);

void BM_RefreshTwoChanged(benchmark::State& s) {
    bench::offscreenApp();
    NineItems nine;
    int n = 0;
    for (auto _ : s) {
        s.PauseTiming();
        LiveHistory history = nine.state.history();
        LiveHistory::append(history.ghostBytes, ++n * 1e6);
        LiveHistory::append(history.sessions, n % 7);
        nine.state.setHistory(history);
        std::vector<Ghost> ghosts;
        for (int i = 0; i < n % 4; ++i)
            ghosts.emplace_back(ProcessRecord{}, std::vector<ProcessIdentity>{}, "node", std::nullopt,
                                Origin::unknownAgent(), std::vector<std::string>{});
        nine.state.setGhosts(std::move(ghosts));
        s.ResumeTiming();
        nine.items->refresh();
    }
}
BENCHMARK(BM_RefreshTwoChanged)->Unit(benchmark::kMicrosecond);

void BM_PaintNineIcons(benchmark::State& s) {
    bench::offscreenApp();
    const StatusFigure figure{"↓1.2 MB/s", {1, 5, 3, 8, 2, 9, 4, 7, 6, 5, 3, 8, 2, 9, 4}, std::nullopt};
    for (auto _ : s)
        for (std::size_t i = 0; i < MenuBarItemConfig::allMetrics.size(); ++i)
            benchmark::DoNotOptimize(StatusIconPainter::icon(MenuBarItemConfig::allMetrics[i],
                                                             MenuBarItemConfig::allStyles[i % 3], figure));
}
BENCHMARK(BM_PaintNineIcons)->Unit(benchmark::kMicrosecond);

} // namespace
