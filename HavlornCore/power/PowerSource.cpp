/*
 * Turns the scanned list of power supplies into a yes or no, an empty list giving no.
 */
#include "HavlornCore/power/PowerSource.h"

#include "HavlornCore/power/PowerSupplyScanner.h"

#include <algorithm>

namespace havlorn {

bool SysfsPowerSource::hasInternalBattery() const {
    auto supplies = PowerSupplyScanner::scan(root_);
    return std::any_of(supplies.begin(), supplies.end(), [](const PowerSupply& s) { return s.isBattery(); });
}

} // namespace havlorn
