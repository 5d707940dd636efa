/*
 * Builds the sensors, sound and Bluetooth pages as plain data from the readings the monitor
 * already holds. Each page function walks the monitor's lists, turns every item it keeps into a
 * HardwareRow, and collects the rows in sections, whose own sentence stands in when they have
 * none. Names from sensors, devices and audio clients pass through terminalSafe before they become
 * labels. clientName, volumeText and batteryFigures supply the texts and figures that need a rule
 * of their own.
 */
#include "Havlorn/Model/Vitals/HardwarePages.h"

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/Model/Vitals/VitalsPages.h"
#include "Havlorn/Model/VitalsText.h"
#include "HavlornCore/vitals/VitalsNumbers.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace havlorn::HardwarePages {

namespace {
ColorRef chart(ChartTheme::Role role) { return ColorRef(ChartTheme::color(role)); }
} // namespace

HardwarePage sensors(const SystemMonitorCore& m, TemperatureUnit unit) {
    HardwarePage page;
    const auto cpu = m.cpuTemperature();
    page.heroValue = cpu ? temperatureText(*cpu, unit) : "n/a";
    page.heroStats = {{"Sensors", std::to_string(m.sensors().size())},
                      {"Fans", m.fans().empty() ? "None found" : std::to_string(m.fans().size())}};
    // Without fans the section is left out altogether, and only the hero figure says that none
    // were found.
    if (!m.fans().empty()) {
        HardwareSection fans{"Fans", {}, "", VitalsNotes::fans};
        for (const auto& f : m.fans()) {
            HardwareRow row;
            row.symbol = "fanblades";
            row.tint = chart(ChartTheme::Role::cpu);
            row.label = "Fan " + std::to_string(f.index + 1);
            // The bar shows where the speed lies between the fan's limits: 1200 rpm with limits
            // 600 and 3000 gives 0.25. Equal or reversed limits give an empty bar instead of a
            // division by zero, and speeds outside them are held at the ends.
            row.fraction = f.min < f.max ? std::clamp((f.rpm - f.min) / (f.max - f.min), 0.0, 1.0) : 0.0;
            row.barTint = chart(ChartTheme::Role::cpu);
            row.value = std::to_string((long long)std::trunc(f.rpm)) + " rpm";
            row.valueWidth = 90;
            fans.rows.push_back(std::move(row));
        }
        page.sections.push_back(std::move(fans));
    }
    // Groups in code-point order of their names; sensors keep the monitor's order.
    std::map<std::string, HardwareSection> groups;
    for (const auto& s : m.sensors()) {
        const std::string group = TemperatureReader::group(s.name);
        // The first sensor of a group creates its section here; later ones add to it.
        auto& section = groups[group];
        section.title = group;
        HardwareRow row;
        row.label = text::terminalSafe(s.name);
        // The bar and its colour go by degrees Celsius whatever unit the text uses: 55 °C fills
        // half, and the warning colour starts above 90, not at it.
        row.fraction = s.celsius / 110;
        row.barTint = s.celsius > 90 ? ColorRef(ColorRole::warn) : chart(ChartTheme::Role::heat);
        row.value = temperatureText(s.celsius, unit);
        row.valueWidth = 60;
        section.rows.push_back(std::move(row));
    }
    // The sections are moved out, so the map holds only emptied ones after this loop.
    for (auto& [name, section] : groups)
        page.sections.push_back(std::move(section));
    if (m.sensors().empty()) page.empty = "No temperature sensors answered on this computer.";
    return page;
}

// Returns the name as it was found; a caller that shows it must clean it, as sound does with
// terminalSafe.
std::string clientName(const AudioClient& client, const monitor::AppOfPID& appOfPID) {
    if (const auto it = appOfPID.find(client.pid); it != appOfPID.end()) return it->second;
    if (client.bundleID) return *client.bundleID;
    return "PID " + std::to_string(client.pid);
}

// The multiplication has to happen before the widening to double. The float nearest 0.29 lies
// slightly below it, and the float product rounds to exactly 29, while a product taken in double
// would stay just under and be cut to 28.
std::string volumeText(float volume) {
    // Single precision, as read: 0.29 is 29 %, not 28.
    return std::to_string(vitals::wholeInt64(double(volume * 100.0f))) + "%";
}

std::vector<BatteryFigure> batteryFigures(const BluetoothDevice& device) {
    std::vector<BatteryFigure> out;
    // A lone battery needs no label to tell it from others, so its label is dropped.
    const bool labelled = device.battery.size() >= 2;
    for (const auto& [label, percent] : device.battery) {
        // The limit is inclusive: 20 % is low and 21 % is not. Symbol and colour both follow this
        // one test, so they can't disagree.
        const bool low = percent <= 20;
        out.push_back({low ? "battery.25percent" : "battery.75percent",
                       low ? ColorRef(ColorRole::warn) : ColorRef(ColorRole::good),
                       (labelled ? label + " " : std::string()) + std::to_string(percent) + "%"});
    }
    return out;
}

HardwarePage sound(const SystemMonitorCore& m) {
    HardwarePage page;
    // Despite its name this holds the accent role, which marks the output in use.
    const ColorRef violet(ColorRole::accent);
    HardwareSection outputs{"Output devices", {}, "No output device answered.", ""};
    for (const auto& d : m.audioOutputs()) {
        HardwareRow row;
        row.symbol = d.isDefault ? "speaker.wave.2.fill" : "speaker";
        row.tint = d.isDefault ? violet : ColorRef(ColorRole::secondary);
        row.label = text::terminalSafe(d.name); // a device names itself
        row.weight = d.isDefault ? HardwareRow::Weight::semibold : HardwareRow::Weight::regular;
        if (d.isDefault) row.pills.push_back({"In use", violet});
        // A device that reports no volume keeps fraction unset, which differs from a volume of 0,
        // and says so in words instead.
        if (d.volume) {
            // The bar keeps the volume while muted.
            row.fraction = double(*d.volume);
            row.barTint = violet;
            row.barWidth = 180;
            row.value = d.muted ? "Muted" : volumeText(*d.volume);
            row.valueWidth = 50;
        } else {
            row.value = "No volume control";
            row.valueColor = ColorRole::secondary;
            row.valueWidth = 0;
        }
        outputs.rows.push_back(std::move(row));
    }
    page.sections.push_back(std::move(outputs));

    HardwareSection apps{"Apps with audio open",
                         {},
                         "Nothing is playing or recording.",
                         "Per-app volume needs an audio driver, so Havlorn shows this read only."};
    for (const auto& c : m.audioClients()) {
        // A client can hold audio open while doing neither, and such a client gets no row.
        if (!c.playing && !c.recording) continue;
        HardwareRow row;
        row.label = text::terminalSafe(clientName(c, m.appOfPID()));
        // Set even when the search below finds no icon, so that labels with and without one line
        // up.
        row.iconSlot = true;
        // The icon of the running app the process belongs to, looked up afresh.
        if (const auto it = m.appOfPID().find(c.pid); it != m.appOfPID().end())
            for (const auto& app : m.usage().apps)
                if (app.name == it->second && app.bundleID) {
                    row.icon = app.icon;
                    break;
                }
        if (c.playing) row.pills.push_back({"Playing", chart(ChartTheme::Role::network)});
        // Not an alternative to the pill above: a client that plays and records at once carries
        // both, Playing first.
        if (c.recording) row.pills.push_back({"Recording", ColorRef(ColorRole::warn)});
        row.pillsAtEnd = true;
        row.valueWidth = 0;
        apps.rows.push_back(std::move(row));
    }
    page.sections.push_back(std::move(apps));
    return page;
}

HardwarePage bluetooth(const SystemMonitorCore& m) {
    HardwarePage page;
    // Without BlueZ no read will ever find a device: say so rather than look for ever.
    HardwareSection paired{"Paired devices",
                           {},
                           m.bluetoothMissing() ? "No Bluetooth service (BlueZ) is running on this computer."
                                                : "Looking for paired devices…",
                           ""};
    // Paired devices that are not connected are listed too, told apart by tint and detail line.
    for (const auto& d : m.bluetooth()) {
        HardwareRow row;
        row.symbol = std::string(bluetoothSymbol(d.kind));
        row.tint = d.connected ? chart(ChartTheme::Role::cpu) : ColorRef(ColorRole::secondary);
        row.label = text::terminalSafe(d.name); // what the device broadcasts
        row.weight = HardwareRow::Weight::medium;
        row.detail = d.connected ? "Connected" : "Not connected";
        row.valueWidth = 0;
        row.batteries = batteryFigures(d);
        paired.rows.push_back(std::move(row));
    }
    page.sections.push_back(std::move(paired));
    return page;
}

} // namespace havlorn::HardwarePages
