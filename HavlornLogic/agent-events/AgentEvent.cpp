/*
 * Maps agent events to and from JSON, and derives the key that ties events of one session
 * together. The two kind functions must stay exact inverses: toJson writes what toString gives,
 * and agentEventFromJson accepts only what agentEventKindFromString knows. A kind added to just
 * one side would be written to the inbox and then fail to decode.
 */
#include "HavlornLogic/agent-events/AgentEvent.h"

#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn {

std::string_view toString(AgentEventKind kind) {
    switch (kind) {
    case AgentEventKind::finished:
        return "finished";
    case AgentEventKind::needsApproval:
        return "needsApproval";
    case AgentEventKind::waiting:
        return "waiting";
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast. The
    // switch has no default, so a compiler can warn about an enumerator left out.
    return "finished";
}

std::optional<AgentEventKind> agentEventKindFromString(std::string_view text) {
    if (text == "finished") return AgentEventKind::finished;
    if (text == "needsApproval") return AgentEventKind::needsApproval;
    if (text == "waiting") return AgentEventKind::waiting;
    return std::nullopt;
}

// For agent "Codex", session "a1" gives "Codex:a1"; without a session, pid 42 gives "Codex:pid42".
// Events with neither all share "Codex:pid0", so they count as one session.
std::string AgentEvent::sessionKey() const {
    if (sessionID) return agent + ":" + *sessionID;
    return agent + ":pid" + text::formatInt(pid.value_or(0));
}

Json toJson(const AgentEvent& event) {
    Json out = Json::object();
    out["id"] = event.id;
    out["time"] = event.time.iso8601();
    out["agent"] = event.agent;
    out["kind"] = std::string(toString(event.kind));
    if (event.message) out["message"] = *event.message;
    if (event.cwd) out["cwd"] = *event.cwd;
    if (event.pid) out["pid"] = *event.pid;
    if (event.sessionID) out["sessionID"] = *event.sessionID;
    return out;
}

AgentEvent agentEventFromJson(const Json& value) {
    const json::ObjectReader reader(value);
    AgentEvent event;
    event.id = reader.required<std::string>("id");
    event.time = reader.required<Timestamp>("time");
    event.agent = reader.required<std::string>("agent");
    const auto kindText = reader.required<std::string>("kind");
    const auto kind = agentEventKindFromString(kindText);
    if (!kind) throw DecodeError("kind: unknown agent event kind \"" + kindText + "\"");
    event.kind = *kind;
    event.message = reader.optional<std::string>("message");
    event.cwd = reader.optional<std::string>("cwd");
    event.pid = reader.optional<std::int32_t>("pid");
    event.sessionID = reader.optional<std::string>("sessionID");
    return event;
}

} // namespace havlorn
