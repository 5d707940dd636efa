/*
 * Converts the notification rules to and from a JSON object with one key per field. A new field
 * needs a line in both functions, or the user's choice is lost between saving and loading.
 */
#include "HavlornLogic/agent-events/AgentNotifyRules.h"

namespace havlorn {

Json toJson(const AgentNotifyRules& rules) {
    Json out = Json::object();
    out["finished"] = rules.finished;
    out["needsApproval"] = rules.needsApproval;
    out["onlyWhenAway"] = rules.onlyWhenAway;
    out["approvalDelay"] = rules.approvalDelay;
    out["idleGuess"] = rules.idleGuess;
    out["idleAfter"] = rules.idleAfter;
    return out;
}

AgentNotifyRules agentNotifyRulesFromJson(const Json& value) {
    // Throws DecodeError at once when the value is not an object.
    const json::ObjectReader reader(value);
    AgentNotifyRules rules;
    // `rules` starts with the defaults from the struct, so each value_or falls back to the field's
    // own initial value; a stored false is present and therefore kept.
    rules.finished = reader.optional<bool>("finished").value_or(rules.finished);
    rules.needsApproval = reader.optional<bool>("needsApproval").value_or(rules.needsApproval);
    rules.onlyWhenAway = reader.optional<bool>("onlyWhenAway").value_or(rules.onlyWhenAway);
    rules.approvalDelay = reader.optional<double>("approvalDelay").value_or(rules.approvalDelay);
    rules.idleGuess = reader.optional<bool>("idleGuess").value_or(rules.idleGuess);
    rules.idleAfter = reader.optional<double>("idleAfter").value_or(rules.idleAfter);
    return rules;
}

} // namespace havlorn
