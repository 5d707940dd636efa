// The popover's measure tabs from a real monitor over fixed readings: whole
// percents, the cached remainder, the busiest-app lists (five, stable, no
// division by zero), the memory pill's levels, the disk figures of a volume
// that reports more free than its size, the energy list ranked by CPU, the
// sound hero's cases and the Bluetooth counts, and the overview's rows.
#include "Havlorn/Model/Vitals/PopoverTabFigures.h"

#include "Havlorn/Model/support/VitalsMonitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace havlorn;

namespace {

using Sources = test::VitalsReadings;

// Disk figures follow from the CPU figure, so a list ranked by writes comes out in the same order
// as one ranked by CPU. CPU seconds are given separately because the energy list needs them.
AppUsage app(std::string name, double cpu, double cpuSeconds = 0) {
    AppUsage a;
    a.name = std::move(name);
    a.cpu = cpu;
    a.cpuSeconds = cpuSeconds;
    a.diskWrite = cpu * 1000;
    a.diskRead = cpu * 10;
    a.processes = 1;
    return a;
}

// A monitor that has read the sources once, audio and sensors included: a
// busier CPU and memory than the vitals pages', a 1 TB disk a quarter free,
// some traffic and an idle GPU.
struct Monitor : test::VitalsMonitor {
    // The changes of a test run after the defaults below, so a test names only the readings it
    // cares about.
    explicit Monitor(const std::function<void(Sources&)>& setUp = {})
        : VitalsMonitor([&](Sources& s) {
              // These values sit on or near rounding limits on purpose: 36.5 shows as 37, 0.4 as 0
              // and 12.5 as 13.
              s.cpu = {.total = 36.5, .user = 0.4, .system = 12.5, .cores = 4, .load1 = 2.5, .perCore = {}};
              // App, wired and compressed add up to the 10 GiB used. With 2 GiB free, 4 GiB of the
              // 16 are left over as cached.
              s.memory = {.total = 16ull << 30,
                          .used = 10ull << 30,
                          .app = 8ull << 30,
                          .wired = 1ull << 30,
                          .compressed = 1ull << 30,
                          .free = 2ull << 30,
                          .swapUsed = 0};
              s.disk = {.total = 1'000'000'000'000, .free = 250'000'000'000, .used = 750'000'000'000};
              s.network = {.down = 1'200'000, .up = 89'000, .received = 0, .sent = 0};
              // A GPU load of 0.5 is the smallest that still rounds up to 1.
              s.gpu = {"Radeon", 0.5, 1ull << 30, true};
              // Calling an empty std::function throws, and a test without changes passes none.
              if (setUp) setUp(s);
          }) {}
};

// Taking out one column lets a test compare a whole list, order and length included, in one step.
std::vector<std::string> titles(const std::vector<PopoverListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.title);
    return out;
}
std::vector<std::string> values(const std::vector<PopoverListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.value);
    return out;
}

} // namespace

TEST(PopoverTabFiguresTest, WholePercentsRoundHalvesAwayAndNeverOverflow) {
    // Unlike the plan texts, which cut, these percents are rounded, and a half goes away from zero
    // on both sides: 12.5 gives 13 and -0.5 gives -1. A value too large for 64 bits stops at the
    // maximum, and what isn't finite becomes 0.
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {12.5, 13},
        {12.49, 12},
        {99.5, 100},
        {0.49, 0},
        {-0.5, -1},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {1e30, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& [percent, whole] : cases)
        EXPECT_EQ(PopoverTabFigures::wholePercent(percent), whole) << percent;
}

TEST(PopoverTabFiguresTest, CachedIsTheRemainderAndNeverWraps) {
    const std::uint64_t gib = 1ull << 30;
    EXPECT_EQ(PopoverTabFigures::cachedBytes({.total = 16 * gib, .used = 10 * gib, .free = 2 * gib}),
              4 * gib);
    // 15 and 2 GiB are more than the 16 in total. Unsigned subtraction would wrap to a huge number
    // here, so the remainder stops at 0.
    EXPECT_EQ(PopoverTabFigures::cachedBytes({.total = 16 * gib, .used = 15 * gib, .free = 2 * gib}), 0u);
    // Here already the sum of used and free wraps, 1 + UINT64_MAX being 0, so adding first and
    // comparing afterwards would report all 16 GiB as cached.
    EXPECT_EQ(PopoverTabFigures::cachedBytes({.total = 16 * gib, .used = 1, .free = UINT64_MAX}), 0u);
    // An empty reading has a total of 0, which must not be divided by.
    EXPECT_EQ(PopoverTabFigures::memoryFraction({}), 0.0);
    EXPECT_EQ(PopoverTabFigures::memoryFraction({.total = 4, .used = 1}), 0.25);
}

TEST(PopoverTabFiguresTest, TopAppsAreTheFiveLargestInAStableOrder) {
    const auto key = [](const AppUsage& a) { return a.cpu; };
    const auto text = [](const AppUsage& a) { return std::to_string(int(a.cpu)); };
    // The two apps at 8 check that equal values keep the order of the sample, otherwise rows would
    // swap places between refreshes. The apps at 1 and 0 fall outside the five.
    const std::vector<AppUsage> seven = {app("a", 1), app("b", 8), app("c", 8), app("d", 0),
                                         app("e", 9), app("f", 5), app("g", 3)};
    const auto rows = PopoverTabFigures::topApps(seven, key, ColorRole::accent, text);
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"e", "b", "c", "f", "g"}));
    EXPECT_DOUBLE_EQ(*rows.front().fraction, 1.0);
    // Bars are relative to the largest app in the list and not to 100%: 5 of 9 here.
    EXPECT_DOUBLE_EQ(*rows[3].fraction, 5.0 / 9.0);
    EXPECT_TRUE(PopoverTabFigures::topApps({}, key, ColorRole::accent, text).empty());

    // All at zero (or not a number): empty bars, no division by zero, the sample's order.
    const std::vector<AppUsage> idle = {app("x", 0), app("y", std::nan("")), app("z", 0)};
    const auto still = PopoverTabFigures::topApps(idle, key, ColorRole::accent, text);
    EXPECT_EQ(titles(still), (std::vector<std::string>{"x", "y", "z"}));
    for (const auto& r : still)
        EXPECT_EQ(r.fraction, 0.0) << r.title;
}

TEST(PopoverTabFiguresTest, CPUTabShowsWholePercentsAndTheBusiestApps) {
    Monitor m([](Sources& s) { s.usage.apps = {app("idle", 0), app("cargo", 12.5)}; });
    const auto body = PopoverTabFigures::cpu(*m, "AMD Ryzen 7");
    // The headline shows whole percents, while the list further down keeps one decimal, so small
    // differences between apps stay visible.
    EXPECT_EQ(body.value, "37");
    EXPECT_EQ(body.unit, "%");
    EXPECT_EQ(body.caption, "AMD Ryzen 7");
    EXPECT_EQ(body.sparkTop, 100.0);
    EXPECT_EQ(body.keyValues, (std::vector<std::pair<std::string, std::string>>{
                                  {"User", "0%"}, {"System", "13%"}, {"Load Average", "2.50"}}));
    EXPECT_EQ(body.listTitle, "Top Apps");
    // The idle app comes first in the sample but last in the list, and it is listed with an empty
    // bar instead of being left out.
    EXPECT_EQ(values(body.rows), (std::vector<std::string>{"12.5%", "0.0%"}));
    EXPECT_EQ(body.rows.back().fraction, 0.0);
}

TEST(PopoverTabFiguresTest, MemoryPillFollowsThePressure) {
    // The level is chosen from the exact pressure, and only the text is cut to whole percents. So
    // 75.0 and 75.9 both read 75% but differ in level, and 45.0 has no pill while 45.1 has one. A
    // change that cuts before comparing would fail here.
    const std::vector<std::pair<double, std::optional<std::string>>> cases = {
        {45.0, std::nullopt},
        {45.1, "Elevated · 45%"},
        {75.0, "Elevated · 75%"},
        {75.9, "High · 75%"},
    };
    for (const auto& [pressure, pill] : cases) {
        Monitor m([p = pressure](Sources& s) { s.pressure = p; });
        const auto body = PopoverTabFigures::memory(*m);
        EXPECT_EQ(body.pill, pill) << pressure;
        EXPECT_EQ(body.value + " " + body.unit, "10 GB");
        EXPECT_EQ(body.caption, "of 16 GB");
        ASSERT_EQ(body.legend.size(), 4u);
        EXPECT_EQ(body.legend[3].label, "Cached");
        // The legend carries raw bytes, so the last part is the 4 GiB remainder from the fixture.
        EXPECT_EQ(body.legend[3].value, double(4ull << 30));
    }
}

TEST(PopoverTabFiguresTest, DiskOfAVolumeReportingMoreFreeThanItsSizeIsEmpty) {
    Monitor m([](Sources& s) {
        // Size less free space would be below zero here, or wrap if unsigned. The bar has to stay
        // at 0 in either case.
        s.disk = {.total = 100'000'000'000, .free = 120'000'000'000};
        s.usage.apps = {app("a", 2), app("b", 3)};
    });
    auto body = PopoverTabFigures::disk(*m, false);
    EXPECT_EQ(body.unit, "GB free");
    EXPECT_EQ(body.bar, 0.0);
    EXPECT_TRUE(body.caption.ends_with(" used of 100 GB")) << body.caption;
    EXPECT_EQ(body.keyValues.size(), 2u);
    EXPECT_EQ(body.keyValues[1].first, "Writing");
    EXPECT_EQ(body.listTitle, "Top Apps by Disk Writes");
    // App b writes 3000 against 2000 for a, so the list is ranked and doesn't follow the sample.
    EXPECT_EQ(titles(body.rows), (std::vector<std::string>{"b", "a"}));

    // With no volume read the size is 0, so the bar must not come from a division by it.
    Monitor none([](Sources& s) { s.disk = {}; });
    body = PopoverTabFigures::disk(*none, false);
    EXPECT_EQ(body.bar, 0.0);
    EXPECT_TRUE(body.rows.empty());
}

TEST(PopoverTabFiguresTest, EnergyListRanksByCPUAndNamesTheShareOfCPUTime) {
    Monitor m([](Sources& s) {
        // The four add up to 8.6 CPU seconds, so busy has about 70% of them, mid 23%, low 6% and
        // quiet 1%. These shares give High, Medium, Low and Low.
        s.usage.apps = {app("quiet", 1, 0.1), app("busy", 60, 6), app("mid", 20, 2), app("low", 5, 0.5)};
    });
    const auto body = PopoverTabFigures::gpu(*m, TemperatureUnit::celsius);
    EXPECT_EQ(body.value, "1") << "0.5 % rounds away from zero";
    EXPECT_EQ(body.caption, "Radeon");
    // No GPU temperature is among the readings, and the row stays with n/a instead of
    // disappearing.
    EXPECT_EQ(body.keyValues[1], (std::pair<std::string, std::string>{"Temperature", "n/a"}));
    EXPECT_EQ(body.listTitle, "Top Apps by Energy");
    EXPECT_EQ(titles(body.rows), (std::vector<std::string>{"busy", "mid", "low", "quiet"}));
    EXPECT_EQ(values(body.rows), (std::vector<std::string>{"High", "Medium", "Low", "Low"}));

    // Nothing used the CPU: every app is low, in the sample's order, with empty bars.
    Monitor idle([](Sources& s) { s.usage.apps = {app("first", 0), app("second", 0)}; });
    const auto still = PopoverTabFigures::gpu(*idle, TemperatureUnit::celsius);
    EXPECT_EQ(titles(still.rows), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(values(still.rows), (std::vector<std::string>{"Low", "Low"}));
    // The largest app is at 0 here, so the bars have nothing to be measured against.
    EXPECT_EQ(still.rows.front().fraction, 0.0);
}

TEST(PopoverTabFiguresTest, SoundHeroByTheDefaultOutput) {
    struct Case {
        std::optional<AudioDevice> output;
        std::string value, unit, caption;
    };
    const auto device = [](std::optional<float> volume, bool muted) {
        return AudioDevice{1, "Speakers", true, volume, muted};
    };
    // Only a device marked as default counts, so a list holding just another output reads like an
    // empty one. Mute drops the percent sign even when the volume is unknown, but the word Muted
    // needs a known volume. The volume is cut, so 0.999 shows 99 and not a full 100.
    const std::vector<Case> cases = {
        {std::nullopt, "n/a", "%", "No output"},
        {AudioDevice{1, "Not default", false, 0.5f, false}, "n/a", "%", "No output"},
        {device(std::nullopt, false), "n/a", "%", "Speakers"},
        {device(std::nullopt, true), "n/a", "", "Speakers"},
        {device(0.6f, true), "Muted", "", "Speakers"},
        {device(0.6f, false), "60", "%", "Speakers"},
        {device(0.999f, false), "99", "%", "Speakers"},
    };
    for (const auto& c : cases) {
        Monitor m([&](Sources& s) {
            // Without an output the list is left as the readings had it, which stands for a
            // machine with no sound device.
            if (c.output) s.audio.outputs = {*c.output};
        });
        const auto body = PopoverTabFigures::sound(*m);
        EXPECT_EQ(std::tie(body.value, body.unit, body.caption), std::tie(c.value, c.unit, c.caption))
            << c.value << " " << c.caption;
        EXPECT_EQ(body.empty, "Nothing is playing.");
    }
}

TEST(PopoverTabFiguresTest, SoundListsFiveActiveClientsByName) {
    Monitor m([](Sources& s) {
        s.appOfPIDs = {{10, "Firefox"}};
        // Six of these clients are active, so the last one, 16, is cut from the list of five. The
        // paused one is dropped before that and doesn't use up a place. A pid without a known app
        // is listed by its number.
        s.audio.clients = {{10, std::nullopt, true, false},
                           {11, std::string("org.gnome.Music"), false, false}, // paused: not listed
                           {12, std::nullopt, true, true},
                           {13, std::nullopt, true, false},
                           {14, std::nullopt, true, false},
                           {15, std::nullopt, true, false},
                           {16, std::nullopt, true, false}};
    });
    const auto body = PopoverTabFigures::sound(*m);
    EXPECT_EQ(titles(body.rows),
              (std::vector<std::string>{"Firefox", "PID 12", "PID 13", "PID 14", "PID 15"}));
    // Client 12 plays and records at once, and recording is what its row says.
    EXPECT_EQ(body.rows[1].value, "Recording");
    EXPECT_EQ(body.rows[0].value, "Playing");
    EXPECT_FALSE(body.rows[0].fraction.has_value());
    // The placeholder text is filled in only when there are no rows to show.
    EXPECT_TRUE(body.empty.empty());
}

TEST(PopoverTabFiguresTest, BluetoothCountsConnectedOfPairedAndListsSix) {
    Monitor m;
    // Two batteries share one row, which shows 80 for 80 and 70.
    BluetoothDevice buds{"Buds", true, "audio-headphones", {{"Left", 80}, {"Right", 70}}};
    BluetoothDevice mouse{"Mouse", false, "input-mouse", {}};
    BluetoothDevice keys{"Keys", false, "input-keyboard", {}};
    m.monitor->applyBluetooth({buds, mouse, keys});
    auto body = PopoverTabFigures::bluetooth(*m);
    EXPECT_EQ(body.value + " " + body.unit, "1 connected");
    EXPECT_EQ(body.caption, "3 paired");
    ASSERT_EQ(body.rows.size(), 3u);
    EXPECT_EQ(body.rows[0].value, "80%");
    EXPECT_DOUBLE_EQ(*body.rows[0].fraction, 0.8);
    EXPECT_EQ(body.rows[0].subtitle, "Connected");
    EXPECT_EQ(body.rows[1].subtitle, "Not connected");
    // A device that reports no battery gets no bar at all, which is different from an empty bar
    // that would mean a flat battery.
    EXPECT_FALSE(body.rows[1].fraction.has_value());
    EXPECT_EQ(body.rows[1].value, "");

    std::vector<BluetoothDevice> seven(7, mouse);
    for (int i = 0; i < 7; ++i)
        seven[std::size_t(i)].name = "Mouse " + std::to_string(i);
    // A new reading replaces the earlier devices, so the caption below says 7 paired and not 10.
    m.monitor->applyBluetooth(seven);
    body = PopoverTabFigures::bluetooth(*m);
    // The list stops at six rows, but the caption still counts every paired device.
    EXPECT_EQ(body.rows.size(), 6u);
    EXPECT_EQ(body.caption, "7 paired");
}

TEST(PopoverTabFiguresTest, OverviewRowsSumUpAndOpenTheirTabs) {
    Monitor m([](Sources& s) {
        s.cpu.total = 12.5;
        s.disk = {};
    });
    const auto rows = PopoverTabFigures::overviewRows(*m, 0, 1, false);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(titles(rows),
              (std::vector<std::string>{"CPU", "Memory", "Disk", "Network", "Projects", "Agents"}));
    EXPECT_EQ(rows[0].value, "13%");
    // The bar is drawn from the rounded 13% and not from 12.5, so it matches the text beside it.
    // The memory bar uses the exact fraction, 10 of 16.
    EXPECT_DOUBLE_EQ(*rows[0].fraction, 0.13);
    EXPECT_DOUBLE_EQ(*rows[1].fraction, 10.0 / 16.0);
    EXPECT_EQ(rows[2].fraction, 0.0) << "no volume read yet";
    EXPECT_TRUE(rows[2].value.ends_with(" free"));
    EXPECT_TRUE(rows[3].value.starts_with("↓ "));
    // Traffic has no upper limit to measure it against, so its row has no bar.
    EXPECT_FALSE(rows[3].fraction.has_value());
    EXPECT_EQ(rows[4].value, "0 running");
    EXPECT_EQ(rows[5].value, "1 session");
    // Listed in the order of the rows, as the loop pairs them by index. The size check above keeps
    // that index within this list.
    const std::vector<PopoverTab> opens = {PopoverTab::cpu,     PopoverTab::memory,   PopoverTab::disk,
                                           PopoverTab::network, PopoverTab::projects, PopoverTab::agents};
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].opens, opens[i]) << rows[i].title;
}
