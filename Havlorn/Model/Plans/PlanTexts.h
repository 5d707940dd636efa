// What the plan-usage views show, from plain values: whole percentages,
// the popover's header count, ring columns, tile captions, the alert banner
// rule and texts, the rings beside the agents' figures and the card's state.
// Windows are the parser's (used percent, optional reset time); times,
// zones and locales are passed in so every text is a function of values.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/plan-usage/PlanForecast.h"
#include "HavlornLogic/plan-usage/PlanUsageParser.h"

#include <cstddef>
#include <optional>
#include <string>

namespace havlorn::PlanTexts {

using Window = PlanUsageParser::Window;

// Where a clock text is read: the user's zone and locale, and the time now.
struct Clock {
    std::string timeZone;
    std::string locale;
    Timestamp now;
};

// Percent rounded down ("92" for 92.8); not a number, or beyond 64 bits, reads 0.
std::int64_t wholePercent(double used);
// "92%", or "n/a" without a window.
std::string percentText(const std::optional<Window>& window);

// "1 account", "2 accounts".
std::string accountCount(std::size_t accounts);
// The popover header's count: only once a plan is set up (plan usage on, and
// an account with a token or a reading); before that "1 account" would
// claim an account nothing follows.
std::optional<std::string> headerCount(bool enabled, bool anyTokenOrReading, std::size_t accounts);
// One column per account, at most three.
int ringColumns(std::size_t accounts);
// A ring's fill: 0 without a window, else used/100 kept to 0…1.
double ringFill(const std::optional<Window>& session);

// Under a ring: the forecast's short form, or the status when that is empty
// or there is no session window.
std::string ringCaption(const std::optional<Window>& session, const std::string& status, const Clock& clock);
// "Claude, 92 percent used, empty 4:35 pm".
std::string ringAccessibleName(const std::string& name, const std::optional<Window>& session,
                               const std::string& caption);

// The busiest account's alert: at 90 % or over, or forecast to run out.
struct Banner {
    std::string title;                 // "Claude at 92%"
    std::optional<std::string> detail; // the forecast sentence
    bool operator==(const Banner&) const = default;
};
// Nothing while plan usage is off or without a busiest session window.
std::optional<Banner> banner(bool enabled, const std::string& busiestName,
                             const std::optional<Window>& busiestSession, const Clock& clock);

// The rings beside the agents' figures: only while plan usage is on and the
// primary reading has a window; each value absent with its window.
struct Rings {
    std::optional<double> session;
    std::optional<double> week;
    bool operator==(const Rings&) const = default;
};
std::optional<Rings> agentRings(bool enabled, const std::optional<Window>& session,
                                const std::optional<Window>& week);

// "Claude plan: session 30%, week 75%" (absent counts as 0).
std::string ringsToolTip(std::optional<double> session, std::optional<double> week);

// The main window's card: off, no data (the status) or usage.
enum class CardState { off, noData, usage };
CardState cardState(bool enabled, const std::optional<Window>& session, const std::optional<Window>& week);

// The card's text while off, and the popover's set-up line while off.
inline constexpr const char* cardOffText = "Off. Turn it on in Settings > Integrations and paste a token. "
                                           "Havlorn never reads other apps' keyring items.";
inline constexpr const char* setUpOffText = "See how much of your Claude plan is left, and when it resets.";
inline constexpr const char* settingsCaption =
    "Havlorn only uses tokens you paste here and keeps each one in its own keyring item (Secret Service). "
    "It never reads other apps' keyring items or credential files. It checks every 10 minutes. The forecast "
    "is linear: the share used so far, over the time since the window started.";
inline constexpr const char* waitingForReset = "Waiting for a reset time from Claude.";

// "Session 42%", "Week 7%" for a further account's line; the status stands
// in for a missing session, an empty text for a missing week.
std::string sessionColumn(const std::optional<Window>& session, const std::string& status);
std::string weekColumn(const std::optional<Window>& week);

} // namespace havlorn::PlanTexts
