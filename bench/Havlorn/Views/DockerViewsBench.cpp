// The Docker tab's GUI-thread costs with 60 containers in 8 compose projects
// (offscreen, Release, thread CPU time):
//  - a poll applied and the tab brought up to date, target 8 ms;
//  - a paint of the tab at device pixel ratio 1 and 2, target 16 ms each
//    (run with QT_SCALE_FACTOR=2 for a true 2x window).
// The state runs on fakes; its announcements are delivered by processEvents.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/DockerMonitor.h"
#include "Havlorn/Views/Docker/DockerTab.h"
#include "Havlorn/Views/Main/AppFilter.h"
#include "HavlornCore/docker/DockerClient.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdio>

using namespace havlorn;

namespace {

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);

std::vector<DockerContainer> containers() {
    std::vector<DockerContainer> out;
    for (int i = 0; i < 60; ++i) {
        DockerContainer c;
        char id[65];
        std::snprintf(id, sizeof id, "%064x", 0xbe00 + i);
        c.id = id;
        c.name = "project" + std::to_string(i % 8) + "-service" + std::to_string(i) + "-1";
        c.image = "image/" + std::to_string(i);
        c.status = "Up 2 hours";
        c.composeProject = "project" + std::to_string(i % 8);
        c.composeService = "service" + std::to_string(i);
        c.ports.push_back({std::uint16_t(3000 + i), std::uint16_t(3000 + i), "tcp"});
        out.push_back(std::move(c));
    }
    return out;
}

std::map<std::string, DockerStats> poll(const std::vector<DockerContainer>& list, int step) {
    std::map<std::string, DockerStats> readings;
    for (std::size_t i = 0; i < list.size(); ++i) {
        DockerStats s;
        s.cpuPercent = double((i * 7 + std::size_t(step)) % 90);
        s.memory = (50 + (i * 13 + std::size_t(step) * 3) % 400) * 1'000'000ull;
        s.netIn = std::uint64_t(step) * 1000 * (i + 1);
        s.netOut = std::uint64_t(step) * 500 * (i + 1);
        s.diskRead = std::uint64_t(step) * 4000;
        readings[list[i].id] = s;
    }
    return readings;
}

struct Tab {
    QTemporaryDir dir;
    FakeAppServices fakes{std::filesystem::path(dir.path().toStdString()), kNow};
    std::unique_ptr<AppState> state;
    AppFilter filter;
    std::unique_ptr<DockerTab> tab;
    std::vector<DockerContainer> list = containers();
    int step = 0;

    Tab() {
        bench::offscreenApp();
        fakes.services().dockerEnvironment["DOCKER_HOST"] =
            "unix://" + (std::filesystem::path(dir.path().toStdString()) / "none.sock").string();
        state = std::make_unique<AppState>(fakes.take());
        state->setDockerGroups(DockerClient::group(list));
        state->setDockerRunning(true);
        // Histories of a full half hour.
        for (; step < int(DockerMonitor::historyLimit); ++step)
            state->dockerMonitor().apply(poll(list, step));
        tab = std::make_unique<DockerTab>(*state, &filter);
        tab->resize(1100, 1400);
        bench::settleEvents();
    }
    ~Tab() {
        tab.reset();
        state->shutdown();
    }
};

void BM_PollAppliedAndTabUpdated(benchmark::State& st) {
    Tab t;
    for (auto _ : st) {
        t.state->dockerMonitor().apply(poll(t.list, ++t.step));
        bench::settleEvents();
    }
}
BENCHMARK(BM_PollAppliedAndTabUpdated)->Unit(benchmark::kMillisecond);

void BM_TabPaint(benchmark::State& st) {
    Tab t;
    bench::paintLoop(st, *t.tab);
}
BENCHMARK(BM_TabPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
