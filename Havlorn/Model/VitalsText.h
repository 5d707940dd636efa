// Short texts of the vitals views: temperatures in the user's unit and how
// long ago something happened.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/foundation/Time.h"

#include <string>
#include <string_view>

namespace havlorn {

enum class TemperatureUnit { celsius, fahrenheit };

inline constexpr std::string_view temperatureUnitKey = "units.temperature";

// "F" is Fahrenheit; anything else, or nothing, Celsius.
TemperatureUnit temperatureUnit(const std::optional<std::string>& stored);
// Rounded half away from zero: "54°C", "129°F".
std::string temperatureText(double celsius, TemperatureUnit unit);

// Power with one decimal: "14.7 W".
std::string powerText(double watts);

inline constexpr std::string_view networkUnitKey = "units.network";
// Rates in bits when the stored network unit is exactly "bits".
bool networkInBits(const std::optional<std::string>& stored);

// The units the user picked, read by the views from their preferences and
// handed to the view models as a value.
struct Units {
    bool networkInBits = false;
    TemperatureUnit temperature = TemperatureUnit::celsius;
    bool operator==(const Units&) const = default;
};

// The symbol of a Bluetooth device kind: the first of headphone, headset,
// keyboard, mouse, trackpad and speaker it names (any case); BlueZ's
// "audio-card" is a speaker; a generic one for anything else.
std::string_view bluetoothSymbol(std::string_view kind);

} // namespace havlorn
