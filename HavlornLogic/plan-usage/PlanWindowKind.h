// The two usage windows of a plan: the rolling 5-hour session and the week,
// with their lengths and the labels the plan texts use. Used by the sample
// log, the forecast and the alert tracker.
// Thread-safe: plain value.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace havlorn {

enum class PlanWindowKind {
    session, // "session", 5 hours
    week,    // "week", 7 days
};

inline constexpr std::array<PlanWindowKind, 2> kAllPlanWindowKinds = {PlanWindowKind::session,
                                                                      PlanWindowKind::week};

// The JSON text value.
std::string_view toString(PlanWindowKind kind);
// nullopt for any text but "session" and "week".
std::optional<PlanWindowKind> planWindowKindFromString(std::string_view text);

// Window length in seconds: 18,000 or 604,800.
double length(PlanWindowKind kind);
// "this 5 hour window" or "this week".
std::string_view label(PlanWindowKind kind);

} // namespace havlorn
