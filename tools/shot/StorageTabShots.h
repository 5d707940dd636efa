// The Storage tab's pictures (its overview before a scan, with results and
// while scanning, and the All details mode), the workspace's History pane
// over a saved scan and a trashed folder, and the settings window's Disk
// pane with its history section; for a scenario with a "storage" block.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;
struct ShotScenario;

std::vector<std::pair<std::string, QImage>> storageTabShots(AppState& state, const ShotScenario& scenario);

} // namespace havlorn
