// The plan-usage pictures: the popover's plans tab off, without a token, with
// a locked keyring and with three accounts' usage; the Integrations pane's plan
// block; the Agents page's plan card. Drawn from the scenario's "planUsage"
// key: { "accounts": [ { "name", "session": {"used", "resetsIn"},
// "week": {…}, "samples": [[minutesAgo, used], …] } ] } (resetsIn in seconds;
// the first account is the primary one).
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;
struct ShotScenario;
class PlanTokenStoring;

// The token store every picture state uses: in memory, never the keyring.
std::shared_ptr<PlanTokenStoring> shotPlanTokens();

std::vector<std::pair<std::string, QImage>> planShots(AppState& state, const ShotScenario& scenario);

} // namespace havlorn
