// Pictures of the overview, History and Battery pages and of the kill-log
// views: a state whose store holds the scenario's generated days of readings
// (the "history" block: seed, days, kills, battery) and whose kill log holds
// its generated stops. A scenario without the block pictures an empty
// overview.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/control/KillLogEntry.h"

#include <QImage>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class FakeAppServices;
struct ShotScenario;

// `count` stops ending at `end`, 11,000 s apart: several triggers, origins,
// a dry run every ninth.
std::vector<KillLogEntry> generatedKills(Timestamp end, int count, unsigned seed);

// Before the state is made over `services`: the block's readings and stops
// in its files and its battery and machine in its readers.
void prepareHistory(FakeAppServices& services, const ShotScenario& scenario);

std::vector<std::pair<std::string, QImage>> historyShots(const ShotScenario& scenario,
                                                         const std::function<bool(const std::string&)>& want);

} // namespace havlorn
