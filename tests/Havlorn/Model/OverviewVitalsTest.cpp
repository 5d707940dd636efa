/*
 * Checks the figures and texts of the overview page, computed from recorded metric readings, agent
 * sessions, app samples and hardware state. Readings are built at offsets from a fixed time, cut
 * to a period by readingsSince, and then turned into totals, pressure spans, peaks, rankings or
 * averages. Several totals treat one reading as standing for 300 seconds, so the tests space
 * readings at that step. Apart from the uptime comparison, the inputs are made up in the tests.
 */
#include "Havlorn/Model/Vitals/OverviewVitals.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/Vitals/OverviewHardware.h"
#include "Havlorn/Model/VitalsText.h"
#include "HavlornCore/vitals/SystemUptime.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>

using namespace havlorn;

namespace {

const Timestamp t0 = Timestamp::fromSecondsSince1970(1'800'000'000);

// Makes a reading a number of seconds after t0. Just the memory fields are set; tests fill in the
// rest where they matter. A total of 0 stands for memory that was not measured and must not be
// divided by.
MetricPoint reading(double offset, std::uint64_t used = 0, std::uint64_t total = 100) {
    MetricPoint point;
    point.time = t0 + offset;
    point.memoryUsed = used;
    point.memoryTotal = total;
    return point;
}

} // namespace

TEST(OverTimeVocabulary, rawValuesParseExactly) {
    EXPECT_EQ(OverTime::metricFromRawValue("CPU"), OverTime::Metric::cpu);
    EXPECT_EQ(OverTime::metricFromRawValue("cpu"), std::nullopt);
    EXPECT_EQ(OverTime::metricFromRawValue("Energy"), OverTime::Metric::energy);
    EXPECT_EQ(OverTime::metricFromRawValue(""), std::nullopt);
    EXPECT_EQ(OverTime::rangeFromRawValue(2), std::nullopt);
    // Ranges are stored as hours: 168 is 7 * 24 and 8760 is 365 * 24. A fraction such as 168.5 is
    // refused, not rounded to the nearest range.
    EXPECT_EQ(OverTime::rangeFromRawValue(168), OverTime::Range::week);
    EXPECT_EQ(OverTime::rangeFromRawValue(8760), OverTime::Range::year);
    EXPECT_EQ(OverTime::rangeFromRawValue(168.5), std::nullopt);
    EXPECT_EQ(OverTime::title(OverTime::Range::six), "6 Hours");
    EXPECT_EQ(OverTime::title(OverTime::Range::year), "1 Year");
    // A month is a fixed 30 days, 30 * 86,400 s, whatever the calendar says.
    EXPECT_EQ(OverTime::start(OverTime::Range::month, t0), t0 - 2'592'000.0);
}

TEST(OverTimeVocabulary, readingsPlotTheirMetricWithAbsentValuesAtZero) {
    MetricPoint point = reading(0, 3, 4);
    point.cpu = 42;
    point.down = 1'500'000;
    point.up = 500'000;
    point.diskRead = 250'000;
    point.diskWrite = 750'000;
    point.power = 7.5;
    EXPECT_DOUBLE_EQ(OverTime::value(OverTime::Metric::cpu, point), 42);
    EXPECT_DOUBLE_EQ(OverTime::value(OverTime::Metric::memory, point), 75);
    EXPECT_DOUBLE_EQ(OverTime::value(OverTime::Metric::gpu, point), 0);
    EXPECT_DOUBLE_EQ(OverTime::value(OverTime::Metric::temperature, point), 0);
    // Both directions are added and scaled to millions of bytes: (1,500,000 + 500,000) / 1,000,000
    // = 2. Disk does the same with reads and writes.
    EXPECT_DOUBLE_EQ(OverTime::value(OverTime::Metric::network, point), 2);
    EXPECT_DOUBLE_EQ(OverTime::value(OverTime::Metric::disk, point), 1);
    EXPECT_DOUBLE_EQ(OverTime::value(OverTime::Metric::energy, point), 7.5);
    // A zero total plots as 0 instead of dividing by zero.
    EXPECT_DOUBLE_EQ(OverTime::value(OverTime::Metric::memory, reading(0, 5, 0)), 0);
}

TEST(OverTimeVocabulary, readingsSinceStartsAtTheFirstReadingAtOrAfterTheStart) {
    const std::deque<MetricPoint> points = {reading(0), reading(300), reading(600), reading(900)};
    EXPECT_EQ(readingsSince(points, t0 + 300).size(), 3u);
    // The start is inclusive, so moving it from 300 to 301 drops exactly the reading at 300 and
    // leaves those at 600 and 900.
    EXPECT_EQ(readingsSince(points, t0 + 301).size(), 2u);
    EXPECT_EQ(readingsSince(points, t0 + 901).size(), 0u);
    EXPECT_EQ(readingsSince(points, t0 - 1).size(), 4u);
    EXPECT_EQ(readingsSince(std::deque<MetricPoint>{}, t0).size(), 0u);
}

TEST(NetworkTotal, todayStartsAtLocalMidnightAndDaysCountBackWholeDays) {
    // The zone is passed in, which makes the midnight independent of the machine running the test.
    const QTimeZone berlin("Europe/Berlin");
    // 2027-01-15 10:00 in Berlin (UTC+1).
    const auto now = Timestamp::fromSecondsSince1970(
        double(QDateTime(QDate(2027, 1, 15), QTime(10, 0), berlin).toSecsSinceEpoch()));
    const auto midnight = networkTotalStart(now, 0, berlin);
    EXPECT_EQ(now - midnight, 10 * 3600.0);
    // With a day count above zero the start is not aligned to midnight: seven days back from 10:00
    // is 10:00 again.
    EXPECT_EQ(networkTotalStart(now, 7, berlin), now - 7 * 86400.0);

    std::deque<MetricPoint> points(2);
    points[0].time = midnight - 60;
    points[1].time = midnight + 60;
    for (auto& point : points)
        point.down = 600, point.up = 400;
    // Only the reading after midnight: 1,000 B/s × 300 s.
    EXPECT_EQ(networkTotalText(readingsSince(points, midnight)), "300 KB");
    points.insert(points.end(), 3, points[1]);
    // Four readings now lie after midnight: 4 * 1,000 B/s * 300 s = 1,200,000 bytes, shown in
    // decimal units.
    EXPECT_EQ(networkTotalText(readingsSince(points, midnight)), "1.2 MB");
    EXPECT_EQ(networkTotalText(Readings{}), "0 KB");
}

// A span holds the times of the first and last reading of a run. Its length adds one 300 s period
// to the distance between them, so a lone reading counts 5 minutes and three in a row count 10 +
// 5.
TEST(PressureSpans, runsOfConsecutiveReadingsStrictlyAboveTheThreshold) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> used; // of 10,000; 0 total when marked
        std::vector<std::pair<int, int>> spans;
        std::int64_t minutes;
    };
    const Case cases[] = {
        {"empty", {}, {}, 0},
        {"exactly at the limit", {8500}, {}, 0},
        {"just above", {8501}, {{0, 0}}, 5},
        {"above above below above", {9000, 9500, 5000, 8600}, {{0, 1}, {3, 3}}, 10 + 5},
        {"all above", {9000, 9000, 9000}, {{0, 2}}, 10 + 5},
        {"six periods",
         {9000, 0, 9000, 0, 9000, 0, 9000, 0, 9000, 0, 9000},
         {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}, {10, 10}},
         30},
    };
    for (const auto& c : cases) {
        std::deque<MetricPoint> points;
        for (std::size_t i = 0; i < c.used.size(); ++i)
            points.push_back(reading(double(i) * 300, c.used[i], 10000));
        std::vector<PressureSpan> expected;
        // Cases name spans by reading index, with both ends included; here they become the times
        // that the function reports.
        for (const auto& [a, b] : c.spans)
            expected.push_back({points[std::size_t(a)].time, points[std::size_t(b)].time});
        const auto spans = pressureSpans(points, 0.85);
        EXPECT_EQ(spans, expected) << c.name;
        EXPECT_EQ(pressureMinutes(spans), c.minutes) << c.name;
    }
    // A total of 0 ends a run; hours apart in the list are one run, counted whole.
    const std::deque<MetricPoint> gap = {reading(0, 9, 10), reading(7200, 9, 10), reading(7500, 9, 0)};
    const auto spans = pressureSpans(gap, 0.85);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].end, t0 + 7200);
    // The span runs from 0 to 7200 s, which is 120 minutes, plus 5 for its last reading. The gap
    // in recording is not subtracted.
    EXPECT_EQ(pressureMinutes(spans), 125);
}

TEST(DurationTexts, cpuTimeAndUptime) {
    // Seconds are cut, not rounded, and hours never turn into days: 90000 s stays "25h 0m".
    // Negative and NaN input reads "0s".
    const std::pair<double, const char*> cpu[] = {
        {45, "45s"},     {59.9, "59s"},   {60, "1m 0s"},     {330, "5m 30s"}, {3599, "59m 59s"},
        {3600, "1h 0m"}, {7500, "2h 5m"}, {90000, "25h 0m"}, {-3, "0s"},      {std::nan(""), "0s"}};
    for (const auto& [seconds, text] : cpu)
        EXPECT_EQ(cpuTimeText(seconds), text) << seconds;
    // Unlike CPU time, uptime switches to days at 86400 s and never shows seconds, so 59 s reads
    // "0h 0m".
    const std::pair<double, const char*> up[] = {
        {59, "0h 0m"}, {3725, "1h 2m"}, {86399, "23h 59m"}, {86400, "1d 0h"}, {90061, "1d 1h"}};
    for (const auto& [seconds, text] : up)
        EXPECT_EQ(uptimeText(seconds), text) << seconds;
}

TEST(DurationTexts, uptimeAgreesWithProcUptime) {
    std::ifstream file("/proc/uptime");
    double seconds = 0;
    // The first number in this Linux file is the seconds since boot. The two clocks are read at
    // different moments, hence a tolerance rather than equality.
    ASSERT_TRUE(file >> seconds);
    EXPECT_NEAR(systemUptime(), seconds, 60);
}

TEST(InsightLooks, eachKindHasItsSymbolTintPillAndTab) {
    using K = Insight::Kind;
    using ChartTheme::Role;
    const auto chart = [](Role role) { return ColorRef(ChartTheme::color(role)); };
    // The tab does not always match the pill: a disk insight opens storage, and a dev server
    // insight opens projects while borrowing the CPU colour.
    const struct {
        K kind;
        InsightLook look;
    } cases[] = {
        {K::memory, {"memorychip", chart(Role::memory), "Memory", MainTab::memory}},
        {K::cpu, {"cpu", chart(Role::cpu), "CPU", MainTab::cpu}},
        {K::leftBehind,
         {"exclamationmark.triangle", ColorRef(ColorRole::accent), "Left behind", MainTab::leftBehind}},
        {K::disk, {"internaldrive", chart(Role::disk), "Disk", MainTab::storage}},
        {K::server, {"moon.zzz", chart(Role::cpu), "Dev server", MainTab::projects}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(insightLook(c.kind), c.look) << c.look.pill;
}

TEST(TopCPUTime, sumsByExactNameAndRanksEqualTotalsByName) {
    std::deque<MetricPoint> points(3);
    points[0].topCPU = {{"zed", 10}, {"Code", 5}};
    points[1].topCPU = {{"code", 5}, {"Code", 5}, {"alpha", 10}};
    points[2].topCPU = {{"b", 1}, {"c", 1}, {"d", 1}};
    std::map<std::string, double> totals;
    // Adds into the caller's map, so several batches of readings can be summed before ranking.
    // Names are compared with case, which keeps "Code" (5 + 5) apart from "code" (5).
    addCPUTime(totals, points);
    EXPECT_EQ(totals.at("Code"), 10);
    const auto ranked = rankedCPUTime(totals);
    // Seven names were summed but five are returned. Equal totals are ordered by character code,
    // where capitals come first: Code, alpha, zed at 10, then code at 5. Of b, c and d at 1, b
    // takes the last place.
    ASSERT_EQ(ranked.size(), 5u);
    EXPECT_EQ(ranked[0].first, "Code");
    EXPECT_EQ(ranked[1].first, "alpha");
    EXPECT_EQ(ranked[2].first, "zed");
    EXPECT_EQ(ranked[3].first, "code");
    EXPECT_EQ(ranked[4].first, "b");
    EXPECT_TRUE(rankedCPUTime({}).empty());
}

TEST(Peaks, earliestOfEqualPeaksAndTemperatureOnlyAmongReadingsThatHaveOne) {
    EXPECT_EQ(peaks(Readings{}), Peaks{});
    std::deque<MetricPoint> points = {reading(0, 15, 16), reading(300, 1, 16), reading(600, 1, 16)};
    points[0].cpu = 90; // the highest CPU, no temperature
    points[1].cpu = 40;
    points[1].temperature = 61;
    points[2].cpu = 90;
    points[2].temperature = 60;
    points[0].down = 6, points[0].up = 3;
    points[1].down = 10;
    const auto found = peaks(points);
    // The readings at 0 and 600 both have CPU 90; the earlier one is reported.
    EXPECT_EQ(found.cpu->time, t0);
    EXPECT_EQ(found.memory->value, 93.75);
    // The temperature peak is searched separately from the CPU peak, since the first reading has
    // no temperature at all.
    EXPECT_EQ(found.temperature->time, t0 + 300);
    // Network compares the sum of both directions: 6 + 3 = 9 loses to 10.
    EXPECT_EQ(found.network->time, t0 + 300);
    // Zero power means no peak, while even 0.04 counts as one.
    EXPECT_FALSE(found.power); // every power 0
    points[2].power = 0.04;
    EXPECT_EQ(peaks(points).power->value, 0.04);
    points[1].temperature.reset(), points[2].temperature.reset();
    EXPECT_FALSE(peaks(points).temperature);
}

TEST(OverviewFigures, memoryLevelEdgesAndAgentsCPUCountsEachPidOnce) {
    // The percentage is cut while the level uses the exact load, so two pills can show 85% with
    // different levels: 85 of 100 is elevated, 8501 of 10000 is above the limit and high. Likewise
    // 62.9% reads 62%. A zero total gives a load of 0.
    const std::tuple<std::uint64_t, std::uint64_t, MemoryLevel, const char*> levels[] = {
        {0, 0, MemoryLevel::normal, "Normal \u00B7 0%"},
        {70, 100, MemoryLevel::normal, "Normal \u00B7 70%"},
        {629, 1000, MemoryLevel::normal, "Normal \u00B7 62%"},
        {85, 100, MemoryLevel::elevated, "Elevated \u00B7 85%"},
        {8501, 10000, MemoryLevel::high, "High \u00B7 85%"},
    };
    for (const auto& [used, total, level, pill] : levels) {
        const auto figures = OverviewFigures::compute(used, total, {}, {}, {}, Readings{});
        EXPECT_EQ(figures.level, level) << used << "/" << total;
        EXPECT_EQ(memoryPill(figures.memoryLoad), pill);
    }

    AgentSession first;
    first.pid = 10;
    SessionChild child;
    child.pid = 20;
    // The vector stores a copy, so the same child object can be given pid 30 later without
    // changing this session.
    first.children.push_back(child);
    first.activity = SessionActivity::waiting;
    first.footprint = 100;
    AgentSession second;
    second.pid = 20; // also a child of the first
    child.pid = 30;
    second.children.push_back(child);
    second.footprint = 50;
    Ghost ghost(ProcessRecord{}, {}, "", std::nullopt, Origin::unknownAgent(), {});
    ghost.footprint = 1'048'576;
    const PidTable<double> cpu = {{10, 1.5}, {20, 10}, {30, 0.5}, {40, 99}};
    const std::deque<MetricPoint> today = {reading(0), reading(300)};
    auto withCPU = today;
    withCPU[0].cpu = 50, withCPU[1].cpu = 25;
    const auto figures = OverviewFigures::compute(1, 2, {ghost}, {first, second}, cpu, withCPU);
    // The pids of both sessions and their children form the set 10, 20, 30: 1.5 + 10 + 0.5 = 12.
    // Pid 20 is both a child and a session, and adding it twice would give 22. Pid 40 belongs to
    // neither session.
    EXPECT_DOUBLE_EQ(figures.agentsCPU, 12);
    EXPECT_EQ(figures.waitingSessions, 1);
    EXPECT_EQ(figures.sessionsFootprint, 150u);
    // The average (50 + 25) / 2 = 37.5 is rounded to 38, unlike the memory pill, which cuts.
    EXPECT_EQ(averageTodayText(figures.averageCPUToday), "38%");
    EXPECT_EQ(leftBehindText(1, figures.leftBehindFootprint), "1, 1 MB");
    EXPECT_EQ(leftBehindText(0, 0), "None");
    // Without readings there is no average to show, so the text is a word rather than 0%.
    EXPECT_EQ(averageTodayText(OverviewFigures::compute(0, 0, {}, {}, {}, Readings{}).averageCPUToday),
              "Building");
}

TEST(StatusLine, unmeasuredShowsOnlyWhenAboveZero) {
    // The second text carries its own leading separator, so it has to be wholly empty when nothing
    // is unmeasured.
    EXPECT_EQ(statusLineTexts(2, 120, 0),
              std::make_pair(std::string("2 apps \u00B7 120 processes"), std::string()));
    EXPECT_EQ(statusLineTexts(0, 0, 4).second, "\u00B7 4 system processes not measured");
}

TEST(StatusLine, countsEveryAppOfTheSampleAsTheOtherFiguresDo) {
    AppUsageSample sample;
    EXPECT_EQ(statusLineTexts(sample).first, "0 apps \u00B7 0 processes");
    // The middle app is given no bundleID and still counts: the figure is the size of the list,
    // not the number of identified apps.
    sample.apps.resize(3);
    sample.apps[0].bundleID = "org.example.Editor.desktop";
    sample.apps[2].bundleID = "firefox.desktop";
    sample.processCount = 57;
    sample.unmeasured = 3;
    EXPECT_EQ(statusLineTexts(sample), std::make_pair(std::string("3 apps \u00B7 57 processes"),
                                                      std::string("\u00B7 3 system processes not measured")));
}

TEST(HardwareRow, tilesSumUpTemperaturesSoundAndBluetooth) {
    const auto fan = [](double rpm) { return Fan{0, rpm, 0, 0}; };
    const auto output = [](bool isDefault, std::optional<float> volume, bool muted,
                           std::string name = "Speakers") {
        AudioDevice d;
        d.name = std::move(name);
        d.isDefault = isDefault;
        d.volume = volume;
        d.muted = muted;
        return d;
    };
    const auto device = [](std::string name, bool connected,
                           std::vector<std::pair<std::string, int>> battery) {
        BluetoothDevice d;
        d.name = std::move(name);
        d.connected = connected;
        d.battery = std::move(battery);
        return d;
    };
    struct Case {
        const char* what;
        HardwareReadings readings;
        std::array<std::pair<std::string, std::string>, 3> shown; // value, caption per tile
    };
    HardwareReadings none;
    HardwareReadings busy;
    // Fan speeds take the caption over the sensor count and are cut, 1234.9 to 1234. The sound
    // tile uses the default output, though it is second in the list. Bluetooth counts the two
    // connected devices; the battery caption passes over Mouse, which reports no level, and
    // Keyboard, which is not connected.
    busy.cpuTemperature = 61.5;
    busy.sensors.resize(14);
    busy.fans = {fan(1234.9), fan(1350)};
    // 0.29f lies just below 0.29, so cutting its exact hundredfold, 28.999999, would give 28. The
    // expected text is 29%, while 0.999 in a later case must stay at 99% and not become 100%.
    busy.outputs = {output(false, 0.2f, false, "HDMI"), output(true, 0.29f, false)};
    busy.clients = {AudioClient{1, {}, true, false}, AudioClient{2, {}, true, true},
                    AudioClient{3, {}, false, true}};
    busy.bluetooth = {device("Mouse", true, {}), device("Buds", true, {{"Left", 80}, {"Right", 70}}),
                      device("Keyboard", false, {{"Battery", 50}})};
    HardwareReadings sensorsOnly;
    sensorsOnly.sensors.resize(14);
    // A missing volume outranks the mute flag: this tile reads "n/a", and "Muted" appears just
    // when a volume is known.
    sensorsOnly.outputs = {output(true, std::nullopt, true)};
    HardwareReadings muted;
    muted.outputs = {output(true, 0.999f, true)};
    HardwareReadings loud;
    loud.outputs = {output(true, 0.999f, false)};
    const std::vector<Case> cases = {
        {"nothing read",
         none,
         {{{"n/a", "0 sensors"}, {"n/a", "No output \u00B7 0 playing"}, {"0", "connected"}}}},
        {"busy",
         busy,
         {{{temperatureText(61.5, TemperatureUnit::celsius), "1234 rpm, 1350 rpm"},
           {"29%", "Speakers \u00B7 2 playing"},
           {"2", "Buds 80%"}}}},
        {"sensors, muted without a volume",
         sensorsOnly,
         {{{"n/a", "14 sensors"}, {"n/a", "Speakers \u00B7 0 playing"}, {"0", "connected"}}}},
        {"muted",
         muted,
         {{{"n/a", "0 sensors"}, {"Muted", "Speakers \u00B7 0 playing"}, {"0", "connected"}}}},
        {"0.999", loud, {{{"n/a", "0 sensors"}, {"99%", "Speakers \u00B7 0 playing"}, {"0", "connected"}}}},
    };
    for (const auto& c : cases) {
        // Tiles come in a fixed order, sensors, sound, Bluetooth, and the expected pairs rely on
        // that position.
        const auto tiles = hardwareTiles(c.readings);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(tiles[i].value, c.shown[i].first) << c.what << " tile " << i;
            EXPECT_EQ(tiles[i].caption, c.shown[i].second) << c.what << " tile " << i;
        }
    }
    // Even with no hardware read, the three tiles exist and keep their target tabs.
    const auto tiles = hardwareTiles({});
    EXPECT_EQ(tiles[0].tab, MainTab::sensors);
    EXPECT_EQ(tiles[1].tab, MainTab::sound);
    EXPECT_EQ(tiles[2].tab, MainTab::bluetooth);
}
