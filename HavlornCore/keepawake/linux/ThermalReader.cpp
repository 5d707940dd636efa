/*
 * Reads the temperatures of the thermal zones under a sysfs folder. read() rates each zone against
 * its own trip points and keeps the worst level, while zones() lists types and temperatures in
 * zone order. Both pass over zones without a readable temperature, and a folder that can't be
 * opened gives an empty result.
 */
#include "HavlornCore/keepawake/ThermalReader.h"
#include "HavlornCore/vitals/linux/SysfsFiles.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

namespace havlorn::ThermalReader {

namespace {

std::optional<long long> millidegrees(const std::filesystem::path& file) {
    const std::string text = sysfs::value(file).value_or("");
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, as from an unreadable file, fails here; characters after the digits are ignored.
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// A zone with a temperature but no usable trip point is nominal, not unknown.
std::optional<ThermalLevel> zoneLevel(const std::filesystem::path& zone) {
    const auto temp = millidegrees(zone / "temp");
    if (!temp) return std::nullopt;
    ThermalLevel level = ThermalLevel::nominal;
    for (int i = 0; i < 64; ++i) {
        const std::string prefix = "trip_point_" + std::to_string(i) + "_";
        const std::string type = sysfs::value(zone / (prefix + "type")).value_or("");
        // The first index without a type ends the search, so trips must be numbered from 0 without
        // gaps.
        if (type.empty()) break;
        const auto trip = millidegrees(zone / (prefix + "temp"));
        // A trip with no positive temperature is skipped; otherwise a 0 would count as reached at
        // ordinary temperatures.
        if (!trip || *trip <= 0) continue;
        ThermalLevel reached = ThermalLevel::nominal;
        if (type == "critical" || type == "hot") {
            if (*temp >= *trip) reached = ThermalLevel::critical;
        } else if (type == "passive") {
            // With a passive trip at 95000, 95000 and up is serious, 85000 to 94999 is fair, and
            // less is nominal.
            if (*temp >= *trip)
                reached = ThermalLevel::serious;
            else if (*temp >= *trip - 10000)
                reached = ThermalLevel::fair;
        }
        if (reached > level) level = reached;
    }
    return level;
}

} // namespace

std::optional<ThermalLevel> read(const std::filesystem::path& root) {
    std::optional<ThermalLevel> level;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("thermal_zone", 0) != 0) continue;
        const auto zone = zoneLevel(it->path());
        if (zone && (!level || *zone > *level)) level = zone;
    }
    return level;
}

std::vector<Zone> zones(const std::filesystem::path& root) {
    std::vector<std::pair<long, std::filesystem::path>> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("thermal_zone", 0) != 0) continue;
        long number = 0;
        // 12 is the length of "thermal_zone"; without digits after it the number stays 0.
        std::from_chars(name.data() + 12, name.data() + name.size(), number);
        found.emplace_back(number, it->path());
    }
    // Sorting by number puts thermal_zone2 before thermal_zone10, which text order would swap.
    std::sort(found.begin(), found.end());
    std::vector<Zone> out;
    for (const auto& [number, zone] : found) {
        const auto temp = millidegrees(zone / "temp");
        const std::string type = sysfs::value(zone / "type").value_or("");
        if (!temp || type.empty()) continue;
        out.push_back({type, static_cast<double>(*temp) / 1000.0});
    }
    return out;
}

} // namespace havlorn::ThermalReader
