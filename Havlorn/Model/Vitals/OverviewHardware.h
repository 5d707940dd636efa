// The overview's hardware row: three wide tiles summing up temperatures and
// fans, sound, and Bluetooth, each leading to its tab.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/MainTab.h"
#include "Havlorn/Model/VitalsText.h"
#include "HavlornCore/vitals/AudioReader.h"
#include "HavlornCore/vitals/BluetoothDevice.h"
#include "HavlornCore/vitals/FanReader.h"
#include "HavlornCore/vitals/TemperatureReader.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct HardwareTile {
    std::string symbol;
    ColorRef tint;
    std::string title;
    std::string value;
    std::string caption;
    MainTab tab = MainTab::overview;
    bool operator==(const HardwareTile&) const = default;
};

struct HardwareReadings {
    std::optional<double> cpuTemperature;
    std::vector<Sensor> sensors;
    std::vector<Fan> fans;
    std::vector<AudioDevice> outputs;
    std::vector<AudioClient> clients;
    std::vector<BluetoothDevice> bluetooth;
    TemperatureUnit temperatureUnit = TemperatureUnit::celsius;
};

// Temperatures and fans, sound, Bluetooth, in that order.
std::array<HardwareTile, 3> hardwareTiles(const HardwareReadings& readings);

} // namespace havlorn
