// The desktop widgets' pictures for a scenario: each of the six widgets over
// a snapshot made from the scenario's ghosts (with busy figures beside them,
// or quiet ones when there are none), and the not-running card, drawn
// through the widget program's own painter in the current theme.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

struct ShotScenario;

std::vector<std::pair<std::string, QImage>> widgetShots(const ShotScenario& scenario);

} // namespace havlorn
