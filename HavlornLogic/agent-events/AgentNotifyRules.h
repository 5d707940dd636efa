// The user's choices for agent notifications: the "agentNotify" group of
// settings.json. The notifier reads `finished`, `needsApproval` and
// `approvalDelay`; the application applies `onlyWhenAway` and the idle guess.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <array>

namespace havlorn {

struct AgentNotifyRules {
    bool finished = false;       // agent finished its turn; also governs `waiting`
    bool needsApproval = false;  // agent waits for approval
    bool onlyWhenAway = true;    // only while the user is not looking at the agent
    double approvalDelay = 30.0; // seconds an approval request is held back; 0 = at once
    bool idleGuess = true;       // guess from CPU that an agent without hooks is done
    double idleAfter = 120.0;    // seconds of quiet before that guess

    // Delays and quiet times offered to the user, in seconds.
    static constexpr std::array<double, 5> approvalDelayChoices = {0, 15, 30, 60, 120};
    static constexpr std::array<double, 4> idleChoices = {60, 120, 300, 600};

    bool anyOn() const { return finished || needsApproval; }

    bool operator==(const AgentNotifyRules&) const = default;
};

// Always writes all six keys in field order.
Json toJson(const AgentNotifyRules& rules);
// Each key is read only when present (missing or null keeps the default);
// a present key of the wrong type throws DecodeError.
AgentNotifyRules agentNotifyRulesFromJson(const Json& value);

} // namespace havlorn
