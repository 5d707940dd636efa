// What one status item shows at one moment: its figure text, the newest 15
// values of its history (all its bar chart draws) and the value that fills
// the chart, if fixed. StatusReadings is what the figures are made from,
// gathered by the shell from the monitor and the application state.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/MenuBarItemConfig.h"
#include "Havlorn/Model/VitalsText.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace havlorn {

struct StatusReadings {
    double cpuTotal = 0; // percent
    std::uint64_t memoryUsed = 0;
    std::uint64_t memoryTotal = 0;
    double downRate = 0; // bytes per second
    std::uint64_t diskFree = 0;
    double gpuUtilization = 0; // percent
    std::optional<double> cpuCelsius;
    bool batteryPresent = false;
    int batteryLevel = 0;
    std::size_t ghosts = 0;
    std::size_t sessions = 0;
    TemperatureUnit temperatureUnit = TemperatureUnit::celsius;
    bool networkInBits = false;
    // Histories, oldest first.
    std::span<const double> cpuHistory;
    std::span<const double> memoryHistory;
    std::span<const double> downHistory;
    std::span<const double> diskWriteHistory;
    std::span<const double> gpuHistory;
    std::span<const double> temperatureHistory;
    std::span<const double> batteryHistory;
    std::span<const double> ghostBytesHistory;
    std::span<const double> sessionsHistory;
};

struct StatusFigure {
    static constexpr std::size_t seriesLimit = 15;

    std::string text;
    std::vector<double> series; // the newest seriesLimit values, oldest first
    std::optional<double> ceiling;
    bool operator==(const StatusFigure&) const = default;
};

StatusFigure statusFigure(MenuBarMetric metric, const StatusReadings& readings);
// "CPU 12%": the metric's title, a space and the figure (tooltip and accessibility).
std::string statusLabel(MenuBarMetric metric, const StatusFigure& figure);
// The figure as a panel-sized icon has room for it, its symbol saying the
// rest: no spaces, no direction arrow, no "/s", a byte unit cut to its
// letter and a bit rate's to its letter and "b" ("↓1.2 MB/s" is "1.2M",
// "9.6 Mbps" is "9.6Mb", "212 GB" is "212G"; "38%" and "62°C" stay).
std::string compactFigureText(std::string text);

} // namespace havlorn
