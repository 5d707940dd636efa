/*
 * Reads the connector folders for connected displays and combines the result with the power state
 * into a lid-closed verdict.
 */
#include "HavlornCore/keepawake/DisplayReader.h"
#include "HavlornCore/vitals/linux/SysfsFiles.h"

#include <regex>
#include <string>
#include <system_error>

namespace havlorn::DisplayReader {

Displays displays(const std::filesystem::path& root) {
    Displays out;
    std::error_code ec;
    // The middle group is greedy, so a type may itself hold a dash: "card1-HDMI-A-1" gives
    // "HDMI-A", while a plain "card1" does not match.
    static const std::regex connectorName(R"(card[0-9]+-(.+)-[0-9]+)");
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::smatch m;
        const std::string name = it->path().filename().string();
        if (!std::regex_match(name, m, connectorName)) continue;
        const std::string type = m[1].str();
        if (type == "Writeback") continue;
        // A status that cannot be read becomes empty text and so counts as not connected.
        if (sysfs::value(it->path() / "status").value_or("") != "connected") continue;
        if (type == "eDP" || type == "LVDS" || type == "DSI") {
            out.builtIn = true;
        } else if (sysfs::value(it->path() / "enabled").value_or("") == "enabled") {
            out.external = true;
        }
    }
    return out;
}

LidClosedSupport lidSupport(const PowerState& power, const Displays& displays) {
    // A battery alone is enough to assume a lid, even when no built-in panel is listed.
    const bool hasLid = power.batteryPercent.has_value() || displays.builtIn;
    return lidClosedSupport::check(hasLid, !power.onBattery, displays.external);
}

LidClosedSupport lidSupport(const PowerState& power, const std::filesystem::path& root) {
    return lidSupport(power, displays(root));
}

} // namespace havlorn::DisplayReader
