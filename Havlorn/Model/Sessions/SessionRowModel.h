// What one agent-session row shows: the exact-origin badge, the activity
// word, the details line (project, uptime, memory, ports), the started line,
// the spoken label and the trailing slot (spinner while its tree is being
// stopped, the quit tile on hover or selection).
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/ghosts/Origin.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/sessions/AgentSession.h"

#include <set>
#include <string>

namespace havlorn {

struct SessionRowModel {
    enum class Trailing { none, spinner, quitTile };

    Origin badge = Origin::orphanedDevServer();
    std::string activity;
    std::string details;
    std::string startedLine;
    std::string accessibleLabel;
    Trailing trailing = Trailing::none;
    std::string quitTooltip = "Quit this session and everything it started";
    std::string quitLabel;
    bool selected = false;
    bool operator==(const SessionRowModel&) const = default;

    // `killing`: the state's set of row keys being stopped.
    static SessionRowModel make(const AgentSession& session, bool selected, bool hovering,
                                const std::set<std::string>& killing, Timestamp now);
    // "session:4211": the key a quit puts into the killing set.
    static std::string killKey(const AgentSession& session);
    static std::string detailsText(const AgentSession& session, Timestamp now);
    // Green, amber or grey.
    static ColorRef activityDot(SessionActivity activity);
};

} // namespace havlorn
