/*
 * Turns stored preferences and raw readings into units, short texts and symbol names. An unset or
 * unknown preference falls back to Celsius and to rates in bytes.
 */
#include "Havlorn/Model/VitalsText.h"

#include "HavlornLogic/foundation/Text.h"

#include <cmath>

namespace havlorn {

TemperatureUnit temperatureUnit(const std::optional<std::string>& stored) {
    return stored && *stored == "F" ? TemperatureUnit::fahrenheit : TemperatureUnit::celsius;
}

// Converts before rounding: 20.4 °C is 68.72 °F and shows as 69, where rounding first would give
// 68.
std::string temperatureText(double celsius, TemperatureUnit unit) {
    const bool f = unit == TemperatureUnit::fahrenheit;
    // std::round rounds halves away from zero.
    const double shown = std::round(f ? celsius * 9 / 5 + 32 : celsius);
    // The integer cast drops the decimals and also the sign of a negative zero, so -0.4 °C reads
    // "0°C".
    std::string text = std::to_string(static_cast<long long>(shown));
    text.append(f ? "°F" : "°C");
    return text;
}

std::string powerText(double watts) { return text::formatFixed(watts, 1) + " W"; }

bool networkInBits(const std::optional<std::string>& stored) { return stored && *stored == "bits"; }

std::string_view bluetoothSymbol(std::string_view kind) {
    // BlueZ names speakers by their sound card.
    const std::string lower = text::lowercased(kind);
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"headphone", "headphones"},
        {"headset", "headphones"},
        {"keyboard", "keyboard"},
        {"mouse", "computermouse"},
        {"trackpad", "rectangle.and.hand.point.up.left"},
        {"speaker", "hifispeaker"},
        {"audio-card", "hifispeaker"},
    };
    // The table's order decides when a kind holds several fragments. They are lower case, so the
    // kind is lowered before the search.
    for (const auto& [fragment, symbol] : table)
        if (lower.find(fragment) != std::string::npos) return symbol;
    return "dot.radiowaves.left.and.right";
}

} // namespace havlorn
