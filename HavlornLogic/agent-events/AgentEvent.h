// One thing an AI coding agent reported through its hooks (it finished its
// turn, it needs approval, it waits for input), and its JSON form: one line
// of the agent-event inbox. The hook payload parsers make events, the inbox
// carries them from the command-line tool to the application, and the
// notifier groups them by session key.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace havlorn {

enum class AgentEventKind {
    finished,      // "finished": the agent finished its turn
    needsApproval, // "needsApproval": a permission or a question waits for the user
    waiting,       // "waiting": the agent is idle and waits for input
};

std::string_view toString(AgentEventKind kind);
// nullopt for any text but the three (case-sensitive).
std::optional<AgentEventKind> agentEventKindFromString(std::string_view text);

struct AgentEvent {
    AgentEvent() = default;
    AgentEvent(std::string id, Timestamp time, std::string agent, AgentEventKind kind,
               std::optional<std::string> message = std::nullopt,
               std::optional<std::string> cwd = std::nullopt, std::optional<std::int32_t> pid = std::nullopt,
               std::optional<std::string> sessionID = std::nullopt)
        : id(std::move(id)), time(time), agent(std::move(agent)), kind(kind), message(std::move(message)),
          cwd(std::move(cwd)), pid(pid), sessionID(std::move(sessionID)) {}

    std::string id;    // upper-case random UUID
    Timestamp time;    // when the event was made
    std::string agent; // display name: "Claude Code", "Codex"
    AgentEventKind kind = AgentEventKind::finished;
    std::optional<std::string> message; // one line, at most 160 characters
    std::optional<std::string> cwd;
    std::optional<std::int32_t> pid;
    std::optional<std::string> sessionID;

    // "agent:sessionID" when a session id is present (even empty), else
    // "agent:pid<pid>" with an absent pid counted as 0.
    std::string sessionKey() const;

    bool operator==(const AgentEvent&) const = default;
};

// JSON object in field order; absent optionals are left out, never null.
// `time` is ISO 8601 to the whole second with Z.
Json toJson(const AgentEvent& event);
// Strict: a missing id/time/agent/kind, a wrong type, an unknown kind text or
// a time in another form throws DecodeError.
AgentEvent agentEventFromJson(const Json& value);

} // namespace havlorn
