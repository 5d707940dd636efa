/*
 * Turns one set of hardware readings into three display tiles, each holding finished text and the
 * tab it opens. The readings are only read, so the result depends on nothing but the argument.
 * Missing figures fall back to placeholder text, so the array is full even for empty readings.
 */
#include "Havlorn/Model/Vitals/OverviewHardware.h"

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/Vitals/HardwarePages.h"
#include "Havlorn/Model/VitalsText.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace {

// The clamp keeps the value inside the 64-bit range, because casting a larger double is undefined.
// The cast then drops the fraction, so 1999.9 reads "1999".
std::string truncated(double value) {
    if (!std::isfinite(value)) return "0";
    return std::to_string(std::int64_t(std::clamp(value, -9e18, 9e18)));
}

} // namespace

std::array<HardwareTile, 3> hardwareTiles(const HardwareReadings& r) {
    std::string fans;
    for (const auto& fan : r.fans) {
        if (!fans.empty()) fans += ", ";
        fans += truncated(fan.rpm) + " rpm";
    }
    HardwareTile heat{"thermometer.medium",
                      ChartTheme::color(ChartTheme::Role::heat),
                      "Temperature & Fans",
                      r.cpuTemperature ? temperatureText(*r.cpuTemperature, r.temperatureUnit) : "n/a",
                      r.fans.empty() ? text::counted(std::int64_t(r.sensors.size()), "sensor") : fans,
                      MainTab::sensors};

    const auto output =
        std::find_if(r.outputs.begin(), r.outputs.end(), [](const auto& o) { return o.isDefault; });
    std::string volume = "n/a";
    // A muted output shows "Muted" only if it also reports a volume; otherwise "n/a" stays.
    if (output != r.outputs.end() && output->volume)
        volume = output->muted ? "Muted" : HardwarePages::volumeText(*output->volume);
    const auto playing =
        std::count_if(r.clients.begin(), r.clients.end(), [](const auto& c) { return c.playing; });
    HardwareTile sound{
        "speaker.wave.2",
        ColorRole::accent,
        "Volume Mixer",
        volume,
        (output != r.outputs.end() ? text::terminalSafe(output->name) : std::string("No output")) +
            " \u00B7 " + std::to_string(playing) + " playing",
        MainTab::sound};

    std::size_t connected = 0;
    std::string battery;
    for (const auto& device : r.bluetooth) {
        if (!device.connected) continue;
        ++connected;
        // The first connected device that reports a battery supplies the caption, and later ones
        // only add to the count.
        if (battery.empty() && !device.battery.empty())
            battery =
                text::terminalSafe(device.name) + " " + std::to_string(device.battery.front().second) + "%";
    }
    HardwareTile bluetooth{
        "dot.radiowaves.left.and.right", ChartTheme::color(ChartTheme::Role::cpu), "Bluetooth",
        std::to_string(connected),       battery.empty() ? "connected" : battery,  MainTab::bluetooth};
    return {heat, sound, bluetooth};
}

} // namespace havlorn
