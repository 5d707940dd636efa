/*
 * Derives the overview's numbers and texts from stored metric points, memory counts, agent
 * sessions and app samples. A caller usually narrows the ordered points with a binary search, then
 * passes that range to the functions that total, average or scan it for peaks and pressure runs.
 * Raw figures are computed apart from their wording, and the duration and byte texts go through
 * helpers that bound a double before it becomes an integer. No state is kept between calls;
 * running CPU totals live in a map the caller owns.
 */
#include "Havlorn/Model/Vitals/OverviewVitals.h"

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/ValueTexts.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/vitals/HistoryPolicy.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace havlorn {

namespace {

// Truncated to whole seconds; non-finite and negative figures read as 0.
std::int64_t wholeSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    // The limit sits just under the largest signed 64-bit value, about 9.22e18. Casting a double
    // beyond that range is undefined, so larger figures are pinned to the maximum first.
    if (seconds >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(seconds);
}

// Drops the fraction and bounds the figure like wholeSeconds. The cap is the signed maximum
// although the result is unsigned.
std::uint64_t wholeBytes(double bytes) {
    if (!std::isfinite(bytes) || bytes <= 0) return 0;
    if (bytes >= 9.2e18) return std::uint64_t(std::numeric_limits<std::int64_t>::max());
    return std::uint64_t(bytes);
}

} // namespace

Readings readingsSince(const std::deque<MetricPoint>& ordered, Timestamp since) {
    // The search relies on the points being sorted by ascending time. The result holds iterators
    // into the caller's deque, so it must not outlive the deque or be used after points are added
    // or removed.
    const auto first = std::lower_bound(ordered.begin(), ordered.end(), since,
                                        [](const MetricPoint& point, Timestamp t) { return point.time < t; });
    return Readings(first, ordered.end());
}

namespace OverTime {

namespace {
// Indexed by the enum's numeric value, so the order must follow Metric exactly. metricFromRawValue
// matches against the same strings, so a changed spelling also stops older text from being
// recognised.
constexpr std::array<std::string_view, 7> metricNames = {"CPU",     "Memory", "GPU", "Temperature",
                                                         "Network", "Energy", "Disk"};
}

std::string_view rawValue(Metric metric) { return metricNames[std::size_t(metric)]; }

std::optional<Metric> metricFromRawValue(std::string_view raw) {
    for (const auto metric : allMetrics)
        if (rawValue(metric) == raw) return metric;
    return std::nullopt;
}

// The unit has to agree with the scaling in value(), which yields percentages and millions of
// bytes per second.
std::string_view axisLabel(Metric metric) {
    switch (metric) {
    case Metric::cpu:
    case Metric::memory:
    case Metric::gpu:
        return "%";
    case Metric::temperature:
        return "°C";
    case Metric::network:
    case Metric::disk:
        return "MB/s";
    case Metric::energy:
        return "W";
    }
    return "";
}

double value(Metric metric, const MetricPoint& point) {
    switch (metric) {
    case Metric::cpu:
        return point.cpu;
    case Metric::memory:
        return memoryShare(point.memoryUsed, point.memoryTotal) * 100;
    case Metric::gpu:
        return point.gpu.value_or(0);
    case Metric::temperature:
        return point.temperature.value_or(0);
    case Metric::network:
        // Both directions are added and scaled to the axis unit, so 3,000,000 down and 1,000,000
        // up plot as 4.
        return (point.down + point.up) / 1'000'000;
    case Metric::energy:
        return point.power;
    case Metric::disk:
        return (point.diskRead + point.diskWrite) / 1'000'000;
    }
    return 0;
}

// The enum value is the index into the policy's list of hours, so both must keep the same order
// and length.
double hours(Range range) { return HistoryPolicy::rangesHours[std::size_t(range)]; }

std::optional<Range> rangeFromRawValue(double value) {
    // Compares doubles for equality, so a number that is merely close to a range's hours gives no
    // range.
    for (const auto range : allRanges)
        if (hours(range) == value) return range;
    return std::nullopt;
}

std::string title(Range range) { return HistoryPolicy::title(hours(range)); }

Timestamp start(Range range, Timestamp now) { return now - hours(range) * 3600; }

} // namespace OverTime

Timestamp networkTotalStart(Timestamp now, int days, const QTimeZone& zone) {
    // A positive count steps back in fixed 86,400-second days and ignores the zone, whereas the
    // branch below follows the local calendar.
    if (days > 0) return now - double(days) * 86400;
    const auto local = QDateTime::fromMSecsSinceEpoch(now.microsSince1970() / 1000, zone);
    // Midnight is built from the local date rather than by subtracting hours, so a day lengthened
    // or shortened by a clock change still begins at its own midnight.
    const QDateTime midnight(local.date(), QTime(0, 0), zone);
    if (!midnight.isValid()) return now;
    return Timestamp::fromMicrosSince1970(midnight.toMSecsSinceEpoch() * 1000);
}

std::string networkTotalText(Readings readings) {
    double sum = 0;
    // Rates are per second and each reading stands for 300 seconds, so two readings of 1,000 bytes
    // per second total 600,000 bytes.
    for (const auto& point : readings)
        sum += (point.down + point.up) * 300.0;
    return ByteCountFormatter::fileString(wholeBytes(sum));
}

std::vector<PressureSpan> pressureSpans(Readings readings, double threshold) {
    std::vector<PressureSpan> spans;
    std::optional<Timestamp> runStart;
    // Meaningful only while runStart is set; it then holds the time of the last reading above the
    // threshold.
    Timestamp runEnd;
    for (const auto& point : readings) {
        if (memoryShare(point.memoryUsed, point.memoryTotal) > threshold) {
            if (!runStart) runStart = point.time;
            runEnd = point.time;
        } else if (runStart) {
            // The span ends at the last reading above the threshold, not at the one that broke the
            // run. With threshold 0.7, shares of 0.8, 0.9 and 0.5 give a span from the first
            // reading to the second.
            spans.push_back({*runStart, runEnd});
            runStart.reset();
        }
    }
    // A run still open at the last reading is closed here; without this, pressure that is still
    // going on would be missing. A run of one reading has equal start and end.
    if (runStart) spans.push_back({*runStart, runEnd});
    return spans;
}

std::int64_t pressureMinutes(const std::vector<PressureSpan>& spans) {
    std::int64_t minutes = 0;
    // The division is truncated per span before 5 is added. A ten-minute span counts 15, and a
    // single-reading span of zero length still counts 5.
    for (const auto& span : spans)
        minutes += std::int64_t((span.end - span.start) / 60) + 5;
    return minutes;
}

std::string cpuTimeText(double seconds) {
    const auto s = wholeSeconds(seconds);
    // The remainder is taken before the division, so 7,500 seconds leaves 300 and reads "2h 5m".
    // Seconds are dropped from an hour upwards.
    if (s >= 3600) return std::to_string(s / 3600) + "h " + std::to_string(s % 3600 / 60) + "m";
    if (s < 60) return std::to_string(s) + "s";
    return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
}

std::string uptimeText(double seconds) {
    const auto s = wholeSeconds(seconds);
    if (s < 86400) return std::to_string(s / 3600) + "h " + std::to_string(s % 3600 / 60) + "m";
    // Minutes are dropped once a day is reached: 90,000 seconds leaves 3,600 after the day and
    // reads "1d 1h".
    return std::to_string(s / 86400) + "d " + std::to_string(s % 86400 / 3600) + "h";
}

InsightLook insightLook(Insight::Kind kind) {
    using ChartTheme::Role;
    const auto chart = [](Role role) { return ColorRef(ChartTheme::color(role)); };
    // The look stores this word as a view, so the text behind it must outlive the returned value.
    const std::string_view pill = Insight::toString(kind);
    switch (kind) {
    case Insight::Kind::memory:
        return {"memorychip", chart(Role::memory), pill, MainTab::memory};
    case Insight::Kind::cpu:
        return {"cpu", chart(Role::cpu), pill, MainTab::cpu};
    case Insight::Kind::leftBehind:
        return {"exclamationmark.triangle", ColorRef(ColorRole::accent), pill, MainTab::leftBehind};
    case Insight::Kind::disk:
        return {"internaldrive", chart(Role::disk), pill, MainTab::storage};
    case Insight::Kind::server:
        return {"moon.zzz", chart(Role::cpu), pill, MainTab::projects};
    }
    return {"info.circle", ColorRef(ColorRole::accent), pill, MainTab::overview};
}

std::vector<std::pair<std::string, double>> rankedCPUTime(const std::map<std::string, double>& totals,
                                                          std::size_t count) {
    std::vector<std::pair<std::string, double>> ranked(totals.begin(), totals.end());
    // The map yields names in order, so a stable sort keeps equal totals by name.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (ranked.size() > count) ranked.resize(count);
    return ranked;
}

// Adds to whatever the map already holds, so totals can be built over several ranges. Passing
// overlapping ranges counts the shared readings twice.
void addCPUTime(std::map<std::string, double>& totals, Readings readings) {
    for (const auto& point : readings)
        for (const auto& [name, seconds] : point.topCPU)
            totals[name] += seconds;
}

Peaks peaks(Readings readings) {
    Peaks out;
    const auto consider = [](std::optional<Peaks::Peak>& peak, double value, Timestamp time) {
        // The strict comparison leaves the earlier reading in place when a later one equals it.
        if (!peak || value > peak->value) peak = Peaks::Peak{value, time};
    };
    for (const auto& point : readings) {
        consider(out.cpu, point.cpu, point.time);
        consider(out.memory, memoryShare(point.memoryUsed, point.memoryTotal) * 100, point.time);
        // A missing temperature is skipped here, while value() plots it as 0.
        if (point.temperature) consider(out.temperature, *point.temperature, point.time);
        consider(out.power, point.power, point.time);
        // This peak stays in bytes per second, unlike the plotted figure, which is divided by a
        // million.
        consider(out.network, point.down + point.up, point.time);
    }
    // Power is taken from every reading, so a stretch of zeros would otherwise leave a peak of 0.
    if (out.power && !(out.power->value > 0)) out.power.reset();
    return out;
}

double memoryShare(std::uint64_t used, std::uint64_t total) {
    return total == 0 ? 0.0 : double(used) / double(total);
}

MemoryLevel memoryLevel(double load) {
    if (load > 0.85) return MemoryLevel::high;
    if (load > 0.7) return MemoryLevel::elevated;
    return MemoryLevel::normal;
}

std::string_view memoryLevelWord(MemoryLevel level) {
    switch (level) {
    case MemoryLevel::high:
        return "High";
    case MemoryLevel::elevated:
        return "Elevated";
    case MemoryLevel::normal:
        return "Normal";
    }
    return "Normal";
}

std::string memoryPill(double load) {
    const double percent = load * 100;
    // Non-finite and non-positive loads show 0, and the upper bound keeps the cast in range. The
    // level is judged on the unrounded load, so 0.8504 reads "High · 85%" although 0.85 itself is
    // only elevated.
    const auto whole = std::isfinite(percent) && percent > 0 ? std::int64_t(std::min(percent, 1e9)) : 0;
    return std::string(memoryLevelWord(memoryLevel(load))) + " \u00B7 " + std::to_string(whole) + "%";
}

OverviewFigures OverviewFigures::compute(std::uint64_t memoryUsed, std::uint64_t memoryTotal,
                                         const std::vector<Ghost>& ghosts,
                                         const std::vector<AgentSession>& sessions,
                                         const PidTable<double>& cpuByPID, Readings today) {
    OverviewFigures figures;
    figures.memoryLoad = memoryShare(memoryUsed, memoryTotal);
    figures.level = memoryLevel(figures.memoryLoad);
    figures.leftBehindFootprint = GhostTotals::of(ghosts).bytes;
    // A set, so a process listed both as a session and as another session's child adds its CPU
    // once.
    std::set<std::int32_t> pids;
    for (const auto& session : sessions) {
        pids.insert(session.pid);
        for (const auto& child : session.children)
            pids.insert(child.pid);
        if (session.activity == SessionActivity::waiting) ++figures.waitingSessions;
        // Footprints are added per session, without the deduplication applied to CPU.
        figures.sessionsFootprint += session.footprint;
    }
    // A process without an entry in the table adds nothing.
    for (const auto pid : pids)
        if (const auto found = cpuByPID.find(pid); found != cpuByPID.end())
            figures.agentsCPU += found->second;
    if (!today.empty()) {
        double sum = 0;
        for (const auto& point : today)
            sum += point.cpu;
        // A plain mean with equal weight per reading: 10, 20 and 60 give 30. The empty case is
        // left unset, which averageTodayText words as "Building".
        figures.averageCPUToday = sum / double(today.size());
    }
    return figures;
}

std::string averageTodayText(const std::optional<double>& average) {
    return average ? percentText(*average) : "Building";
}

std::string leftBehindText(std::size_t ghosts, std::uint64_t footprint) {
    if (ghosts == 0) return "None";
    return std::to_string(ghosts) + ", " + ByteCountFormatter::memoryString(footprint);
}

std::pair<std::string, std::string> statusLineTexts(int apps, int processes, int unmeasured) {
    std::pair<std::string, std::string> texts{
        text::counted(apps, "app") + " \u00B7 " + text::counted(processes, "process", "processes"), {}};
    // The second text stays empty when nothing was unmeasured, so the caller can tell that there
    // is no note to show.
    if (unmeasured > 0)
        texts.second = "\u00B7 " + std::to_string(unmeasured) + " system processes not measured";
    return texts;
}

// Every group of the sample is an app here, as the CPU tab's "in 14 apps" and
// the memory card count them: most Linux programs have no desktop ID, so
// counting only those read "0 apps" beside them.
std::pair<std::string, std::string> statusLineTexts(const AppUsageSample& sample) {
    return statusLineTexts(int(sample.apps.size()), sample.processCount, sample.unmeasured);
}

} // namespace havlorn
