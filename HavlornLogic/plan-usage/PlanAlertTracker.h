// Decides when a plan-usage alert is due: once per account, window kind and
// window (named by its reset minute) when usage reaches 90 %, never twice for
// one window; remembers what it alerted on for 8 days. The application keeps
// one tracker for all accounts, stored as "planUsage.alerts" (times in seconds
// since 2001), and consults it after every successful poll.
// Thread-safe: a value; its owner keeps it on one thread.
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/plan-usage/PlanWindowKind.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

struct PlanAlertTracker {
    static constexpr double threshold = 90;        // percent
    static constexpr double forgetAfter = 691'200; // seconds (8 days)

    // Alert key -> when that alert was given.
    std::map<std::string, Timestamp> sent;

    // Forgets entries 8 days old or older (on every call), then returns true
    // and records the key when `used` reached the threshold and this window has
    // not alerted yet. Save the tracker after calling: it may change even when
    // the answer is false.
    bool shouldAlert(std::string_view account, PlanWindowKind kind, double used,
                     std::optional<Timestamp> resets, Timestamp now);

    // "Claude at 92%" for the session, "Claude at 95% this week" for the week.
    static std::string title(std::string_view account, double used, PlanWindowKind kind);

    // account|kind|reset minute since 1970 (0 without a reset time).
    static std::string key(std::string_view account, PlanWindowKind kind, std::optional<Timestamp> resets);

    bool operator==(const PlanAlertTracker&) const = default;
};

// {"sent": {key: seconds since 2001}}; "sent" required (DecodeError).
Json toJson(const PlanAlertTracker& tracker);
PlanAlertTracker planAlertTrackerFromJson(const Json& value);

// The stored value "planUsage.alerts". Decoding gives nullopt when the text
// does not decode; the application then starts from an empty tracker.
std::string encodePlanAlertTracker(const PlanAlertTracker& tracker);
std::optional<PlanAlertTracker> decodePlanAlertTracker(std::string_view stored);

} // namespace havlorn
