// The apps pictures, for the "apps" scenario: the apps list (waiting,
// loading, listed, no match), the inspector (leftovers, loading, excluded,
// running and admin), the orphans view (idle, scanning, results, message),
// the uninstall sheet in every phase, and the main window's Apps tab
// (running by memory, CPU and disk; installed measuring and selected; All
// details). The apps state's fields are set directly: no engine runs.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;
struct ShotScenario;

std::vector<std::pair<std::string, QImage>> appsShots(AppState& state, const ShotScenario& scenario);

} // namespace havlorn
