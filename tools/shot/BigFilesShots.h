// The big-file finder's pictures, for a scenario with a "bigFiles" block:
// the popover's Disk tab in each phase of the finder (idle, scanning,
// results, confirm, cleared) and the Storage tab with results. The files
// are sparse files in a temporary home, found by a real scan and moved to
// that home's own Trash.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;
struct ShotScenario;

std::vector<std::pair<std::string, QImage>> bigFilesShots(AppState& state, const ShotScenario& scenario);

} // namespace havlorn
