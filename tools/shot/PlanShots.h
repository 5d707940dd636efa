// The plan-usage pictures: the popover's plans tab off, without a token, with
// a locked keyring and with three accounts' usage; the Integrations pane's plan
// block; the Agents page's plan card. Drawn from the scenario's "planUsage"
// key: { "accounts": [ { "name", "session": {"used", "resetsIn"},
// "week": {…}, "samples": [[minutesAgo, used], …] } ] } (resetsIn in seconds;
// the first account is the primary one).
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;
struct AppStateServices;
struct ShotScenario;

// Plan usage never asks the keyring or the network for a picture: the token
// store is in memory and the usage address a closed loopback port.
void keepPlanUsageOffline(AppStateServices& services);

std::vector<std::pair<std::string, QImage>> planShots(AppState& state, const ShotScenario& scenario);

} // namespace havlorn
