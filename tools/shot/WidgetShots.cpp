/*
 * Turns a scenario into one widget snapshot and paints each desktop widget from it. Ghost counts,
 * bytes and ports come from the scenario; the other figures are fixed, with a busy and a quiet
 * set. Times derive from the scenario clock, so reruns agree.
 */
#include "tools/shot/WidgetShots.h"

#include "Havlorn/Kit/Theme.h"
#include "HavlornWidgets/WidgetPainter.h"
#include "tools/shot/ShotScenario.h"

#include <algorithm>

namespace havlorn {

namespace {

WidgetSnapshot snapshotOf(const ShotScenario& scenario) {
    WidgetSnapshot s;
    s.takenAt = ShotScenario::clock();
    s.ghosts = static_cast<std::int64_t>(scenario.ghosts.size());
    for (const auto& ghost : scenario.ghosts) {
        s.ghostBytes += ghost.footprint;
        s.ghostPorts.insert(s.ghostPorts.end(), ghost.ports.begin(), ghost.ports.end());
    }
    // unique() drops only neighbouring repeats, so the ports are sorted first: 8080, 3000, 8080
    // becomes 3000, 8080.
    std::sort(s.ghostPorts.begin(), s.ghostPorts.end());
    s.ghostPorts.erase(std::unique(s.ghostPorts.begin(), s.ghostPorts.end()), s.ghostPorts.end());
    // The quiet set: agents, plan and freed memory keep their defaults.
    if (scenario.ghosts.empty()) {
        s.memoryUsed = 6'400'000'000;
        s.memoryTotal = 17'179'869'184;
        return s;
    }
    s.agents = 2;
    s.agentNames = {"Claude Code", "Codex"};
    s.working = 1;
    s.memoryUsed = 21'000'000'000;
    s.memoryTotal = 34'359'738'368;
    s.plan = WidgetSnapshot::Plan{"Claude Max", 92.4, ShotScenario::clock() + 7200, std::nullopt, false};
    s.freedThisWeek = 14'200'000'000;
    s.freedProcesses = 208;
    return s;
}

} // namespace

std::vector<std::pair<std::string, QImage>> widgetShots(const ShotScenario& scenario) {
    const QPalette palette = Theme::palette(Theme::instance().appearance());
    const ClockSetting clock{"UTC", "en_US"};
    // The entry is dated 60 seconds after the snapshot was taken.
    const SnapshotEntry entry{ShotScenario::clock() + 60, snapshotOf(scenario)};
    std::vector<std::pair<std::string, QImage>> shots;
    for (const auto widget : allDesktopWidgets)
        shots.emplace_back("widget-" + std::string(info(widget).name),
                           WidgetPainter::render(widget, widgetContent(widget, entry, clock), palette));
    // Needs no snapshot, so it is drawn once, outside the loop.
    shots.emplace_back("widget-notRunning",
                       WidgetPainter::render(DesktopWidget::memory, NotRunning{true}, palette));
    return shots;
}

} // namespace havlorn
