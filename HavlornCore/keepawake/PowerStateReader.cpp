/*
 * Reduces a scan of the power supplies to the few facts keep-awake needs.
 */
#include "HavlornCore/keepawake/PowerStateReader.h"

namespace havlorn::PowerStateReader {

PowerState fromSupplies(const std::vector<PowerSupply>& supplies) {
    const PowerSupply* battery = PowerSupplyScanner::firstBattery(supplies);
    if (!battery) return PowerState::desktop();
    PowerState state;
    state.batteryPercent = battery->percent;
    // A battery without a status compares unequal to the text, so it counts as not charging, as
    // does one that reports "Full".
    state.charging = battery->status == std::optional<std::string>("Charging");
    state.onBattery = !PowerSupplyScanner::onExternalPower(supplies);
    return state;
}

PowerState read(const std::filesystem::path& root) { return fromSupplies(PowerSupplyScanner::scan(root)); }

} // namespace havlorn::PowerStateReader
