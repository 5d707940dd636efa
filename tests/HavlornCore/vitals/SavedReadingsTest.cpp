/*
 * Feeds SavedReadings hand-made samples and checks what lands in a MetricStore on disk. Each
 * record() call adds a sample to the pending list. Once two are held, the store has loaded and 300
 * seconds have passed since its newest point, the call folds the list into one point, empties it
 * and returns true. The times are arguments, so minutes pass without waiting.
 */
#include "HavlornCore/vitals/SavedReadings.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <future>

using namespace havlorn;
using test::TempDir;

namespace {

const Timestamp t0 = Timestamp::fromSecondsSince1970(1'767'225'600);

MetricPoint sample(double cpu, std::uint64_t memory = 100, std::optional<double> temperature = std::nullopt) {
    MetricPoint s;
    s.cpu = cpu;
    s.memoryUsed = memory;
    s.memoryTotal = 999; // not used: the saving tick's total is
    s.gpu = 10;
    s.temperature = temperature;
    return s;
}

// dir must stay declared before store: the store's path lies inside it, and members are destroyed
// in reverse order. Waiting for the load matters because no point is due before it ends.
struct Rig {
    TempDir dir;
    MetricStore store{dir / "metrics.json"};
    SavedReadings readings;
    Rig() { store.waitUntilLoaded(); }
};

TEST(SavedReadings, firstCallKeepsASampleAndTheSecondSavesTheMean) {
    Rig rig;
    EXPECT_FALSE(rig.readings.record(sample(10, 100, 60), 1000, rig.store, t0));
    // Both samples fold into one point: cpu (10 + 30) / 2 = 20, memory (100 + 201) / 2 = 150.5 cut
    // to 150. The total is the 2000 passed here, not a mean with 1000, and the temperature is 70,
    // not the mean 65.
    EXPECT_TRUE(rig.readings.record(sample(30, 201, 70), 2000, rig.store, t0 + 2));
    ASSERT_EQ(rig.store.points().size(), 1u);
    const auto& p = rig.store.points()[0];
    EXPECT_EQ(p.time, t0 + 2);
    EXPECT_EQ(p.cpu, 20);
    EXPECT_EQ(p.memoryUsed, 150u) << "mean with the fraction dropped";
    EXPECT_EQ(p.memoryTotal, 2000u);
    EXPECT_EQ(p.temperature, 70);
    EXPECT_EQ(p.gpu, 10);
    EXPECT_TRUE(rig.readings.pending.empty());
}

TEST(SavedReadings, dueExactlyThreeHundredSecondsAfterTheNewestPoint) {
    Rig rig;
    rig.readings.record(sample(1), 1, rig.store, t0);
    rig.readings.record(sample(1), 1, rig.store, t0 + 1);
    ASSERT_EQ(rig.store.points().size(), 1u);
    rig.readings.record(sample(1), 1, rig.store, t0 + 2);
    // The newest point sits at t0 + 1, so 299.9 s later is too early and this sample joins the one
    // from t0 + 2. At 300 s the limit itself counts as due.
    EXPECT_FALSE(rig.readings.record(sample(1), 1, rig.store, t0 + 1 + 299.9));
    EXPECT_EQ(rig.readings.pending.size(), 2u);
    EXPECT_TRUE(rig.readings.record(sample(1), 1, rig.store, t0 + 1 + 300));
    EXPECT_FALSE(rig.store.points().back().temperature);
}

TEST(SavedReadings, topCPUSumsAcrossSamplesAndKeepsTheTwelveBusiest) {
    Rig rig;
    MetricPoint a = sample(1), b = sample(1);
    SavedReadings::addCPUSeconds(a, "tiny", 0.01);
    SavedReadings::addCPUSeconds(a, "small", 0.011);
    for (int i = 0; i < 12; ++i)
        SavedReadings::addCPUSeconds(a, "app" + std::to_string(i), 1 + i);
    SavedReadings::addCPUSeconds(b, "small", 20); // summed to 20.011
    SavedReadings::addCPUSeconds(b, "app0", 0.5); // 1.5: thirteenth place
    rig.readings.record(a, 1, rig.store, t0);
    rig.readings.record(b, 1, rig.store, t0 + 1);
    // After summing, small (20.011) and app11 down to app1 (12 to 2) fill the twelve places, so
    // app0 with 1 + 0.5 = 1.5 falls out.
    const auto& top = rig.store.points()[0].topCPU;
    EXPECT_EQ(top.size(), 12u);
    EXPECT_FALSE(top.contains("tiny"));
    EXPECT_FALSE(top.contains("app0"));
    EXPECT_DOUBLE_EQ(top.at("small"), 20.011);
}

TEST(SavedReadings, aSampleSumsTheApplicationsAndKeepsMachineFigures) {
    std::vector<AppUsage> apps(2);
    apps[0].name = "Editor";
    apps[0].power = 1.5;
    apps[0].diskRead = 10;
    apps[0].diskWrite = 20;
    apps[0].cpuSeconds = 0.5;
    apps[1].name = "Idle";
    apps[1].diskWrite = 5;
    apps[1].cpuSeconds = 0.01;
    const MetricPoint s = SavedReadings::sample({.cpu = 40,
                                                 .memoryUsed = 7,
                                                 .memoryTotal = 9,
                                                 .down = 3,
                                                 .up = 4,
                                                 .apps = apps,
                                                 .temperature = 55,
                                                 .gpu = 0});
    EXPECT_EQ(s.cpu, 40);
    EXPECT_EQ(s.down, 3);
    EXPECT_EQ(s.power, 1.5);
    EXPECT_EQ(s.diskRead, 10);
    EXPECT_EQ(s.diskWrite, 25);
    // Idle's 0.01 s is too little for topCPU, yet its disk writes are in the 25 above.
    EXPECT_EQ(s.topCPU, (std::map<std::string, double>{{"Editor", 0.5}}));
    EXPECT_EQ(s.gpu, 0) << "always present";
    EXPECT_EQ(s.temperature, 55);
}

TEST(SavedReadings, noPointIsDueWhileTheStoreIsLoading) {
    TempDir dir;
    std::promise<void> release;
    auto gate = release.get_future().share();
    MetricStore store(dir / "metrics.json", [gate] { gate.wait(); });
    SavedReadings readings;
    EXPECT_FALSE(readings.record(sample(1), 1, store, t0));
    EXPECT_FALSE(readings.record(sample(1), 1, store, t0 + 2));
    EXPECT_EQ(readings.pending.size(), 2u);
    // The load waits on the gate, so the release has to come before waitUntilLoaded or neither
    // would finish. With two samples already held, the first call after loading saves at once.
    release.set_value();
    store.waitUntilLoaded();
    EXPECT_TRUE(readings.record(sample(1), 1, store, t0 + 4));
    EXPECT_EQ(store.points().size(), 1u);
}

} // namespace
