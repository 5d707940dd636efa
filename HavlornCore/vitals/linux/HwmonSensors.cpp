// hwmon and thermal-zone sensors. Temperatures are millidegrees Celsius, fan
// speeds RPM; attribute files are numbered from 1 with gaps.
#include "HavlornCore/keepawake/ThermalReader.h"
#include "HavlornCore/vitals/FanReader.h"
#include "HavlornCore/vitals/TemperatureReader.h"
#include "HavlornCore/vitals/linux/SysfsFiles.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace havlorn {

namespace {

// The numbered attributes <kind>N_input of a chip, in number order.
std::vector<std::string> attributeNumbers(const std::filesystem::path& chip, std::string_view kind) {
    // A name counts only if digits alone stand between the kind and the suffix: "temp12_input"
    // gives "12", while "temp1_max" and "temp_input" are skipped. The number stays text, ready for
    // building the names of sibling files.
    std::vector<std::string> out;
    for (const auto& file : sysfs::entries(chip, kind)) {
        const std::string name = file.filename().string();
        const std::string_view suffix = "_input";
        if (name.size() <= kind.size() + suffix.size() || !name.ends_with(suffix)) continue;
        const std::string number = name.substr(kind.size(), name.size() - kind.size() - suffix.size());
        if (std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); }))
            out.push_back(number);
    }
    return out;
}

// Both ends are excluded, so a sensor that reports exactly 0 is dropped along with negative and
// very high readings.
bool plausible(double c) { return c > 0 && c < 130; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

TemperatureReader::TemperatureReader(std::filesystem::path sysRoot) : sysRoot_(std::move(sysRoot)) {}

// Collects into a map, so the result is sorted by name with one reading for each name. A raw 45500
// from chip "nvme" with label "Composite" becomes "nvme Composite" at 45.5.
std::vector<Sensor> TemperatureReader::read() const {
    std::map<std::string, double> byName;
    std::set<std::string> chips;
    for (const auto& chip : sysfs::entries(sysRoot_ / "class" / "hwmon", "hwmon")) {
        const auto chipName = sysfs::value(chip / "name");
        if (!chipName || chipName->empty()) continue;
        chips.insert(*chipName);
        for (const auto& n : attributeNumbers(chip, "temp")) {
            const auto milli = sysfs::integer(chip / ("temp" + n + "_input"));
            if (!milli) continue;
            const double celsius = static_cast<double>(*milli) / 1000.0;
            if (!plausible(celsius)) continue;
            auto label = sysfs::value(chip / ("temp" + n + "_label"));
            if (!label || label->empty()) label = "temp" + n;
            byName[*chipName + " " + *label] = celsius;
        }
    }
    // A zone whose type is also the name of an hwmon chip is left out, so the same source is not
    // listed twice. This needs the full set of chip names, so the zones come after the chips.
    for (const auto& zone : ThermalReader::zones(sysRoot_ / "class" / "thermal"))
        if (!chips.contains(zone.type) && plausible(zone.celsius)) byName[zone.type] = zone.celsius;
    std::vector<Sensor> out;
    out.reserve(byName.size());
    for (const auto& [name, celsius] : byName)
        out.push_back({name, celsius});
    return out;
}

// Expects names as read() builds them: the first word is the chip, and an exact chip match decides
// before any fragment is tried. So "amdgpu edge" is "SoC", and a name that matches nothing is
// "Other".
std::string TemperatureReader::group(std::string_view name) {
    const std::string all = lower(name);
    const std::string chip = all.substr(0, all.find(' '));
    static const std::map<std::string, std::string, std::less<>> chips = {
        {"coretemp", "CPU"}, {"k10temp", "CPU"},  {"zenpower", "CPU"}, {"x86_pkg_temp", "CPU"},
        {"amdgpu", "SoC"},   {"radeon", "SoC"},   {"nouveau", "SoC"},  {"i915", "SoC"},
        {"nvme", "SSD"},     {"drivetemp", "SSD"}};
    if (auto it = chips.find(chip); it != chips.end()) return it->second;
    if (chip.rfind("bat", 0) == 0) return "Battery";
    static const std::pair<const char*, const char*> fragments[] = {
        {"tdie", "CPU"}, {"pacc", "CPU"}, {"eacc", "CPU"}, {"cpu", "CPU"},         {"gpu", "SoC"},
        {"tdev", "SoC"}, {"nand", "SSD"}, {"ssd", "SSD"},  {"battery", "Battery"}, {"gas gauge", "Battery"}};
    // The first fragment in table order wins, not the first in the name: "GPU near CPU" is "CPU",
    // because "cpu" stands before "gpu".
    for (const auto& [fragment, group] : fragments)
        if (all.find(fragment) != std::string::npos) return group;
    return "Other";
}

FanReader::FanReader(std::filesystem::path sysRoot) : sysRoot_(std::move(sysRoot)) {}

std::vector<Fan> FanReader::fans() const {
    std::vector<Fan> out;
    int index = 0;
    for (const auto& chip : sysfs::entries(sysRoot_ / "class" / "hwmon", "hwmon")) {
        for (const auto& n : attributeNumbers(chip, "fan")) {
            if (index == maxFans) return out;
            // The number is used up before the fan is read, so a fan that fails for a moment
            // leaves a gap and the others keep their ids. Skipped fans count towards maxFans too.
            const int i = index++;
            const auto rpm = sysfs::integer(chip / ("fan" + n + "_input"));
            if (!rpm || *rpm < 0) continue;
            auto figure = [&](const char* suffix) {
                const auto v = sysfs::integer(chip / ("fan" + n + suffix));
                // 0 stands for a limit that is missing, unreadable or not positive.
                return v && *v > 0 ? static_cast<double>(*v) : 0.0;
            };
            out.push_back({i, static_cast<double>(*rpm), figure("_min"), figure("_max")});
        }
    }
    return out;
}

} // namespace havlorn
