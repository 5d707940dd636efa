// Reads /sys/class/power_supply/<name>/{type,status,present,online,scope,
// capacity,energy_*,charge_*,power_now,current_now,voltage_now}. Energy,
// charge and power figures are µWh, µAh, µW, µA and µV; some drivers report
// a negative current while discharging, so power is taken as a magnitude.
#include "HavlornCore/power/PowerSupplyScanner.h"
#include "HavlornCore/vitals/linux/SysfsFiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace havlorn {

namespace {

// The whole value must be one decimal number; a minus sign is accepted. Empty text, leftover
// characters and overflow all count as absent, so callers move on to their next source.
std::optional<long long> readNumber(const std::filesystem::path& file) {
    auto text = sysfs::value(file);
    if (!text || text->empty()) return std::nullopt;
    long long v = 0;
    auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || ptr != text->data() + text->size()) return std::nullopt;
    return v;
}

// Absent stays distinct from false: isBattery and onExternalPower treat a missing flag differently
// from a 0.
std::optional<bool> readFlag(const std::filesystem::path& file) {
    auto v = readNumber(file);
    if (!v) return std::nullopt;
    return *v != 0;
}

// Both figures must share a unit, which then cancels out: 45000000 of 60000000 gives 75. A full
// value of 0 would divide by zero and counts as absent.
std::optional<int> ratioPercent(std::optional<long long> now, std::optional<long long> full) {
    if (!now || !full || *full <= 0 || *now < 0) return std::nullopt;
    return static_cast<int>(std::lround(static_cast<double>(*now) * 100.0 / static_cast<double>(*full)));
}

// Some drivers report the discharge current as a negative number.
std::optional<int> minutesFrom(std::optional<long long> stored, std::optional<long long> rate) {
    if (!stored || !rate || *stored <= 0 || *rate == 0) return std::nullopt;
    // The micro prefixes cancel, leaving hours: 30000000 µWh at -12000000 µW is 2.5 hours, so 150
    // minutes.
    const double minutes = static_cast<double>(*stored) / std::fabs(static_cast<double>(*rate)) * 60.0;
    // Less than a minute is reported as absent, not 0. The upper bound keeps the cast to int in
    // range.
    if (!(minutes >= 1.0) || minutes > 1e7) return std::nullopt;
    return static_cast<int>(minutes);
}

} // namespace

// An empty optional differs from any value, so a supply without a present or scope file still
// passes those two tests.
bool PowerSupply::isBattery() const { return type == "Battery" && present != false && scope != "Device"; }

std::vector<PowerSupply> PowerSupplyScanner::scan(const std::filesystem::path& root) {
    std::vector<PowerSupply> out;
    std::error_code ec;
    // With the error code, a missing or unreadable root gives an empty list instead of an
    // exception.
    std::filesystem::directory_iterator it(root, ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path dir = it->path();
        auto type = sysfs::value(dir / "type");
        // The type is the one required file; without it the folder is left out.
        if (!type) continue;
        PowerSupply s;
        s.name = dir.filename().string();
        s.type = *type;
        s.status = sysfs::value(dir / "status");
        s.present = readFlag(dir / "present");
        s.online = readFlag(dir / "online");
        s.scope = sysfs::value(dir / "scope");
        if (auto capacity = readNumber(dir / "capacity"))
            s.percent = static_cast<int>(*capacity);
        else if (auto p = ratioPercent(readNumber(dir / "energy_now"), readNumber(dir / "energy_full")))
            s.percent = p;
        else
            s.percent = ratioPercent(readNumber(dir / "charge_now"), readNumber(dir / "charge_full"));
        if (auto power = readNumber(dir / "power_now")) {
            s.powerWatts = std::fabs(static_cast<double>(*power)) / 1e6;
        } else {
            auto current = readNumber(dir / "current_now");
            auto voltage = readNumber(dir / "voltage_now");
            // µA times µV is 1e-12 W: 1500000 µA at 12000000 µV gives 18 W.
            if (current && voltage)
                s.powerWatts =
                    std::fabs(static_cast<double>(*current) * static_cast<double>(*voltage)) / 1e12;
        }
        if (s.status == std::optional<std::string>("Discharging")) {
            auto energy = readNumber(dir / "energy_now");
            auto power = readNumber(dir / "power_now");
            // Both figures are replaced together, so that an energy is never divided by a current.
            // A power of 0 also leads to the charge pair.
            if (!energy || !power || *power == 0) {
                energy = readNumber(dir / "charge_now");
                power = readNumber(dir / "current_now");
            }
            s.minutesLeft = minutesFrom(energy, power);
        }
        out.push_back(std::move(s));
    }
    // Directory order is unspecified; firstBattery depends on this sort to pick the same battery
    // each time.
    std::sort(out.begin(), out.end(),
              [](const PowerSupply& a, const PowerSupply& b) { return a.name < b.name; });
    return out;
}

// The pointer refers into the caller's vector and must not outlive it or any change to it.
const PowerSupply* PowerSupplyScanner::firstBattery(const std::vector<PowerSupply>& supplies) {
    for (const auto& supply : supplies)
        if (supply.isBattery()) return &supply;
    return nullptr;
}

bool PowerSupplyScanner::onExternalPower(const std::vector<PowerSupply>& supplies) {
    bool listed = false, online = false;
    for (const auto& supply : supplies) {
        // A peripheral's own supply says nothing about the machine's power.
        if (supply.scope == std::optional<std::string>("Device")) continue;
        // The prefix test also takes in longer USB type names, such as "USB_C".
        const bool external = supply.type == "Mains" || supply.type.rfind("USB", 0) == 0;
        // A supply without an online flag does not count as listed, so it cannot block the battery
        // fallback below.
        if (!external || !supply.online) continue;
        listed = true;
        // One online supply is enough: AC at 0 with USB at 1 gives true.
        online = online || *supply.online;
    }
    if (listed) return online;
    const PowerSupply* battery = firstBattery(supplies);
    // A battery with no status file counts as not discharging, so the answer is true.
    return !battery || battery->status != std::optional<std::string>("Discharging");
}

} // namespace havlorn
