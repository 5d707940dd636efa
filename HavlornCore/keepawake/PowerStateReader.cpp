#include "HavlornCore/keepawake/PowerStateReader.h"

namespace havlorn::PowerStateReader {

PowerState fromSupplies(const std::vector<PowerSupply>& supplies) {
    const PowerSupply* battery = nullptr;
    bool externalOnline = false, externalListed = false;
    for (const auto& supply : supplies) {
        if (supply.isBattery()) {
            if (!battery) battery = &supply;
            continue;
        }
        // A peripheral's own supply says nothing about the machine's power.
        if (supply.type == "Battery" || supply.scope == std::optional<std::string>("Device")) continue;
        if (supply.online) {
            externalListed = true;
            externalOnline = externalOnline || *supply.online;
        }
    }
    if (!battery) return PowerState::desktop();
    PowerState state;
    state.batteryPercent = battery->percent;
    state.charging = battery->status == std::optional<std::string>("Charging");
    state.onBattery =
        externalListed ? !externalOnline : battery->status == std::optional<std::string>("Discharging");
    return state;
}

PowerState read(const std::filesystem::path& root) { return fromSupplies(PowerSupplyScanner::scan(root)); }

} // namespace havlorn::PowerStateReader
