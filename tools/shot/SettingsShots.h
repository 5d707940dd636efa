// The settings window's pictures over one state: each pane built here, with
// the save banner on General and the no-tray banner on Menu Bar as variants.
// The launch agents, alert history and protection rules shown are set up
// here, so the pictures need no real agents on this computer.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;

std::vector<std::pair<std::string, QImage>> settingsShots(AppState& state);

} // namespace havlorn
