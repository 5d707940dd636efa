// The sensors, sound and Bluetooth pages as titled lists of rows: what each
// row shows (symbol or app icon, name, a status line, pills, a bar, a
// figure, battery levels), built from the monitor's readings; the views lay
// them out. The sound page is read only and lists only clients that play or
// record; each battery of a Bluetooth device has its own label and colour.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/VitalsText.h"
#include "HavlornCore/vitals/SystemMonitorCore.h"

#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct HardwarePill {
    std::string text;
    ColorRef tint;
    bool operator==(const HardwarePill&) const = default;
};

// One battery of a device: its symbol and colour by level, and its text.
struct BatteryFigure {
    std::string symbol; // "battery.75percent", or "battery.25percent" at 20 % and below
    ColorRef tint;
    std::string text; // "80%", or "Left 15%" when the device has several
    bool operator==(const BatteryFigure&) const = default;
};

struct HardwareRow {
    std::string symbol; // none: no symbol
    ColorRef tint;
    std::string icon;      // an app's icon name, in place of a symbol
    bool iconSlot = false; // the row keeps the icon's place, with or without one
    std::string label;
    enum class Weight { regular, medium, semibold };
    Weight weight = Weight::regular; // the label's
    std::string detail;              // a second line under the label
    std::vector<HardwarePill> pills;
    bool pillsAtEnd = false; // after the free space, at the row's trailing edge; else beside the label
    std::optional<double> fraction;
    ColorRef barTint;
    int barWidth = 200;
    std::string value;
    ColorRef valueColor = ColorRole::primary;
    int valueWidth = 70;
    std::vector<BatteryFigure> batteries;
    bool operator==(const HardwareRow&) const = default;
};

struct HardwareSection {
    std::string title;
    std::vector<HardwareRow> rows;
    std::string empty; // the card's sentence while it has no row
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
HardwarePage sensors(const SystemMonitorCore& m, TemperatureUnit unit);
HardwarePage sound(const SystemMonitorCore& m);
HardwarePage bluetooth(const SystemMonitorCore& m);
// An audio client's name: its app by pid, else its desktop ID, else "PID n".
std::string clientName(const AudioClient& client, const monitor::AppOfPID& appOfPID);
// A volume as the figure shows it: × 100 in single precision, cut toward
// zero ("99%" for 0.999); NaN reads 0 and a volume past the 64-bit range
// stops at its end.
std::string volumeText(float volume);
// A device's battery figures, in its list order.
std::vector<BatteryFigure> batteryFigures(const BluetoothDevice& device);
} // namespace HardwarePages

} // namespace havlorn
