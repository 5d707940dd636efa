/*
 * Checks the small figures for the menu bar: the text, the recent series and the ceiling for each
 * metric. Readings are gathered in one StatusReadings, statusFigure picks out what a metric needs,
 * and statusLabel puts the metric's name in front of the resulting text. compactFigureText works
 * on the finished text alone and shortens it for a narrow panel.
 */
#include "Havlorn/Model/StatusFigure.h"

#include <gtest/gtest.h>

using namespace havlorn;
using M = MenuBarMetric;

TEST(StatusFigure, textsSeriesAndCeilingsPerMetric) {
    const std::vector<double> cpu = {10, 20, 49.5};
    std::vector<double> long20;
    // Fills in 0 to 19, so keeping the newest 15 must leave 5 as the first value.
    for (int i = 0; i < 20; ++i)
        long20.push_back(i);
    StatusReadings r;
    r.cpuTotal = 49.5;
    r.memoryUsed = 499;
    r.memoryTotal = 1000;
    // Sizes and rates use decimal units: 1,200,000 reads as 1.2 MB/s and 1,500,000,000 as 1.5 GB.
    r.downRate = 1'200'000;
    r.diskFree = 1'500'000'000;
    r.gpuUtilization = 12.4;
    r.cpuCelsius = 61.5;
    r.batteryPresent = true;
    r.batteryLevel = 80;
    r.ghosts = 3;
    r.sessions = 2;
    r.cpuHistory = cpu;
    r.memoryHistory = long20;

    struct Case {
        M metric;
        std::string text;
        // Upper end of the metric's scale. Memory uses its own total, and metrics with no natural
        // maximum have none.
        std::optional<double> ceiling;
    };
    const std::vector<Case> cases = {
        {M::cpu, "50%", 100},     // 49.5 rounds up
        {M::memory, "49%", 1000}, // 49.9 % is cut
        {M::network, "↓1.2 MB/s", std::nullopt},
        {M::disk, "1.5 GB", std::nullopt},
        {M::gpu, "12%", 100},
        {M::sensors, "62°C", 110},
        {M::battery, "80%", 100},
        {M::leftBehind, "3", std::nullopt},
        {M::agents, "2", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto f = statusFigure(c.metric, r);
        EXPECT_EQ(f.text, c.text) << toString(c.metric);
        EXPECT_EQ(f.ceiling, c.ceiling) << toString(c.metric);
    }
    EXPECT_EQ(statusFigure(M::cpu, r).series, cpu);
    // Only the newest 15 values are kept.
    const auto memory = statusFigure(M::memory, r).series;
    ASSERT_EQ(memory.size(), 15u);
    EXPECT_EQ(memory.front(), 5);
    EXPECT_EQ(statusLabel(M::cpu, statusFigure(M::cpu, r)), "CPU 50%");
}

TEST(StatusFigure, missingReadingsStillGiveAFigure) {
    StatusReadings r;
    r.temperatureUnit = TemperatureUnit::fahrenheit;
    EXPECT_EQ(statusFigure(M::battery, r).text, "AC");
    EXPECT_EQ(statusFigure(M::sensors, r).text, "n/a");
    // No memory total: 0 %, and the ceiling never falls below 1.
    EXPECT_EQ(statusFigure(M::memory, r).text, "0%");
    EXPECT_EQ(statusFigure(M::memory, r).ceiling, 1.0);
    EXPECT_TRUE(statusFigure(M::cpu, r).series.empty());
    // 50 °C is 50 × 9 / 5 + 32 = 122 °F. The reading stays in Celsius and is converted for
    // display.
    r.cpuCelsius = 50;
    EXPECT_EQ(statusFigure(M::sensors, r).text, "122°F");
    EXPECT_EQ(statusLabel(M::leftBehind, statusFigure(M::leftBehind, r)), "Left behind 0");
}

// What a panel-sized icon writes: the figure without what its symbol says.
TEST(StatusFigure, aPanelSizedIconWritesTheShortForm) {
    // The arrow and the space go, and the unit shrinks to its prefix. Bit rates keep their "b", so
    // 9.6 Mbps becomes 9.6Mb and can't be mistaken for megabytes. Texts without such a unit pass
    // through unchanged.
    const struct {
        const char* full;
        const char* shown;
    } cases[] = {
        {"\u21931.2 MB/s", "1.2M"},
        {"\u21930 KB/s", "0K"},
        {"\u21939.6 Mbps", "9.6Mb"},
        {"\u2193999 bps", "999b"},
        {"212 GB", "212G"},
        {"1.5 TB", "1.5T"},
        {"38%", "38%"},
        {"62\u00B0C", "62\u00B0C"},
        {"AC", "AC"},
        {"n/a", "n/a"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compactFigureText(c.full), c.shown) << c.full;
}
