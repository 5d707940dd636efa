#include "HavlornLogic/vitals/HistoryPolicy.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <cmath>

namespace havlorn::HistoryPolicy {

std::string title(double hours) {
    if (hours == 1) return "1 Hour";
    if (hours == 168) return "7 Days";
    if (hours == 720) return "30 Days";
    if (hours == 8760) return "1 Year";
    // Only finite whole hours are expected; keep the cast defined for anything else.
    const double whole = std::isfinite(hours) ? std::clamp(std::trunc(hours), -1e15, 1e15) : 0;
    return text::formatInt(static_cast<std::int64_t>(whole)) + " Hours";
}

int keepDays(std::optional<int> chosen) {
    if (chosen && std::find(keepChoices.begin(), keepChoices.end(), *chosen) != keepChoices.end())
        return *chosen;
    return 365;
}

} // namespace havlorn::HistoryPolicy
