// The sensors, sound and Bluetooth pages as titled lists of rows: what each
// row shows (symbol, name, a detail, a bar, a figure), built from the
// monitor's readings; the views lay them out.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/vitals/SystemMonitorCore.h"

#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct HardwareRow {
    std::string symbol;
    ColorRef tint;
    std::string label;
    std::string detail;
    std::optional<double> fraction;
    ColorRef barTint;
    std::string value;
    ColorRef valueColor = ColorRole::primary;
    bool operator==(const HardwareRow&) const = default;
};

struct HardwareSection {
    std::string title;
    std::vector<HardwareRow> rows;
    std::string caption;
    bool operator==(const HardwareSection&) const = default;
};

struct HardwarePage {
    std::string heroValue;                                      // sensors only
    std::vector<std::pair<std::string, std::string>> heroStats; // sensors only
    std::vector<HardwareSection> sections;
    std::string empty; // shown when there is nothing to list
    bool operator==(const HardwarePage&) const = default;
};

namespace HardwarePages {
HardwarePage sensors(const SystemMonitorCore& m);
HardwarePage sound(const SystemMonitorCore& m);
HardwarePage bluetooth(const SystemMonitorCore& m);
// An audio client's name: its app by pid, else its desktop ID, else "PID n".
std::string clientName(const AudioClient& client, const monitor::AppOfPID& appOfPID);
} // namespace HardwarePages

} // namespace havlorn
