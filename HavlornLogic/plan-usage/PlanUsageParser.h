// Reads the reply of the plan-usage endpoint (/api/oauth/usage) into the two
// usage windows, and words the short reset text shown beside a window.
// The application's polling hands it the body of a 200 reply; its plan views
// and plan notifications use resetText.
// Thread-safe: pure functions, no state, no clock of their own.
#pragma once

#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn::PlanUsageParser {

// One usage window as read from the reply.
struct Window {
    double used = 0;                 // percent used, always 0...100 after parsing
    std::optional<Timestamp> resets; // when the window resets

    bool operator==(const Window&) const = default;
};

struct Windows {
    std::optional<Window> session; // "five_hour"
    std::optional<Window> week;    // "seven_day"

    bool operator==(const Windows&) const = default;
};

// Never fails: whatever cannot be read gives an absent window, each window on
// its own. "utilization" must be a JSON number and is clamped to 0...100;
// "resets_at" is RFC 3339 text with or without a fraction, else no reset time.
Windows parse(std::string_view body);

// "Resets now", "Resets in 12m", "Resets in 3h 05m", "Resets in 2d 5h";
// nullopt without a reset time.
std::optional<std::string> resetText(std::optional<Timestamp> resets, Timestamp now);

// Whole seconds from `from` to `to`, truncated toward zero (negative when `to`
// is earlier), saturating at the 64-bit range. Shared by the plan texts.
std::int64_t wholeSecondsBetween(Timestamp from, Timestamp to);

} // namespace havlorn::PlanUsageParser
