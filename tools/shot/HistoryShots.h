// Pictures of the overview, History and Battery pages and of the kill-log
// views: a state whose store holds the scenario's generated days of readings
// (the "history" block: seed, days, kills, battery) and whose kill log holds
// its generated stops. A scenario without the block pictures an empty
// overview.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

struct ShotScenario;

std::vector<std::pair<std::string, QImage>> historyShots(const ShotScenario& scenario,
                                                         const std::function<bool(const std::string&)>& want);

} // namespace havlorn
