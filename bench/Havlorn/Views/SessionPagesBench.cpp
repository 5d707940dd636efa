// The session and server views' GUI-thread costs (offscreen, Release):
//  - the main window on its Agents page with 50 sessions of 20 children and
//    on its Projects page with 200 servers, and the popover's Agents and
//    Projects tabs over the same lists;
//  - first build of each, reported;
//  - a refresh that changes one row, target 2 ms;
//  - a list rebuilt (every row new), target 8 ms;
//  - one paint at device pixel ratio 1 and 2, target 16 ms each.
// The state runs on fakes, its sampler holding samples so only the
// benchmark changes the lists; announcements are delivered by processEvents.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Fakes/ScriptedSampler.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverView.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

using namespace havlorn;

namespace {

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);

// 50 sessions of 20 children; `generation` gives every one a new pid.
std::vector<AgentSession> sessions(int generation) {
    std::vector<AgentSession> out;
    for (int i = 0; i < 50; ++i) {
        AgentSession s;
        s.pid = 100'000 + generation * 5'000 + i * 50;
        s.startTime = 1;
        s.start = kNow - 600 - i * 60;
        s.agent = i % 2 ? "Codex" : "Claude Code";
        s.project = "project-" + std::to_string(i);
        s.footprint = static_cast<std::uint64_t>(200 + i) << 20;
        for (int c = 0; c < 20; ++c) {
            SessionChild child;
            child.pid = s.pid + 1 + c;
            child.name = "node worker " + std::to_string(c);
            child.kind = c == 0 ? SessionChildKind::devServer : SessionChildKind::other;
            if (c == 0) child.ports = {static_cast<std::uint16_t>(3000 + i)};
            child.footprint = static_cast<std::uint64_t>(10 + c) << 20;
            s.children.push_back(child);
        }
        out.push_back(std::move(s));
    }
    return out;
}

// 200 servers in 40 folders; `generation` gives every one a new id.
std::vector<DevServer> servers(int generation) {
    std::vector<DevServer> out;
    for (int i = 0; i < 200; ++i) {
        DevServer s;
        s.pid = 200'000 + generation * 1'000 + i;
        s.identity = ProcessIdentity{*s.pid, 1};
        s.id = s.identity->description();
        s.ports = {static_cast<std::uint16_t>(4000 + i)};
        s.name = "node";
        s.framework = "Vite";
        s.cwd = "/home/dev/app-" + std::to_string(i % 40);
        s.startDate = kNow - 3600;
        s.footprint = static_cast<std::uint64_t>(50 + i) << 20;
        s.ownedByCurrentUser = true;
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<ProjectGroup> projects(const std::vector<DevServer>& list) {
    std::vector<ProjectGroup> out;
    for (int g = 0; g < 40; ++g) {
        ProjectGroup p;
        p.name = "app-" + std::to_string(g);
        p.root = "/home/dev/" + p.name;
        for (std::size_t i = static_cast<std::size_t>(g); i < list.size(); i += 40) {
            p.pids.push_back(*list[i].pid);
            p.footprint += list[i].footprint;
            p.ports.push_back(list[i].ports.front());
        }
        out.push_back(std::move(p));
    }
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    FakeAppServices fakes{std::filesystem::path(dir.path().toStdString()), kNow};
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppStatePopoverOps> ops;
    GivenFileChooser files{std::nullopt};

    Fixture() {
        bench::offscreenApp();
        fakes.sampler->holdSamples = true;
        state = std::make_unique<AppState>(fakes.take());
        state->mutateSettings([](HavlornSettings& v) { v.onboardingDone = true; });
        ops = std::make_unique<AppStatePopoverOps>(*state);
        fill(0);
    }
    ~Fixture() { state->shutdown(); }
    void fill(int generation) {
        const auto list = servers(generation);
        state->setSessions(sessions(generation));
        state->setServers(list);
        state->setProjects(projects(list));
        bench::settleEvents();
    }
    // One session's and one server's memory changed.
    void touch(int step) {
        auto s = state->sessions();
        s[7].footprint += static_cast<std::uint64_t>(step % 2 ? 1 : -1) << 20;
        state->setSessions(s);
        auto v = state->servers();
        v[7].footprint += static_cast<std::uint64_t>(step % 2 ? 1 : -1) << 20;
        state->setServers(v);
        bench::settleEvents();
    }
};

enum class Kind { agentsPage, projectsPage, agentsTab, projectsTab };

std::unique_ptr<QWidget> build(Fixture& f, Kind kind) {
    std::unique_ptr<QWidget> w;
    // The pages inside the main window, whose scroll area paints what shows.
    if (kind == Kind::agentsPage || kind == Kind::projectsPage) {
        f.state->preferences().setString("mainWindowTab", kind == Kind::agentsPage ? "agents" : "projects");
        w = std::make_unique<MainWindow>(*f.state, *f.ops, f.files);
    }
    if (kind == Kind::agentsTab || kind == Kind::projectsTab) {
        auto view = std::make_unique<PopoverView>(*f.state, *f.ops);
        view->setAnimationsEnabled(false);
        view->setTab(kind == Kind::agentsTab ? PopoverTab::agents : PopoverTab::projects);
        w = std::move(view);
    }
    if (kind == Kind::agentsTab || kind == Kind::projectsTab) w->resize(440, 700);
    w->show();
    bench::settleEvents();
    return w;
}

void BM_FirstBuild(benchmark::State& st) {
    Fixture f;
    for (auto _ : st) {
        auto w = build(f, static_cast<Kind>(st.range(0)));
        st.PauseTiming();
        w.reset();
        bench::settleEvents();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_FirstBuild)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneRowChanged(benchmark::State& st) {
    Fixture f;
    auto w = build(f, static_cast<Kind>(st.range(0)));
    int step = 0;
    for (auto _ : st)
        f.touch(++step);
}
BENCHMARK(BM_OneRowChanged)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ListRebuilt(benchmark::State& st) {
    Fixture f;
    auto w = build(f, static_cast<Kind>(st.range(0)));
    int generation = 0;
    for (auto _ : st)
        f.fill(++generation);
}
BENCHMARK(BM_ListRebuilt)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Paint(benchmark::State& st) {
    Fixture f;
    auto w = build(f, static_cast<Kind>(st.range(1)));
    bench::paintLoop(st, *w);
}
BENCHMARK(BM_Paint)->ArgsProduct({{1, 2}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

} // namespace
