// The overview's history vocabulary and figures: the charted metrics and
// ranges, the values a reading plots, memory pressure spans, peaks, top CPU
// time, the duration texts, the insight routing and the overview's per-tick
// figures. Readings are taken as ranges over the store's ordered points, so
// nothing here copies a reading.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/MainTab.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornCore/vitals/AppUsage.h"
#include "HavlornCore/vitals/Insight.h"
#include "HavlornCore/vitals/MetricPoint.h"
#include "HavlornCore/vitals/PidTable.h"
#include "HavlornLogic/sessions/AgentSession.h"

#include <QTimeZone>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace havlorn {

using Readings = std::ranges::subrange<std::deque<MetricPoint>::const_iterator>;

// The readings at or after `since` of the store's ordered list (binary search).
Readings readingsSince(const std::deque<MetricPoint>& ordered, Timestamp since);

namespace OverTime {

enum class Metric { cpu, memory, gpu, temperature, network, energy, disk };
inline constexpr std::array<Metric, 7> allMetrics = {Metric::cpu,         Metric::memory,  Metric::gpu,
                                                     Metric::temperature, Metric::network, Metric::energy,
                                                     Metric::disk};
// "CPU", "Memory", …: the title and the plot label.
std::string_view rawValue(Metric metric);
// Exact, case included.
std::optional<Metric> metricFromRawValue(std::string_view raw);
// "%", "°C", "MB/s" or "W".
std::string_view axisLabel(Metric metric);
// What one reading plots for the metric (absent GPU and temperature plot 0).
double value(Metric metric, const MetricPoint& point);

enum class Range { hour, six, twelve, day, week, month, year };
inline constexpr std::array<Range, 7> allRanges = {Range::hour, Range::six,   Range::twelve, Range::day,
                                                   Range::week, Range::month, Range::year};
double hours(Range range);
// Exact hours only.
std::optional<Range> rangeFromRawValue(double hours);
std::string title(Range range);
Timestamp start(Range range, Timestamp now);

} // namespace OverTime

// Local midnight of `now`'s day for 0 days, else now − days × 86,400 s.
Timestamp networkTotalStart(Timestamp now, int days, const QTimeZone& zone = QTimeZone::systemTimeZone());
// Σ (down + up) × 300 over the readings, in decimal bytes ("1.2 MB").
std::string networkTotalText(Readings readings);

struct PressureSpan {
    Timestamp start;
    Timestamp end;
    bool operator==(const PressureSpan&) const = default;
};
// Runs of consecutive readings whose memory use is strictly above `threshold`.
std::vector<PressureSpan> pressureSpans(Readings readings, double threshold);
// Whole minutes of each span plus 5 for the reading's own interval.
std::int64_t pressureMinutes(const std::vector<PressureSpan>& spans);

// "45s", "5m 30s", "2h 5m" (no day unit).
std::string cpuTimeText(double seconds);
// "1h 2m" under a day, else "1d 1h".
std::string uptimeText(double seconds);

// How an insight's row looks and where it leads: its symbol and tint, the
// pill's word and the tab it opens (a disk finding opens storage, a dev
// server projects).
struct InsightLook {
    std::string_view symbol;
    ColorRef tint;
    std::string_view pill;
    MainTab tab = MainTab::overview;
    bool operator==(const InsightLook&) const = default;
};
InsightLook insightLook(Insight::Kind kind);

// Largest first; equal totals by name, so the order is fixed. At most `count`.
std::vector<std::pair<std::string, double>> rankedCPUTime(const std::map<std::string, double>& totals,
                                                          std::size_t count = 5);
// Adds every reading's topCPU to `totals`.
void addCPUTime(std::map<std::string, double>& totals, Readings readings);

// The highest reading per measure; the earliest of equal peaks.
struct Peaks {
    struct Peak {
        double value = 0;
        Timestamp time;
        bool operator==(const Peak&) const = default;
    };
    std::optional<Peak> cpu;
    std::optional<Peak> memory; // share × 100
    std::optional<Peak> temperature;
    std::optional<Peak> power; // only when above 0
    std::optional<Peak> network;
    bool operator==(const Peaks&) const = default;
};
Peaks peaks(Readings readings);

// Memory use as a share of total; 0 when the total is 0.
double memoryShare(std::uint64_t used, std::uint64_t total);

enum class MemoryLevel { normal, elevated, high };
// Strict: above 0.85 high, above 0.7 elevated.
MemoryLevel memoryLevel(double load);
std::string_view memoryLevelWord(MemoryLevel level);
// "Normal · 62%": the load truncated.
std::string memoryPill(double load);

// The overview's figures, once per tick.
struct OverviewFigures {
    double memoryLoad = 0;
    MemoryLevel level = MemoryLevel::normal;
    std::uint64_t leftBehindFootprint = 0;
    double agentsCPU = 0;
    std::optional<double> averageCPUToday; // none while nothing was saved today
    int waitingSessions = 0;
    std::uint64_t sessionsFootprint = 0;

    static OverviewFigures compute(std::uint64_t memoryUsed, std::uint64_t memoryTotal,
                                   const std::vector<Ghost>& ghosts,
                                   const std::vector<AgentSession>& sessions,
                                   const PidTable<double>& cpuByPID, Readings today);
};

// "Average Today": a whole percentage, or "Building" with nothing saved today.
std::string averageTodayText(const std::optional<double>& average);
// "None", or "2, 1 MB" (count, footprint in memory style).
std::string leftBehindText(std::size_t ghosts, std::uint64_t footprint);

// The footer: "3 apps · 120 processes" and, when some were not measured,
// "· 4 system processes not measured".
std::pair<std::string, std::string> statusLineTexts(int apps, int processes, int unmeasured);
// The same for a sample: every group of it counts as an app.
std::pair<std::string, std::string> statusLineTexts(const AppUsageSample& sample);

} // namespace havlorn
