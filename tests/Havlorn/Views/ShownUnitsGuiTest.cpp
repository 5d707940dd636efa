// The units every view shows come from the preferences as stored: bits only
// for exactly "bits", Fahrenheit only for exactly "F".
#include "Havlorn/Views/ShownUnits.h"

#include "Havlorn/State/Preferences.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

using namespace havlorn;

TEST(ShownUnits, FollowTheStoredValuesExactly) {
    const test::TempDir dir;
    Preferences prefs(QString::fromStdString((dir / "prefs.ini").string()));
    EXPECT_EQ(shownUnits(prefs), Units{}) << "nothing stored: bytes and Celsius";
    const struct {
        const char* network;
        const char* temperature;
        Units shown;
    } cases[] = {
        {"bits", "F", {true, TemperatureUnit::fahrenheit}},
        {"Bits", "f", {false, TemperatureUnit::celsius}},
        {"bytes", "C", {false, TemperatureUnit::celsius}},
    };
    for (const auto& c : cases) {
        prefs.setString(networkUnitKey, c.network);
        prefs.setString(temperatureUnitKey, c.temperature);
        EXPECT_EQ(shownUnits(prefs), c.shown) << c.network << " " << c.temperature;
    }
}
