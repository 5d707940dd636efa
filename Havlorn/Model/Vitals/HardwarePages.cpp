#include "Havlorn/Model/Vitals/HardwarePages.h"

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/Model/Vitals/VitalsPages.h"
#include "Havlorn/Model/VitalsText.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace havlorn::HardwarePages {

namespace {
ColorRef chart(ChartTheme::Role role) { return ColorRef(ChartTheme::color(role)); }
} // namespace

HardwarePage sensors(const SystemMonitorCore& m) {
    HardwarePage page;
    const auto cpu = m.cpuTemperature();
    page.heroValue = cpu ? temperatureText(*cpu) : "n/a";
    page.heroStats = {{"Sensors", std::to_string(m.sensors().size())},
                      {"Fans", m.fans().empty() ? "None found" : std::to_string(m.fans().size())}};
    if (!m.fans().empty()) {
        HardwareSection fans{"Fans", {}, VitalsNotes::fans};
        for (const auto& f : m.fans()) {
            const double fraction =
                f.min < f.max ? std::clamp((f.rpm - f.min) / (f.max - f.min), 0.0, 1.0) : 0.0;
            fans.rows.push_back({"fanblades", chart(ChartTheme::Role::cpu),
                                 "Fan " + std::to_string(f.index + 1), "", fraction,
                                 chart(ChartTheme::Role::cpu),
                                 std::to_string((long long)std::trunc(f.rpm)) + " rpm"});
        }
        page.sections.push_back(std::move(fans));
    }
    // Groups in code-point order of their names; sensors keep the monitor's order.
    std::map<std::string, HardwareSection> groups;
    for (const auto& s : m.sensors()) {
        const std::string group = TemperatureReader::group(s.name);
        auto& section = groups[group];
        section.title = group;
        section.rows.push_back({"", ColorRole::primary, s.name, "", s.celsius / 110,
                                s.celsius > 90 ? ColorRef(ColorRole::warn) : chart(ChartTheme::Role::heat),
                                temperatureText(s.celsius)});
    }
    for (auto& [name, section] : groups)
        page.sections.push_back(std::move(section));
    if (m.sensors().empty()) page.empty = "No temperature sensors answered on this computer.";
    return page;
}

std::string clientName(const AudioClient& client, const monitor::AppOfPID& appOfPID) {
    if (const auto it = appOfPID.find(client.pid); it != appOfPID.end()) return it->second;
    if (client.bundleID) return *client.bundleID;
    return "PID " + std::to_string(client.pid);
}

HardwarePage sound(const SystemMonitorCore& m) {
    HardwarePage page;
    HardwareSection outputs{"Output devices", {}, ""};
    for (const auto& d : m.audioOutputs()) {
        const std::string value = d.muted ? "Muted" : d.volume ? percentText(double(*d.volume) * 100) : "";
        outputs.rows.push_back(
            {"hifispeaker", d.isDefault ? ColorRef(ColorRole::accent) : ColorRef(ColorRole::secondary),
             d.name, d.isDefault ? "Default" : "",
             d.volume ? std::optional<double>(double(*d.volume)) : std::nullopt, chart(ChartTheme::Role::cpu),
             value, d.muted ? ColorRef(ColorRole::warn) : ColorRef(ColorRole::primary)});
    }
    page.sections.push_back(std::move(outputs));
    HardwareSection apps{"Apps with audio open", {}, ""};
    for (const auto& c : m.audioClients()) {
        std::string what = c.playing && c.recording ? "Playing · Recording"
                           : c.recording            ? "Recording"
                           : c.playing              ? "Playing"
                                                    : "Idle";
        apps.rows.push_back({c.recording ? "mic" : "speaker.wave.2",
                             c.recording ? ColorRef(ColorRole::warn) : chart(ChartTheme::Role::cpu),
                             clientName(c, m.appOfPID()), "", std::nullopt, ColorRole::primary, what});
    }
    if (apps.rows.empty()) apps.caption = "No app has audio open.";
    page.sections.push_back(std::move(apps));
    return page;
}

HardwarePage bluetooth(const SystemMonitorCore& m) {
    HardwarePage page;
    HardwareSection paired{"Paired devices", {}, ""};
    for (const auto& d : m.bluetooth()) {
        HardwareRow row{std::string(bluetoothSymbol(d.kind)),
                        d.connected ? chart(ChartTheme::Role::cpu) : ColorRef(ColorRole::secondary),
                        d.name,
                        d.connected ? "Connected" : "Not connected",
                        std::nullopt,
                        ColorRole::primary,
                        ""};
        for (const auto& [label, percent] : d.battery) {
            row.value += (row.value.empty() ? "" : "  ") + std::to_string(percent) + "%";
            row.valueColor = percent <= 20 ? ColorRef(ColorRole::warn) : ColorRef(ColorRole::good);
        }
        paired.rows.push_back(std::move(row));
    }
    if (paired.rows.empty()) page.empty = "No paired devices answered.";
    page.sections.push_back(std::move(paired));
    return page;
}

} // namespace havlorn::HardwarePages
