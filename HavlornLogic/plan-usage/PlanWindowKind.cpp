/*
 * Gives each window kind its text, length and label; toString and planWindowKindFromString must
 * stay inverses, or written kinds no longer read back.
 */
#include "HavlornLogic/plan-usage/PlanWindowKind.h"

namespace havlorn {

std::string_view toString(PlanWindowKind kind) {
    return kind == PlanWindowKind::session ? "session" : "week";
}

std::optional<PlanWindowKind> planWindowKindFromString(std::string_view text) {
    if (text == "session") return PlanWindowKind::session;
    if (text == "week") return PlanWindowKind::week;
    return std::nullopt;
}

// 5 times 3,600 and 7 times 86,400.
double length(PlanWindowKind kind) { return kind == PlanWindowKind::session ? 18'000.0 : 604'800.0; }

std::string_view label(PlanWindowKind kind) {
    return kind == PlanWindowKind::session ? "this 5 hour window" : "this week";
}

} // namespace havlorn
