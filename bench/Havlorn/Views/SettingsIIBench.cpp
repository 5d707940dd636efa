// The Reaper and Alerts panes' GUI-thread costs (offscreen, Release; the CPU
// column is the calling thread's CPU time) with a kill log of 10,000 entries
// over 30 days, a third of them dry runs:
//  - the reaper pane's rebuild after the kill log changed (the dry-run
//    review and the totals applied once the I/O pool has read them), target
//    8 ms on the GUI thread;
//    (the review's own share reported apart);
//  - each pane's paint at device pixel ratio 1 and 2, target 16 ms.
// The state runs on fakes; its announcements are delivered by processEvents.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Settings/ReaperPane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

using namespace havlorn;

namespace {

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);
constexpr int kEntries = 10'000;

struct Panes {
    QTemporaryDir dir;
    FakeAppServices fakes{dir.path().toStdString(), kNow};
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsWindow> window;

    explicit Panes(SettingsPane pane) {
        bench::offscreenApp();
        state = std::make_unique<AppState>(fakes.take());
        std::vector<KillLogEntry> entries;
        for (int i = 0; i < kEntries; ++i) {
            KillLogEntry e;
            e.time = kNow - 30 * 86'400.0 + i * (30 * 86'400.0 / kEntries);
            e.pid = 1000 + i;
            e.command = "node /home/dev/project-" + std::to_string(i % 40) + "/node_modules/.bin/vite";
            e.origin = i % 2 ? std::optional<std::string>("Claude Code") : std::nullopt;
            e.freedBytes = 40'000'000 + i;
            e.signal = "SIGTERM";
            e.trigger = i % 4 ? KillLogEntry::Trigger::reaper : KillLogEntry::Trigger::manual;
            e.rule = i % 4 ? std::optional<std::string>("Auto-reaper") : std::nullopt;
            const bool dry = i % 3 == 0;
            e.result = std::string(dry ? KillLogEntry::resultDryRun : KillLogEntry::resultStopped);
            if (dry) e.wouldFreeBytes = 40'000'000;
            entries.push_back(std::move(e));
        }
        state->killLog().append(entries);
        window = std::make_unique<SettingsWindow>(*state, SettingsContext{});
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->select(pane);
        window->show();
        settle();
    }
    ~Panes() {
        window.reset();
        state->shutdown();
    }
    void settle() {
        bench::settleEvents();
        state->ioPool().waitForDone();
        bench::settleEvents();
    }
};

void BM_ReaperPaneRebuildAfterKillLogChange(benchmark::State& st) {
    Panes p(SettingsPane::reaper);
    std::uint64_t generation = 0;
    for (auto _ : st) {
        FileStamp stamp;
        stamp.size = ++generation;
        p.state->setKillLogStamp(stamp);
        p.settle();
    }
    auto* pane = dynamic_cast<ReaperPane*>(p.window->pane(SettingsPane::reaper));
    st.SetLabel(std::to_string(pane->review()->body()->findChildren<QWidget*>("reviewRow").size()) +
                " review rows");
}
BENCHMARK(BM_ReaperPaneRebuildAfterKillLogChange)->Unit(benchmark::kMillisecond);

// The review's share of it: asked, read on the pool, applied.
void BM_DryRunReviewReload(benchmark::State& st) {
    Panes p(SettingsPane::reaper);
    auto* pane = dynamic_cast<ReaperPane*>(p.window->pane(SettingsPane::reaper));
    for (auto _ : st) {
        pane->review()->reload();
        p.settle();
    }
}
BENCHMARK(BM_DryRunReviewReload)->Unit(benchmark::kMillisecond);

void BM_PanePaint(benchmark::State& st) {
    const auto pane = st.range(1) ? SettingsPane::alerts : SettingsPane::reaper;
    st.SetLabel(std::string(toString(pane)) + " @" + std::to_string(st.range(0)) + "x");
    Panes p(pane);
    bench::paintLoop(st, *p.window);
}
BENCHMARK(BM_PanePaint)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
