/*
 * Both parsers take the same path: decode the payload to a JSON object, map its type field to a
 * kind, and only then let makeEvent stamp an event with a fresh id, the caller's time and pid. The
 * optional fields are copied in last. A payload that fails a step returns nullopt before an id is
 * drawn.
 */
#include "HavlornLogic/agent-events/AgentEventParser.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/foundation/Uuid.h"

namespace havlorn::AgentEventParser {

namespace {

// Hook payloads come from other programs; a stray invalid byte should cost
// the byte, not the notification.
std::optional<Json> parsePayloadObject(std::string_view payload) {
    // Valid text is parsed in place; only a damaged payload pays for a repaired copy.
    if (text::isValidUtf8(payload)) return json::parseObject(payload);
    return json::parseObject(text::sanitizeUtf8(payload));
}

// A value of another type counts as absent. A numeric "cwd" therefore costs just that field, while
// a numeric "type" or "hook_event_name" costs the whole event. An empty string counts as present.
std::optional<std::string> textValue(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

AgentEvent makeEvent(std::string_view agent, AgentEventKind kind, Timestamp now,
                     std::optional<std::int32_t> pid) {
    AgentEvent event;
    event.id = uuid::make();
    event.time = now;
    event.agent = std::string(agent);
    event.kind = kind;
    event.pid = pid;
    return event;
}

} // namespace

std::string cutMessage(std::string_view message) {
    // A line-break scalar always starts its own grapheme (grapheme rules break
    // before every control and CR LF is the only pair), so splitting at the
    // scalars cuts exactly at the characters whose first scalar is a break.
    const std::u32string scalars = text::toUtf32(message);
    // For "\n\nDone\nmore", start stops at 2 and end at 6, which gives "Done". A message of
    // nothing but breaks gives an empty string.
    std::size_t start = 0;
    while (start < scalars.size() && text::isNewline(scalars[start]))
        ++start;
    std::size_t end = start;
    while (end < scalars.size() && !text::isNewline(scalars[end]))
        ++end;
    std::string line = text::toUtf8(std::u32string_view(scalars).substr(start, end - start));
    // 160 characters stay whole; 161 become the first 157 plus three dots, 160 again. Counting
    // graphemes keeps the cut from splitting a combined character.
    if (text::graphemeCount(line) > maxMessage) return text::graphemePrefix(line, maxMessage - 3) + "...";
    return line;
}

std::optional<AgentEvent> claudeCode(std::string_view payload, std::optional<std::int32_t> pid,
                                     Timestamp now) {
    const auto object = parsePayloadObject(payload);
    if (!object) return std::nullopt;
    const auto hookEvent = textValue(*object, "hook_event_name");
    if (!hookEvent) return std::nullopt;

    std::optional<std::string> message;
    // Cut before the kind is chosen, so the search for "permission" below sees only the kept line.
    if (auto raw = textValue(*object, "message")) message = cutMessage(*raw);

    AgentEventKind kind;
    if (*hookEvent == "Stop") {
        kind = AgentEventKind::finished;
    } else if (*hookEvent == "Notification") {
        // A type that is present decides alone: an unknown one gives no event, even when the
        // message mentions permission. The message is consulted only when the type is absent or
        // not a string.
        if (const auto type = textValue(*object, "notification_type")) {
            if (*type == "permission_prompt" || *type == "elicitation_dialog")
                kind = AgentEventKind::needsApproval;
            else if (*type == "idle_prompt")
                kind = AgentEventKind::waiting;
            else
                return std::nullopt;
        } else {
            const bool permission =
                message && text::lowercased(*message).find("permission") != std::string::npos;
            kind = permission ? AgentEventKind::needsApproval : AgentEventKind::waiting;
        }
    } else {
        return std::nullopt;
    }

    AgentEvent event = makeEvent(claudeCodeName, kind, now, pid);
    event.message = std::move(message);
    event.cwd = textValue(*object, "cwd");
    event.sessionID = textValue(*object, "session_id");
    return event;
}

std::optional<AgentEvent> codex(std::string_view payload, std::optional<std::int32_t> pid, Timestamp now) {
    const auto object = parsePayloadObject(payload);
    if (!object) return std::nullopt;
    const auto type = textValue(*object, "type");
    if (!type) return std::nullopt;

    AgentEventKind kind;
    if (*type == "agent-turn-complete")
        kind = AgentEventKind::finished;
    else if (*type == "approval-requested")
        kind = AgentEventKind::needsApproval;
    else
        return std::nullopt;

    AgentEvent event = makeEvent(codexName, kind, now, pid);
    event.sessionID = textValue(*object, "thread-id");
    // The second name is read only when "thread-id" is absent or not text; an empty "thread-id" is
    // kept.
    if (!event.sessionID) event.sessionID = textValue(*object, "conversation-id");
    event.cwd = textValue(*object, "cwd");
    return event;
}

} // namespace havlorn::AgentEventParser
