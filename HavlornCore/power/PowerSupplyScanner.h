// The machine's power supplies as /sys/class/power_supply lists them: one
// scanner for every reader of batteries and mains (the power source flag of
// the energy label, the keep-awake battery floor, the vitals). A battery is a
// supply of type "Battery" that is present (where the file exists) and whose
// scope is not "Device" (a wireless mouse reports a Battery of scope Device).
// The root folder is a parameter so fixtures can stand in. Nothing is cached:
// each scan reads the files again. Missing or unreadable files are absent.
// Thread-safe: pure functions over the file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct PowerSupply {
    std::string name;                  // folder name, e.g. "BAT0", "AC"
    std::string type;                  // "Battery", "Mains", "USB", ...
    std::optional<std::string> status; // "Charging", "Discharging", "Full", "Not charging", ...
    std::optional<bool> present;
    std::optional<bool> online;       // mains and USB supplies
    std::optional<std::string> scope; // "System", "Device", "Unknown"
    // capacity, else energy_now/energy_full, else charge_now/charge_full,
    // rounded half away from zero.
    std::optional<int> percent;
    // power_now, else current_now × voltage_now, in watts (magnitude).
    std::optional<double> powerWatts;
    // While "Discharging": energy_now ÷ power_now × 60, else charge_now ÷
    // current_now × 60, whole minutes; absent when 0 or not reported.
    std::optional<int> minutesLeft = std::nullopt;

    bool isBattery() const;
    bool operator==(const PowerSupply&) const = default;
};

namespace PowerSupplyScanner {
inline const std::filesystem::path defaultRoot{"/sys/class/power_supply"};
// Every supply, sorted by name; empty when the folder cannot be read.
std::vector<PowerSupply> scan(const std::filesystem::path& root = defaultRoot);

// The machine's battery: the first supply (by name) that isBattery(), or null.
const PowerSupply* firstBattery(const std::vector<PowerSupply>& supplies);

// The one rule for "on mains power", shared by keep-awake and the vitals: a
// Mains or USB supply reports online; where the kernel lists no such supply
// with an online flag, the battery is not "Discharging"; true without either.
bool onExternalPower(const std::vector<PowerSupply>& supplies);
} // namespace PowerSupplyScanner

} // namespace havlorn
