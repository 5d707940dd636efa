#include "HavlornCore/control/KillOptions.h"

#include <algorithm>
#include <cmath>

namespace havlorn {

KillOptions::KillOptions(double grace, bool immediate, bool session)
    : immediateSIGKILL(immediate), sessionQuit(session) {
    // NaN would slip through both comparisons; treat it as "too short".
    if (std::isnan(grace)) grace = gracePeriodRange.lowerBound;
    gracePeriod = std::min(gracePeriodRange.upperBound, std::max(gracePeriodRange.lowerBound, grace));
}

} // namespace havlorn
