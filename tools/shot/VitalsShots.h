// Pictures of the vitals pages: a state whose monitor reads scripted figures
// (the scenario's "vitals" block: apps with their processes and GPU shares,
// sensors, fans, audio, Bluetooth; histories drawn from a seeded walk) and
// has ticked enough to fill its charts, shown on each vitals tab of the main
// window. A scenario without the block pictures the first tick, when
// nothing was measured yet.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

struct ShotScenario;

std::vector<std::pair<std::string, QImage>> vitalsShots(const ShotScenario& scenario,
                                                        const std::function<bool(const std::string&)>& want);

} // namespace havlorn
