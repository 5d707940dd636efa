// The Docker pictures: the main window's Docker tab and the popover's Docker
// tab with the scenario's containers and live figures, and both with no
// engine answering; for a scenario with a "docker" block.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;
struct ShotScenario;

std::vector<std::pair<std::string, QImage>> dockerShots(AppState& state, const ShotScenario& scenario);

} // namespace havlorn
