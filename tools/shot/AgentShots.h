// The pictures of sessions, servers and agent tools: the popover's Agents
// tab with none, one and seven sessions, the Projects tab with none and with
// nine projects under port rows and warnings, the dev-server rows in each
// state, the session, assistant and tree quit sheets, the storm and table
// banners, the disk writers, the local models, and the main window's Agents
// and Projects pages. Drawn for the "agents" scenario only; each sets the
// state up for its moment and puts it back.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/sessions/AgentSession.h"

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;
class ScriptedSampler;
struct ShotScenario;

// `count` agent sessions (up to seven agents, the first two with children
// that serve ports), started ten minutes and more before `now`.
std::vector<AgentSession> demoSessions(Timestamp now, std::size_t count);
// Seven dev servers: own hovered, selected, stopping, another user's,
// protected, with no identity, with no folder access.
std::vector<DevServer> rowServers(Timestamp now);

// The sampler holds its samples meanwhile, so no tick replaces the lists set up.
std::vector<std::pair<std::string, QImage>> agentShots(AppState& state, const ShotScenario& scenario,
                                                       ScriptedSampler& sampler);

} // namespace havlorn
