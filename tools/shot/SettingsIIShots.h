// The Alerts and Reaper panes' pictures over the settings scenario's state:
// the alerts pane with always-allowed patterns, the reaper pane with a week
// of dry runs to review and with none, and the two hook preview sheets.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;

std::vector<std::pair<std::string, QImage>> settingsIIShots(AppState& state);

} // namespace havlorn
