// What each vitals page of the main window shows, from the system monitor's
// published readings: the hero card with its chart, the side card, the tile
// row (ending with the leading app of the page's measure), the per-app
// table's columns and a closing note. The views only lay these out.
// Thread-safe: pure functions of their arguments.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/Vitals/AppTableRows.h"
#include "Havlorn/Model/Vitals/TimeSeries.h"
#include "Havlorn/Model/VitalsText.h"
#include "HavlornCore/vitals/SystemMonitorCore.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct VitalsHero {
    std::string symbol;
    ColorRef tint;
    std::string title;
    std::string value;
    std::string unit;
    std::string subtitle;
    std::vector<TimeSeries> series;
    std::optional<double> yMax;
    std::string format; // the axis's format of one double (text::formatPrinted), e.g. "%.0f%%"
    bool legend = false;
    bool operator==(const VitalsHero&) const = default;
};

struct VitalsTile {
    std::string symbol;
    ColorRef tint;
    std::string title;
    std::string value;
    std::string unit;
    std::string caption;
    std::optional<double> fraction;
    std::optional<ColorRef> valueColor;
    std::string icon;                  // the leading app's icon name
    std::optional<std::string> filter; // a leading-app tile: the app a tap filters by
    bool leading = false;              // the leading-app tile (always tappable)
    bool operator==(const VitalsTile&) const = default;
};

struct VitalsMini {
    std::string symbol;
    ColorRef tint;
    std::string title;
    std::vector<std::pair<std::string, std::string>> figures;
    std::vector<TimeSeries> series;
    std::optional<double> yMax;
    std::string format;
    bool operator==(const VitalsMini&) const = default;
};

struct LegendPart {
    std::string label;
    ColorRef color;
    double value = 0;
    std::string text;
    bool operator==(const LegendPart&) const = default;
};

struct CoreBars {
    std::vector<double> percents;
    std::vector<std::string> labels; // "E", "P"; empty when neither kind is known
    std::string line;                // "4 efficiency · 8 performance" or "16 cores"
    bool operator==(const CoreBars&) const = default;
};

struct Volume {
    std::string name;
    std::uint64_t total = 0;
    std::uint64_t free = 0; // available to the user
    std::uint64_t used = 0; // blocks less free blocks, as df counts
    bool operator==(const Volume&) const = default;
};

struct VitalsPage {
    VitalsHero hero;
    std::string sideTitle; // empty: no side card
    CoreBars cores;
    std::vector<LegendPart> byType;
    std::vector<Volume> volumes;
    std::vector<VitalsMini> minis;
    std::vector<VitalsTile> tiles;
    AppColumn primary = AppColumn::cpu;
    std::vector<AppColumn> others;
    ColorRef tint;
    std::string note;
    bool operator==(const VitalsPage&) const = default;
};

// What the pages read beside the monitor's fields.
struct VitalsExtras {
    std::string cpuBrand;
    int efficiencyCores = 0;
    int performanceCores = 0;
    double weekBytes = 0;        // network, the last seven days
    std::vector<Volume> volumes; // read when the disk page shows
    bool hasBattery = false;
    // Each processor's kind by its number ('P', 'E', ' '); empty gives the
    // counts in Linux's order, performance cores first.
    std::string coreKinds;
    Units units;
};

namespace VitalsPages {
// The last seven days' traffic: the saved readings before today, each
// standing for 300 s, and today's counted totals, so the week never reads
// less than the day it holds.
double weekBytes(const std::deque<MetricPoint>& points, Timestamp now, const DayTotals& today);
// The same from `since` on (before the start of today).
double trafficBytes(const std::deque<MetricPoint>& points, Timestamp since, const DayTotals& today);
// "since midnight", or "since 10:42" when today's network figures began later.
std::string sinceText(const DayTotals& today);
// The disk's: "since midnight", "since 10:42" when Havlorn started after it,
// or "while Havlorn runs" when it was closed for part of the day.
std::string diskSinceText(const DayTotals& today);
// The first app whose value is strictly the greatest; none without apps.
const AppUsage* leading(const std::vector<AppUsage>& apps,
                        const std::function<double(const AppUsage&)>& value);
// The GPU table's primary column: GPU while measured, else CPU.
AppColumn gpuPrimary(const AppUsageSample& usage);
// The parts of a stacked legend: shares rounded half away from zero, over a total of at least 0.0001.
std::vector<int> legendShares(const std::vector<double>& values);
// "Normal", "Elevated", "High" by the pressure percent (strictly above 45 and 75).
std::string pressureLevel(double pressure);
// The neural processor's load in a word: "Idle" below 0.5 %, "Light use"
// below 25 %, else "Busy".
std::string neuralActivity(double percent);

VitalsPage cpu(const SystemMonitorCore& m, const VitalsExtras& x);
VitalsPage memory(const SystemMonitorCore& m, const VitalsExtras& x);
VitalsPage gpu(const SystemMonitorCore& m, const VitalsExtras& x);
VitalsPage neural(const SystemMonitorCore& m, const VitalsExtras& x);
VitalsPage disk(const SystemMonitorCore& m, const VitalsExtras& x);
VitalsPage network(const SystemMonitorCore& m, const VitalsExtras& x);

// Sums (down + up) × 300 over saved readings: the bytes they stand for.
template <typename Points> double networkBytes(const Points& points) {
    double total = 0;
    for (const auto& p : points)
        total += (p.down + p.up) * 300;
    return total;
}
} // namespace VitalsPages

namespace VitalsNotes {
inline constexpr const char* gpuMeasured = "GPU use per app comes from the graphics driver.";
inline constexpr const char* gpuUnmeasured =
    "This graphics driver reports no GPU use per app, so apps are ranked by CPU.";
inline constexpr const char* neural =
    "Linux reports no neural processor use per app, so apps are ranked by energy. The load is the "
    "share of time the processor was busy.";
inline constexpr const char* network =
    "Per-app traffic counts your own apps' TCP connections while this tab is "
    "open. UDP and other users' traffic are not counted.";
inline constexpr const char* fans = "Read only. The system sets fan speeds; Havlorn never changes them.";
} // namespace VitalsNotes

} // namespace havlorn
