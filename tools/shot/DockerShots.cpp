/*
 * Turns the scenario's "docker" block into pictures by feeding made-up containers and readings to
 * the app's own state and monitor. The block is read into two lists matched by index, one poll is
 * sent and waited for, and the readings then go through the monitor's apply(). The container
 * groups are set after that, and the popover and main window are grabbed. Without the block there
 * are no pictures.
 */
#include "tools/shot/DockerShots.h"

#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/DockerMonitor.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverView.h"
#include "HavlornCore/docker/DockerClient.h"
#include "HavlornLogic/foundation/Json.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>

namespace havlorn {

namespace {

using shot::settle;

QImage grabPopover(AppState& state, PopoverOps& ops) { return shot::popover(state, ops, PopoverTab::docker); }

QImage grabMain(AppState& state, PopoverOps& ops) { return shot::mainWindow(state, ops, "docker"); }

// One container's figures, kept at the same index as its container. The cpu value is passed on as
// it stands, memory is the level the readings climb towards, and down, up and disk are amounts
// added once per reading.
struct Figures {
    double cpu = 0;
    double memory = 0;
    double down = 0;
    double up = 0;
    double disk = 0;
};

} // namespace

std::vector<std::pair<std::string, QImage>> dockerShots(AppState& state, const ShotScenario& scenario) {
    std::vector<std::pair<std::string, QImage>> shots;
    const Json& block = scenario.block("docker");
    if (block.is_null()) return shots;
    const int readings = block.value("readings", 90);

    std::vector<DockerContainer> containers;
    std::vector<Figures> figures;
    for (const Json& item : block.at("containers")) {
        DockerContainer c;
        char id[65];
        // Sixty-four hex digits and the terminator fill the 65 bytes. The index is part of the
        // number, so ids differ and stay the same from run to run: the first ends in d0c4e7, the
        // second in d0c4e8.
        std::snprintf(id, sizeof id, "%064zx", containers.size() + 0xd0c4e7);
        c.id = id;
        c.name = item.at("name").get<std::string>();
        c.image = item.value("image", std::string("busybox"));
        c.state = "running";
        c.status = item.value("status", std::string("Up 2 hours"));
        if (item.contains("project")) c.composeProject = item.at("project").get<std::string>();
        if (item.contains("service")) c.composeService = item.at("service").get<std::string>();
        for (const Json& port : item.value("ports", Json::array()))
            c.ports.push_back({port.get<std::uint16_t>(), port.get<std::uint16_t>(), "tcp"});
        containers.push_back(std::move(c));
        figures.push_back({item.value("cpu", 0.0), item.value("memory", 0.0), item.value("down", 0.0),
                           item.value("up", 0.0), item.value("disk", 0.0)});
    }

    AppStatePopoverOps ops(state);
    auto& monitor = state.dockerMonitor();
    // One poll first, with nothing to read: the views' starts within the
    // period then poll nothing that would replace the scenario's list.
    state.setDockerRunning(std::nullopt);
    monitor.tick();
    QElapsedTimer clock;
    clock.start();
    // This tests whether an answer has come, not what it is, so an answer of false ends the wait
    // too. After 30 seconds without one, the comparison with false below does not hold and the
    // not-running pictures are left out.
    while (!state.dockerRunning() && clock.elapsed() < 30'000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);

    if (state.dockerRunning() == false) {
        shots.emplace_back("popover-docker-notrunning", grabPopover(state, ops));
        shots.emplace_back("main-docker-notrunning", grabMain(state, ops));
    }

    // Readings one step apart, each counter growing by its rate per step.
    std::vector<DockerStats> totals(containers.size());
    for (int step = 0; step < readings; ++step) {
        std::map<std::string, DockerStats> poll;
        for (std::size_t i = 0; i < containers.size(); ++i) {
            const Figures& f = figures[i];
            DockerStats& s = totals[i];
            const double wave =
                1 + 0.06 * std::sin(step / 6.0 + double(i)) + 0.03 * std::sin(step / 2.3 + 2.0 * i);
            s.cpuPercent = f.cpu;
            // Memory climbs from 75% of its figure to the whole, with the wave on top. With 90
            // readings the factor is 0.75 at step 0 and 1.0 at step 89; max() keeps a single
            // reading from dividing by zero.
            s.memory =
                std::uint64_t(f.memory * wave * (0.75 + 0.25 * step / double(std::max(1, readings - 1))));
            // Fractions are dropped at each addition, so a rate of 2.9 grows the total by 2 per
            // step.
            s.netIn += std::uint64_t(f.down);
            s.netOut += std::uint64_t(f.up);
            s.diskRead += std::uint64_t(f.disk);
            poll[containers[i].id] = s;
        }
        monitor.apply(poll);
    }
    state.setDockerGroups(DockerClient::group(containers));
    state.setDockerRunning(true);
    settle();
    shots.emplace_back("popover-docker", grabPopover(state, ops));
    shots.emplace_back("main-docker", grabMain(state, ops));
    // A container through the engine's grace after its stop.
    if (!containers.empty()) {
        state.setDockerStopping({containers.front().id});
        settle();
        shots.emplace_back("main-docker-stopping", grabMain(state, ops));
        state.setDockerStopping({});
    }
    return shots;
}

} // namespace havlorn
