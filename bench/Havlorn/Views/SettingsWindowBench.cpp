// The settings window's GUI-thread costs (offscreen, Release; the CPU column
// is the calling thread's CPU time) with 120 launch agents and a year of
// vitals readings:
//  - the window's first show on General, target 100 ms;
//  - each pane's first build, target 50 ms;
//  - a switch to a pane already built, target 16 ms;
//  - the launch-agent rows after a rescan that found other units running,
//    target 8 ms, and all 120 rows made anew, reported;
//  - each pane's paint at device pixel ratio 1 and 2, target 16 ms.
// The state runs on fakes; its announcements are delivered by processEvents.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Settings/LaunchAgentsPane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "bench/support/GuiBench.h"

#include "HavlornCore/launchagents/LaunchAgentScanner.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <fstream>

using namespace havlorn;

namespace {

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);
constexpr int kAgents = 120;

struct AlwaysLoaded : LaunchControl {
    bool isLoaded(const std::string&) override { return true; }
    bool bootout(const std::string&) override { return true; }
    bool reload() override { return true; }
    bool bootstrap(const std::filesystem::path&) override { return true; }
};

// `generation` flips which units run; `name` gives every row a new file.
std::vector<LaunchAgentItem> agents(const std::filesystem::path& units, int generation = 0,
                                    const std::string& name = "agent-") {
    std::vector<LaunchAgentItem> items;
    for (int i = 0; i < kAgents; ++i) {
        const std::string label = name + std::to_string(i) + ".service";
        LaunchAgentItem item;
        item.url = units / label;
        item.label = label;
        item.program = "/home/dev/tools/bin/agent-" + std::to_string(i);
        item.loaded = (i + generation) % 3 != 0;
        item.isStale = i % 7 == 0;
        item.isDevLeftover = i % 5 == 0;
        items.push_back(std::move(item));
    }
    return items;
}

struct Settings {
    QTemporaryDir dir;
    std::filesystem::path root{dir.path().toStdString()};
    FakeAppServices fakes{root, kNow};
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsWindow> window;

    Settings() {
        bench::offscreenApp();
        const auto units = root / "agents/systemd/user";
        std::filesystem::create_directories(units);
        std::filesystem::create_directories(root / "agents/autostart");
        for (const auto& item : agents(units))
            std::ofstream(item.url) << "[Service]\nExecStart=" << *item.program << "\n";
        fakes.services().launchAgents = std::make_shared<const LaunchAgentScanner>(
            LaunchAgentScanner::Folders{units, root / "agents/autostart", {}, {}},
            std::make_shared<AlwaysLoaded>(), root.string());
        state = std::make_unique<AppState>(fakes.take());
        // A year of readings, one every five minutes.
        std::vector<MetricPoint> year;
        for (int i = 0; i < 365 * 288; ++i) {
            MetricPoint p;
            p.time = kNow - 365 * 86'400.0 + i * 300.0;
            p.cpu = i % 50;
            p.memoryUsed = 8ull << 30;
            p.memoryTotal = 32ull << 30;
            year.push_back(std::move(p));
        }
        state->monitor().store().setPoints(std::move(year));
        settle();
    }
    ~Settings() {
        window.reset();
        state->shutdown();
    }
    void open(SettingsPane pane = SettingsPane::general) {
        window = std::make_unique<SettingsWindow>(*state, SettingsContext{});
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->select(pane);
        window->show();
        settle();
    }
    void close() {
        window.reset();
        settle();
    }
    static void settle() { bench::settleEvents(); }
};

SettingsPane paneOf(benchmark::State& st) { return allSettingsPanes[static_cast<std::size_t>(st.range(0))]; }

void panes(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < allSettingsPanes.size(); ++i)
        b->Arg(static_cast<int>(i));
}

void BM_OpenOnGeneral(benchmark::State& st) {
    Settings s;
    for (auto _ : st) {
        s.open();
        st.PauseTiming();
        s.close();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_OpenOnGeneral)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PaneFirstBuild(benchmark::State& st) {
    Settings s;
    const auto pane = paneOf(st);
    st.SetLabel(std::string(toString(pane)));
    for (auto _ : st) {
        st.PauseTiming();
        s.open();
        st.ResumeTiming();
        s.window->select(pane);
        Settings::settle();
        st.PauseTiming();
        s.close();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_PaneFirstBuild)->Apply(panes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SwitchToBuiltPane(benchmark::State& st) {
    Settings s;
    s.open();
    s.window->select(SettingsPane::launchAgents);
    Settings::settle();
    s.window->select(SettingsPane::general);
    Settings::settle();
    bool agentsShown = false;
    for (auto _ : st) {
        agentsShown = !agentsShown;
        s.window->select(agentsShown ? SettingsPane::launchAgents : SettingsPane::general);
        Settings::settle();
    }
}
BENCHMARK(BM_SwitchToBuiltPane)->Unit(benchmark::kMillisecond);

// A rescan that finds the same agents with other units running.
void BM_LaunchAgentRowsRebuilt(benchmark::State& st) {
    Settings s;
    s.open(SettingsPane::launchAgents);
    auto* pane = dynamic_cast<LaunchAgentsPane*>(s.window->pane(SettingsPane::launchAgents));
    const auto units = s.root / "agents/systemd/user";
    pane->showItems(agents(units));
    Settings::settle();
    int generation = 0;
    for (auto _ : st) {
        pane->showItems(agents(units, ++generation));
        Settings::settle();
    }
}
BENCHMARK(BM_LaunchAgentRowsRebuilt)->Unit(benchmark::kMillisecond);

// Every row new (the first scan, or a list that changed shape), reported.
void BM_LaunchAgentRowsAllNew(benchmark::State& st) {
    Settings s;
    s.open(SettingsPane::launchAgents);
    auto* pane = dynamic_cast<LaunchAgentsPane*>(s.window->pane(SettingsPane::launchAgents));
    const auto units = s.root / "agents/systemd/user";
    bool other = false;
    for (auto _ : st) {
        other = !other;
        pane->showItems(agents(units, 0, other ? "other-" : "agent-"));
        Settings::settle();
    }
}
BENCHMARK(BM_LaunchAgentRowsAllNew)->Unit(benchmark::kMillisecond);

void BM_PanePaint(benchmark::State& st) {
    Settings s;
    const auto pane = paneOf(st);
    st.SetLabel(std::string(toString(pane)) + " @" + std::to_string(st.range(1)) + "x");
    s.open(pane);
    if (pane == SettingsPane::launchAgents) {
        // The scan's rows, so the paint draws all 120.
        auto* view = dynamic_cast<LaunchAgentsPane*>(s.window->pane(pane));
        view->showItems(agents(s.root / "agents/systemd/user"));
        Settings::settle();
    }
    const qreal ratio = static_cast<qreal>(st.range(1));
    if (!bench::atScreenRatio(st, ratio)) return;
    QImage image(s.window->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : st) {
        QPainter painter(&image);
        s.window->render(&painter);
    }
}
BENCHMARK(BM_PanePaint)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(allSettingsPanes.size()) - 1, 1), {1, 2}})
    ->Unit(benchmark::kMillisecond);

} // namespace
