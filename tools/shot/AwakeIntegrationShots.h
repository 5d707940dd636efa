// Pictures of the Keep awake and Integrations panes in their states (helper
// missing, the password wait, sleep disabled, no helper in the build; the
// tool missing, on PATH, a copied set-up text, an agent's pending request)
// and of the popover's Keep awake tab (holding, let go at the battery floor,
// no battery). Each state is set on the shared AppState and put back.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;

std::vector<std::pair<std::string, QImage>> awakeIntegrationShots(AppState& state);

} // namespace havlorn
