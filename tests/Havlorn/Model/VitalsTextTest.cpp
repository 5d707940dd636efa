/*
 * Each check feeds one plain value to one of four free functions and compares the result; nothing
 * is shared, so the tests can run in any order. The inputs sit at the edges: rounding ties, wrong
 * letter case, absent settings and text that names two devices.
 */
#include "Havlorn/Model/VitalsText.h"

#include <gtest/gtest.h>

using namespace havlorn;

TEST(VitalsText, temperaturesRoundHalfAwayFromZeroInTheStoredUnit) {
    EXPECT_EQ(temperatureText(54.5, TemperatureUnit::celsius), "55°C");
    EXPECT_EQ(temperatureText(54.4, TemperatureUnit::celsius), "54°C");
    // A tie below zero moves down to -1, where rounding half up would stop at zero.
    EXPECT_EQ(temperatureText(-0.5, TemperatureUnit::celsius), "-1°C");
    // 50 °C is 122 °F; 37.5 °C is 99.5 °F, which rounds up.
    EXPECT_EQ(temperatureText(50, TemperatureUnit::fahrenheit), "122°F");
    EXPECT_EQ(temperatureText(37.5, TemperatureUnit::fahrenheit), "100°F");
    EXPECT_EQ(temperatureUnit(std::string("F")), TemperatureUnit::fahrenheit);
    // The letter is matched by case, so "f" ends up in Celsius just as an absent setting does.
    EXPECT_EQ(temperatureUnit(std::string("f")), TemperatureUnit::celsius);
    EXPECT_EQ(temperatureUnit(std::nullopt), TemperatureUnit::celsius);
}

TEST(VitalsText, bitsOnlyForTheExactStoredWord) {
    EXPECT_TRUE(networkInBits(std::string("bits")));
    for (const auto& other : {std::optional<std::string>("Bits"), std::optional<std::string>("bytes"),
                              std::optional<std::string>(" bits"), std::optional<std::string>()})
        EXPECT_FALSE(networkInBits(other)) << other.value_or("(none)");
}

TEST(VitalsText, bluetoothSymbolsByTheFirstFragmentNamed) {
    // Case is ignored and a fragment may sit inside longer text. "keyboard and mouse" holds two
    // known words and must settle on the keyboard. "phone" is only part of "headphones", so it
    // gets the same fallback symbol as an empty kind.
    const std::pair<const char*, const char*> cases[] = {
        {"Headset", "headphones"},
        {"HEADPHONES", "headphones"},
        {"keyboard and mouse", "keyboard"},
        {"mouse", "computermouse"},
        {"Magic Trackpad", "rectangle.and.hand.point.up.left"},
        {"speaker", "hifispeaker"},
        {"audio-card", "hifispeaker"},
        {"", "dot.radiowaves.left.and.right"},
        {"phone", "dot.radiowaves.left.and.right"},
    };
    for (const auto& [kind, symbol] : cases)
        EXPECT_EQ(bluetoothSymbol(kind), symbol) << kind;
}
