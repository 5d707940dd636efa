// The vitals pages' figures from a real monitor over fixed readings: the
// core labels, the memory kinds, the Linux texts of the neural and GPU
// pages, the neural processor's load, the leading app of each measure and
// the GPU ranking's fallback.
#include "Havlorn/Model/Vitals/VitalsPages.h"
#include "Havlorn/Model/DateTexts.h"
#include "Havlorn/Model/support/VitalsMonitor.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

using Sources = test::VitalsReadings;
using Monitor = test::VitalsMonitor;

// Each app gets two processes unless a test changes that. Leaving out the GPU share means it was
// not measured, which differs from a measured 0.
AppUsage app(std::string name, double cpu, std::uint64_t memory, std::optional<double> gpu = std::nullopt) {
    AppUsage a;
    a.name = std::move(name);
    a.cpu = cpu;
    a.memory = memory;
    a.gpu = gpu;
    a.processes = 2;
    return a;
}

// Joins value and unit with a space only when there is a unit, so one string per tile can be
// compared in tile order.
std::vector<std::string> values(const VitalsPage& page) {
    std::vector<std::string> out;
    for (const auto& t : page.tiles)
        out.push_back(t.value + (t.unit.empty() ? "" : " " + t.unit));
    return out;
}
std::vector<std::string> captions(const VitalsPage& page) {
    std::vector<std::string> out;
    for (const auto& t : page.tiles)
        out.push_back(t.caption);
    return out;
}

} // namespace

TEST(VitalsPagesTest, CPUPageLabelsCoresOnlyWhenTheirKindsAreKnown) {
    Monitor m([](Sources& s) {
        // b and c tie at 9 and both beat a, so the last tile shows whether ties go to the earlier
        // app.
        s.usage.apps = {app("a", 7, 0), app("b", 9, 0), app("c", 9, 0)};
        // Set apart from the apps' own counts, which add up to 6: the tile must show this total
        // beside "in 3 apps".
        s.usage.processCount = 120;
        // The fraction is cut off, not rounded: 1234.9 reads as 1234 rpm.
        s.fans = {{0, 1234.9, 0, 5000}};
    });
    // Both core counts are zero and no kinds are given, so the page can't tell the cores apart and
    // falls back to a plain count.
    VitalsExtras x{"AMD Ryzen 7", 0, 0, 0, {}, false, {}, {}};
    auto page = VitalsPages::cpu(*m.monitor, x);
    EXPECT_EQ(page.hero.value, "13");
    EXPECT_EQ(page.hero.subtitle, "AMD Ryzen 7");
    EXPECT_TRUE(page.cores.labels.empty());
    EXPECT_EQ(page.cores.line, "4 cores");
    EXPECT_EQ(values(page), (std::vector<std::string>{"0%", "12%", "2.50", "n/a", "120", "b"}));
    EXPECT_EQ(captions(page),
              (std::vector<std::string>{"your apps", "the kernel", "across 4 cores", "Fans at 1234 rpm",
                                        "in 3 apps", "9.0% · 2 processes"}));
    EXPECT_EQ(page.tiles.back().filter, "b") << "the first of equal leaders";
    x.efficiencyCores = 2;
    x.performanceCores = 2;
    // Linux numbers the performance cores first; the kinds read by number win over counting.
    for (const auto& [kinds, labels] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"", {"P", "P", "E", "E"}},
                                                                       {"PPEE", {"P", "P", "E", "E"}},
                                                                       {"EP P", {"E", "P", "", "P"}},
                                                                       {"PE", {"P", "E", "", ""}}}) {
        // A blank in the kinds leaves that core unlabelled, and a text shorter than the four cores
        // leaves the rest unlabelled; the counts don't fill such gaps.
        x.coreKinds = kinds;
        page = VitalsPages::cpu(*m.monitor, x);
        EXPECT_EQ(page.cores.labels, labels) << '"' << kinds << '"';
    }
    // The last kinds text named one core of each kind, yet the line still says two and two,
    // because it comes from the counts.
    EXPECT_EQ(page.cores.line, "2 efficiency · 2 performance");
}

TEST(VitalsPagesTest, LeadingAppOfOneProcessSaysProcess) {
    Monitor m([](Sources& s) {
        auto lone = app("lone", 9, 1 << 20);
        lone.processes = 1;
        s.usage.apps = {lone};
    });
    EXPECT_EQ(VitalsPages::cpu(*m.monitor, {}).tiles.back().caption, "9.0% · 1 process");
    EXPECT_NE(VitalsPages::memory(*m.monitor, {}).tiles.back().caption.find(" · 1 process"),
              std::string::npos);
}

TEST(VitalsPagesTest, MemoryCachedIsWhatIsNeitherUsedNorFree) {
    Monitor m;
    const auto page = VitalsPages::memory(*m.monitor, {});
    ASSERT_EQ(page.byType.size(), 4u);
    EXPECT_EQ(page.byType[3].label, "Cached");
    EXPECT_DOUBLE_EQ(page.byType[3].value, double(3ull << 30));
    EXPECT_EQ(page.tiles.back().value, "n/a") << "no apps, no largest app";
    EXPECT_EQ(page.tiles.back().caption, "");
    // Each share is rounded on its own: 2 of 16 is 12.5% and becomes 13 twice, so the legend may
    // add up to 101. A total of zero gives zeros instead of a division by zero.
    EXPECT_EQ(VitalsPages::legendShares({8, 4, 2, 2}), (std::vector<int>{50, 25, 13, 13}));
    EXPECT_EQ(VitalsPages::legendShares({0, 0}), (std::vector<int>{0, 0}));
    EXPECT_EQ(VitalsPages::pressureLevel(45), "Normal");
    // 75 still belongs to the middle level; the next one starts just above it.
    EXPECT_EQ(VitalsPages::pressureLevel(75), "Elevated");
    EXPECT_EQ(VitalsPages::pressureLevel(75.01), "High");
}

TEST(VitalsPagesTest, NeuralAndGPUPagesSayWhatLinuxMeasures) {
    // No app has a GPU share here, so the GPU page has to rank by CPU, and b leads with 50.
    Monitor unmeasured([](Sources& s) { s.usage.apps = {app("a", 5, 0), app("b", 50, 0)}; });
    auto neural = VitalsPages::neural(*unmeasured.monitor, {});
    EXPECT_EQ(neural.hero.value, "n/a");
    EXPECT_EQ(neural.hero.subtitle, "No neural processor found.") << "one line that fits the hero";
    EXPECT_EQ(values(neural), (std::vector<std::string>{"n/a", "n/a", "n/a", "n/a", "n/a"}));
    EXPECT_EQ(neural.primary, AppColumn::energy);
    auto gpu = VitalsPages::gpu(*unmeasured.monitor, {});
    EXPECT_EQ(gpu.primary, AppColumn::cpu);
    EXPECT_EQ(gpu.tiles.back().value, "b");
    EXPECT_EQ(gpu.tiles.back().caption, "50.0% CPU");
    EXPECT_EQ(gpu.note, "This graphics driver reports no GPU use per app, so apps are ranked by CPU.");
    // The ranking column comes first in the table, followed by the others.
    EXPECT_EQ(AppTableRows::columns(gpu.primary, gpu.others),
              (std::vector{AppColumn::cpu, AppColumn::energy, AppColumn::memory, AppColumn::processes}));

    Monitor measured([](Sources& s) {
        // The order is reversed between the measures: b leads by CPU and a by GPU, so the leading
        // tile proves which one the page ranked by.
        s.usage.apps = {app("a", 5, 0, 30.0), app("b", 50, 0, 2.0)};
        s.usage.gpuMeasured = true;
        s.power = PowerReader::Reading{0, 3.25, 11.04, 1.5};
    });
    gpu = VitalsPages::gpu(*measured.monitor, {});
    EXPECT_EQ(gpu.primary, AppColumn::gpu);
    EXPECT_EQ(gpu.tiles.back().value, "a");
    EXPECT_EQ(gpu.tiles.back().caption, "30.0% GPU");
    EXPECT_EQ(gpu.tiles[3].caption, "hottest CPU sensor");
    EXPECT_EQ(gpu.note, "GPU use per app comes from the graphics driver.");
    neural = VitalsPages::neural(*measured.monitor, {});
    // 3.25 lies exactly between two tenths and is shown as 3.2, unlike the halves in percentText,
    // which go away from zero. The power readings fill their tiles although no neural processor
    // was found.
    EXPECT_EQ(values(neural), (std::vector<std::string>{"n/a", "n/a", "11.0 W", "3.2 W", "1.5 W"}));
}

TEST(VitalsPagesTest, NeuralPageChartsTheProcessorsBusyShare) {
    // The flag says that this processor can report busy time, while the empty load says none has
    // been read so far; the page shows that as 0 and not as n/a.
    Monitor m([](Sources& s) { s.neural = NeuralReader::Reading{"Intel NPU", true, std::nullopt}; });
    auto page = VitalsPages::neural(*m.monitor, {});
    EXPECT_EQ(std::tie(page.hero.value, page.hero.unit, page.hero.subtitle),
              std::tuple("0", "%", "Idle · Intel NPU"))
        << "a first read has no load yet";
    for (const double busy : {40.0, 10.0}) {
        // The reading has to change before the tick that samples it. The empty first read adds no
        // point, so the series holds just 40 and 10, with an average of 25 and a peak of 40.
        m.readings->neural->busy = busy;
        m.tick();
    }
    page = VitalsPages::neural(*m.monitor, {});
    EXPECT_EQ(std::tie(page.hero.value, page.hero.subtitle), std::tuple("10", "Light use · Intel NPU"));
    EXPECT_EQ(page.hero.series.front().values, (std::vector<double>{40, 10}));
    EXPECT_EQ(page.hero.yMax, 100.0);
    EXPECT_EQ(values(page)[0], "25%");
    EXPECT_EQ(values(page)[1], "40%");

    // With the flag false the processor is known but can't be measured, so the page names it and
    // gives no figure.
    Monitor silent([](Sources& s) { s.neural = NeuralReader::Reading{"habanalabs", false, std::nullopt}; });
    page = VitalsPages::neural(*silent.monitor, {});
    EXPECT_EQ(std::tie(page.hero.value, page.hero.subtitle),
              std::tuple("n/a", "habanalabs reports no busy time."));

    const struct {
        double percent;
        const char* word;
    } words[] = {{0, "Idle"},         {0.49, "Idle"}, {0.5, "Light use"},
                 {24.9, "Light use"}, {25, "Busy"},   {100, "Busy"}};
    // The lower bounds belong to the higher word: 0.5 is already light use and 25 is already busy.
    for (const auto& w : words)
        EXPECT_EQ(VitalsPages::neuralActivity(w.percent), w.word) << w.percent;
}

TEST(VitalsPagesTest, GPUSharesArriveOnlyWhileAViewWantsThem) {
    Monitor m([](Sources& s) {
        s.usage.apps = {app("Game", 5, 0), app("Shell", 1, 0)};
        // Shares are matched to apps by name; Shell is left out on purpose to test an app without
        // an entry.
        s.gpuShares = std::map<std::string, double>{{"Game", 62.5}};
    });
    EXPECT_FALSE(m.monitor->usage().gpuMeasured) << "nobody asked";
    // Asking for shares raises the watcher count, and the tick after it brings them into the
    // usage.
    m.monitor->startGPU();
    m.monitor->tick();
    ASSERT_TRUE(m.monitor->usage().gpuMeasured);
    EXPECT_EQ(m.monitor->usage().apps[0].gpu, 62.5);
    EXPECT_EQ(m.monitor->usage().apps[1].gpu, 0.0) << "measured apps without a client use none";
    auto page = VitalsPages::gpu(*m.monitor, {});
    EXPECT_EQ(page.tiles.back().caption, "62.5% GPU");
    m.monitor->stopGPU();
    // One stop more than there were starts: a count of -1 would swallow the next start and leave a
    // view without its shares.
    m.monitor->stopGPU();
    EXPECT_EQ(m.monitor->gpuWatchers(), 0) << "never below zero";
    // A tick runs before the flag is read again, so the check sees usage gathered with nobody
    // watching.
    m.monitor->tick();
    EXPECT_FALSE(m.monitor->usage().gpuMeasured);
}

// The week holds today's counted bytes and the saved readings of the six days
// before it, so it never reads less than today; today says since when it counts.
TEST(VitalsPagesTest, TheWeekHoldsTodayAndTodaySaysSinceWhenItCounts) {
    // A whole number of days since 1970, 20833 times 86400, so the offsets below count from a
    // day's start in UTC.
    const Timestamp day = Timestamp::fromSecondsSince1970(1'799'971'200);
    const Timestamp now = day + 8 * 3600.0;
    std::deque<MetricPoint> points;
    // One reading too old, two inside the six earlier days and one from today, an hour after the
    // day began.
    for (const double at : {-8 * 86400.0, -86400.0, -300.0, 3600.0}) {
        MetricPoint p;
        p.time = day + at;
        p.down = 10;
        p.up = 0;
        points.push_back(p);
    }
    DayTotals today = DayTotals::fresh(day);
    today.down = 16'300'000;
    today.up = 100;
    // Two saved readings before today count (eight days back is out); today's comes from its totals.
    EXPECT_DOUBLE_EQ(VitalsPages::weekBytes(points, now, today), 2 * 10 * 300.0 + 16'300'100);
    EXPECT_EQ(VitalsPages::sinceText(today), "since midnight");
    today.netSince = day + 10 * 3600.0 + 42 * 60;
    // The expected time goes through DateTexts too, so the check doesn't depend on the machine's
    // time format or zone.
    EXPECT_EQ(VitalsPages::sinceText(today), "since " + DateTexts::shortTime(*today.netSince).toStdString());
    // The disk counts only while Havlorn runs, and says so.
    EXPECT_EQ(VitalsPages::diskSinceText(today), "since midnight");
    today.diskSince = day + 9 * 3600.0;
    EXPECT_EQ(VitalsPages::diskSinceText(today),
              "since " + DateTexts::shortTime(*today.diskSince).toStdString());
    // diskSince is still set from the step above, which shows that this flag wins over a start
    // time.
    today.diskWhileOpen = true;
    EXPECT_EQ(VitalsPages::diskSinceText(today), "while Havlorn runs");
}
