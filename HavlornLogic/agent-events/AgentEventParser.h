// Turns the hook payloads of Claude Code and Codex into agent events. The
// command-line tool's `notify` command calls it with the payload it was
// handed; a payload that is not one of the events we know gives no event
// (no error, no reason).
// Thread-safe: pure functions (each event draws a fresh random id).
#pragma once

#include "HavlornLogic/agent-events/AgentEvent.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn::AgentEventParser {

// Agent names stamped on parsed events; the application lists the agents
// whose hooks it installed under the same names.
inline constexpr std::string_view claudeCodeName = "Claude Code";
inline constexpr std::string_view codexName = "Codex";
// Longest message kept, in user-perceived characters.
inline constexpr std::size_t maxMessage = 160;

// Claude Code hook payload (the JSON object on the hook's standard input).
// "Stop" -> finished; "Notification" -> needsApproval or waiting by its
// "notification_type" (or, without one, by whether the message mentions
// "permission"). Foreign bytes that are not UTF-8 are read with U+FFFD.
std::optional<AgentEvent> claudeCode(std::string_view payload, std::optional<std::int32_t> pid,
                                     Timestamp now);

// Codex notify payload (the JSON text Codex passes as the last argument).
// "agent-turn-complete" -> finished, "approval-requested" -> needsApproval.
// Codex events never carry a message.
std::optional<AgentEvent> codex(std::string_view payload, std::optional<std::int32_t> pid, Timestamp now);

// The first non-empty line of a message, cut to maxMessage characters (157
// and "..." when longer). Line breaks are judged by each character's first
// scalar: U+000A-U+000D (CR LF once), U+0085, U+2028, U+2029. Spaces stay.
std::string cutMessage(std::string_view message);

} // namespace havlorn::AgentEventParser
