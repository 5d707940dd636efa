// Pictures of the vitals pages: a state whose monitor reads scripted figures
// (the scenario's "vitals" block: apps with their processes and GPU shares,
// sensors, fans, audio, Bluetooth; histories drawn from a seeded walk) and
// has ticked enough to fill its charts, shown on each vitals tab of the main
// window. A scenario without the block pictures the first tick, when
// nothing was measured yet.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <QImage>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;
class FakeAppServices;
struct ShotScenario;

// The scenario's "vitals" block; an empty object when it has none (nothing measured).
Json vitalsBlock(const ShotScenario& scenario);
// Before the state is made over `services`: its monitor reads `readings` (a
// vitals block), walking round them, or, when `steady`, the same each time.
void useShotVitals(FakeAppServices& services, const ShotScenario& scenario, const Json& readings,
                   bool steady = false);
// A state over `services` with the scenario applied whose monitor has ticked
// over `readings` (a vitals block) enough to fill its charts.
std::unique_ptr<AppState> vitalsState(FakeAppServices& services, const ShotScenario& scenario,
                                      const Json& readings);

std::vector<std::pair<std::string, QImage>> vitalsShots(const ShotScenario& scenario,
                                                        const std::function<bool(const std::string&)>& want);

} // namespace havlorn
