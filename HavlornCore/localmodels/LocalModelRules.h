// The user's rules for local models: watch them, unload idle ones without
// asking, and how long unused counts as idle. Kept in the settings value under
// "localModels"; a missing or null key takes its default, a wrong type fails
// the whole value (DecodeError). Encoding always writes all three keys.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <array>

namespace havlorn {

struct LocalModelRules {
    bool enabled = true;
    bool autoUnload = false;
    double idleAfter = 1800; // seconds

    static constexpr std::array<double, 4> idleChoices = {600, 1800, 3600, 7200};
    static constexpr double pollInterval = 60; // seconds between polls

    bool operator==(const LocalModelRules&) const = default;
};

Json toJson(const LocalModelRules& rules);
LocalModelRules localModelRulesFromJson(const Json& value);

} // namespace havlorn
