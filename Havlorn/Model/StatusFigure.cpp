/*
 * Turns one set of readings into what a status item shows: text, recent history and an optional
 * ceiling. statusFigure picks the readings that belong to the metric and passes the history
 * through newest, so the result owns its copy and does not depend on the spans in StatusReadings.
 * statusLabel and compactFigureText then work on the finished text alone and read no measurements
 * again.
 */
#include "Havlorn/Model/StatusFigure.h"

#include "Havlorn/Model/ValueTexts.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace {

// Takes the tail of the history, since the spans run oldest first: of 20 values it copies those at
// indexes 5 to 19. A shorter history is copied whole, and an empty one gives an empty series.
std::vector<double> newest(std::span<const double> history) {
    const std::size_t n = std::min(history.size(), StatusFigure::seriesLimit);
    return {history.end() - static_cast<std::ptrdiff_t>(n), history.end()};
}

std::string percent(long long whole) { return std::to_string(whole) + "%"; }

} // namespace

StatusFigure statusFigure(MenuBarMetric metric, const StatusReadings& r) {
    switch (metric) {
    case MenuBarMetric::cpu:
        return {percentText(r.cpuTotal), newest(r.cpuHistory), 100.0};
    case MenuBarMetric::memory: {
        // Cut, not rounded: 49.9 % reads 49 %.
        const long long used =
            r.memoryTotal == 0 ? 0
                               : static_cast<long long>(std::trunc(static_cast<double>(r.memoryUsed) /
                                                                   static_cast<double>(r.memoryTotal) * 100));
        // The text is a percentage, but the ceiling is the memory total itself. The floor of 1
        // keeps the ceiling above zero when no total has been read.
        return {percent(used), newest(r.memoryHistory), std::max(1.0, static_cast<double>(r.memoryTotal))};
    }
    case MenuBarMetric::network:
        return {"↓" + networkRateText(r.downRate, r.networkInBits), newest(r.downHistory), std::nullopt};
    case MenuBarMetric::disk:
        return {ByteCountFormatter::fileString(r.diskFree), newest(r.diskWriteHistory), std::nullopt};
    case MenuBarMetric::gpu:
        return {percentText(r.gpuUtilization), newest(r.gpuHistory), 100.0};
    case MenuBarMetric::sensors:
        return {r.cpuCelsius ? temperatureText(*r.cpuCelsius, r.temperatureUnit) : "n/a",
                newest(r.temperatureHistory), 110.0};
    case MenuBarMetric::battery:
        return {r.batteryPresent ? percent(r.batteryLevel) : "AC", newest(r.batteryHistory), 100.0};
    case MenuBarMetric::leftBehind:
        return {std::to_string(r.ghosts), newest(r.ghostBytesHistory), std::nullopt};
    case MenuBarMetric::agents:
        return {std::to_string(r.sessions), newest(r.sessionsHistory), std::nullopt};
    }
    return {};
}

std::string compactFigureText(std::string text) {
    const auto drop = [&](std::string_view part) {
        // Searches from the start after each erase and ends because the text gets shorter each
        // time, so the part must not be empty.
        for (std::size_t at; (at = text.find(part)) != std::string::npos;)
            text.erase(at, part.size());
    };
    const auto replace = [&](std::string_view from, std::string_view to) {
        // Continues after the inserted text, so a replacement is not scanned again.
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
    };
    drop("\u2193"); // ↓
    drop("\u2191"); // ↑
    drop("/s");
    drop(" ");
    // With spaces and "/s" already gone, the unit follows the number directly: "↓1.2 MB/s" has
    // become "1.2MB" and now turns into "1.2M". A "B" without one of these prefixes stays, so "512
    // B" ends as "512B".
    for (const char* unit : {"K", "M", "G", "T"}) {
        replace(std::string(unit) + "bps", std::string(unit) + "b");
        replace(std::string(unit) + "B", unit);
    }
    replace("bps", "b");
    return text;
}

std::string statusLabel(MenuBarMetric metric, const StatusFigure& figure) {
    std::string label(title(metric));
    label.push_back(' ');
    label.append(figure.text);
    return label;
}

} // namespace havlorn
