// The power state keep-awake decides on, from the power-supply scanner:
// the first battery (by supply name) gives the charge and whether it charges;
// the machine is on battery when no mains or USB supply is online (or, where
// the kernel lists no such supply, when the battery discharges). No battery
// gives PowerState::desktop(). The application reads it at start and at each
// keep-awake recompute.
// Thread-safe: stateless.
#pragma once

#include "HavlornCore/power/PowerSupplyScanner.h"
#include "HavlornLogic/keep-awake/PowerState.h"

#include <vector>

namespace havlorn::PowerStateReader {

PowerState read(const std::filesystem::path& root = PowerSupplyScanner::defaultRoot);
PowerState fromSupplies(const std::vector<PowerSupply>& supplies);

} // namespace havlorn::PowerStateReader
