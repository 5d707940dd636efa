// The Reaper and Alerts panes' GUI-thread costs (offscreen, Release; the CPU
// column is the calling thread's CPU time) with a kill log of 10,000 entries
// over 30 days, a third of them dry runs:
//  - the reaper pane's rebuild after the kill log changed (the dry-run
//    review and the totals applied once the I/O pool has read them), target
//    8 ms on the GUI thread;
//    (the review's own share reported apart);
//  - each pane's paint at device pixel ratio 1 and 2, target 16 ms;
//  - the Integrations pane's tools block over a 30-day mcp-log.jsonl of
//    30,000 lines: the I/O pool's read and count (reported), and the GUI
//    thread's apply of the answer with the relayout it causes, target 2 ms
//    (the pane's paint is measured with the others);
//  - the hook preview's sheet for a settings file at the installers' read
//    limit (4 MiB, about 87,000 lines): the diff made on the pool
//    (HookPreviewBench measures that) handed over and the sheet shown, on
//    the GUI thread, with its peak memory; target, with the pool's part,
//    about 1 s and under 100 MB.
// The state runs on fakes; its announcements are delivered by processEvents.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Model/Settings/IntegrationsModel.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Settings/DiffPreviewDialog.h"
#include "Havlorn/Views/Settings/IntegrationsPane.h"
#include "Havlorn/Views/Settings/ReaperPane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "HavlornCore/integrations/HookInstaller.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"
#include "bench/support/BigSettings.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <fstream>

using namespace havlorn;

namespace {

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);
constexpr int kEntries = 10'000;
constexpr int kLogLines = 30'000;

// 30 days of calls, one tool after another, the newest a minute old.
void writeMCPLog(const std::filesystem::path& dir) {
    const MCPRequestLog log(dir);
    const char* tools[] = {"status", "ports", "agents", "safety", "request_quit"};
    constexpr double span = 30 * 86'400.0 - 120;
    for (int i = 0; i < kLogLines; ++i) {
        const char* tool = tools[i % 5];
        log.append({kNow - 60 - span + i * (span / kLogLines), tool, i % 5 == 4 ? "pid" : "",
                    i % 5 == 4 ? "needs confirmation r" + std::to_string(i) : "ok"});
    }
}

struct Panes {
    QTemporaryDir dir;
    FakeAppServices fakes{dir.path().toStdString(), kNow};
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsWindow> window;

    explicit Panes(SettingsPane pane, bool mcpLog = false) {
        bench::offscreenApp();
        if (mcpLog) {
            std::filesystem::create_directories(fakes.services().paths.appSupport);
            writeMCPLog(fakes.services().paths.appSupport);
        }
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
    constexpr SettingsPane panes[] = {SettingsPane::reaper, SettingsPane::alerts, SettingsPane::integrations};
    const auto pane = panes[st.range(1)];
    st.SetLabel(std::string(toString(pane)) + " @" + std::to_string(st.range(0)) + "x");
    Panes p(pane, pane == SettingsPane::integrations);
    bench::paintLoop(st, *p.window);
}
BENCHMARK(BM_PanePaint)->ArgsProduct({{1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The worker's part of a refresh: the whole log read, then counted.
void BM_ToolsBlockWorkerRead(benchmark::State& st) {
    QTemporaryDir dir;
    writeMCPLog(dir.path().toStdString());
    const MCPRequestLog log(dir.path().toStdString());
    std::size_t lines = 0;
    for (auto _ : st) {
        const auto entries = log.entries(kNow);
        lines = entries.size();
        benchmark::DoNotOptimize(IntegrationsModel::toolsBlock(entries, kNow));
    }
    st.SetLabel(std::to_string(lines) + " lines");
}
BENCHMARK(BM_ToolsBlockWorkerRead)->Unit(benchmark::kMillisecond);

// The GUI thread's part: the pool's answer applied and the block laid out
// again (its paint is BM_PanePaint's). Each answer differs from the one
// before by a new call, as a read after an agent's call does.
void BM_ToolsBlockApply(benchmark::State& st) {
    Panes p(SettingsPane::integrations, true);
    auto* pane = dynamic_cast<IntegrationsPane*>(p.window->pane(SettingsPane::integrations));
    auto entries = MCPRequestLog(p.state->paths().appSupport).entries(kNow);
    const auto before = IntegrationsModel::toolsBlock(entries, kNow);
    entries.push_back({kNow - 10, "ports", "3000", "ok"});
    const auto after = IntegrationsModel::toolsBlock(entries, kNow);
    bool flip = false;
    for (auto _ : st) {
        pane->mcp()->apply((flip = !flip) ? after : before);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        st.PauseTiming();
        p.settle();
        st.ResumeTiming();
    }
    st.SetLabel(std::to_string(pane->mcp()->toolsBlock()->findChildren<QWidget*>().size()) + " widgets");
}
BENCHMARK(BM_ToolsBlockApply)->Unit(benchmark::kMillisecond);

void BM_PreviewSheetOfTheLargestFile(benchmark::State& st) {
    bench::offscreenApp();
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/settings.json";
    std::ofstream(file, std::ios::binary) << bench::bigClaudeSettings("  ");
    const std::string diff =
        HookInstaller(file, "/usr/bin/havlorn", HookInstaller::Purpose::notify).preview().diff;
    QWidget parent;
    double peak = 0;
    for (auto _ : st) {
        peak = std::max(peak, bench::peakMegabytesAbove([&] {
                            auto* sheet = new DiffPreviewDialog(
                                {QStringLiteral("This change will be made to ~/.claude/settings.json"),
                                 {},
                                 QString::fromStdString(diff),
                                 QStringLiteral("Install hooks for Claude Code"),
                                 DiffPreviewDialog::notifySize},
                                [] {}, &parent);
                            sheet->setAttribute(Qt::WA_DontShowOnScreen);
                            sheet->show();
                            bench::settleEvents();
                            delete sheet;
                        }));
    }
    st.counters["peakMB"] = peak;
    st.SetLabel(std::to_string(diff.size() >> 20) + " MiB of diff");
}
BENCHMARK(BM_PreviewSheetOfTheLargestFile)->Unit(benchmark::kMillisecond);

} // namespace
