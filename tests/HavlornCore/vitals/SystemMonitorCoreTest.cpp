/*
 * Runs SystemMonitorCore on scripted readers, a timer that never fires and a clock set by the
 * test, so each tick happens only when a test causes it. A tick reads the sources, publishes
 * fields, adds rate times seconds to the day's totals, feeds the alerts and hands a sample to the
 * metrics store. The tests follow those paths across many ticks and across restarts that share the
 * same defaults and files. Fixture ties the parts together, and its tickAfter() keeps the clocks
 * in step, which the totals depend on.
 */
#include "HavlornCore/vitals/SystemMonitorCore.h"

#include "HavlornCore/vitals/FakeDefaults.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>

using namespace havlorn;
using test::FakeDefaults;
using test::TempDir;
using F = MonitorField;

namespace {

// Scripted readers: each read gives the current values; `monotonic` is what
// the network counters are stamped with.
struct FakeSources : VitalsSources {
    HostVitals::Memory memory{.total = 1000, .used = 500};
    HostVitals::Disk disk{.total = 100, .free = 50};
    double cpuTotal = 10;
    double down = 0, up = 0;
    double monotonic = 0;
    AppUsageSample usage;
    PidTable<std::string> apps;
    PidTable<double> cpus;
    std::map<std::string, NetUsageSampler::Rates> netRates;
    std::vector<Sensor> sensors;
    std::optional<PowerReader::Reading> power;
    std::optional<NeuralReader::Reading> neural;
    std::vector<BluetoothDevice> bluetooth;
    std::uint64_t received = 0, sent = 0; // the kernel's counters
    std::optional<Boot> boot;
    // Counts of the costly reads, which tests compare with the number of ticks to check how often
    // each reader is asked.
    int sensorReads = 0, bluetoothReads = 0, netSamples = 0, audioReads = 0, gpuToolReads = 0;
    bool netRunning = false;

    std::optional<HostVitals::CPU> readCPU(std::vector<HostVitals::CPUTicks>&) override {
        HostVitals::CPU c;
        c.total = cpuTotal;
        return c;
    }
    HostVitals::Memory readMemory() override { return memory; }
    double readPressure() override { return 20; }
    HostVitals::Network readNetwork(std::optional<HostVitals::NetworkTotals>& last) override {
        // The totals carry the fake monotonic time, so the span a network rate covers follows
        // tickAfter() and not the real time between two calls.
        last = HostVitals::NetworkTotals{received, sent, monotonic};
        return {.down = down, .up = up, .received = received, .sent = sent};
    }
    std::optional<Boot> readBoot() override { return boot; }
    HostVitals::Disk readDisk() override { return disk; }
    HostVitals::Battery readBattery() override { return {}; }
    AppUsageSample sampleApps() override { return usage; }
    const PidTable<std::string>& appOfPID() const override { return apps; }
    const PidTable<double>& cpuByPID() const override { return cpus; }
    std::optional<std::map<std::string, NetUsageSampler::Rates>>
    sampleNet(bool wanted, const PidTable<std::string>&) override {
        // The monitor asks on each tick, wanted or not. A call with false is how it tells the
        // sampler to stop, and nullopt means there are no rates to merge.
        netRunning = wanted;
        if (!wanted) return std::nullopt;
        ++netSamples;
        return netRates;
    }
    GPUReader::GPU readGPU(bool askTools) override {
        if (askTools) ++gpuToolReads;
        return {};
    }
    std::optional<PowerReader::Reading> readPower() override { return power; }
    std::optional<NeuralReader::Reading> readNeural() override { return neural; }
    std::vector<Sensor> readSensors() override {
        ++sensorReads;
        return sensors;
    }
    std::vector<Fan> readFans() override { return {}; }
    AudioReader::Snapshot readAudio() override {
        ++audioReads;
        return {};
    }
    BluetoothDevice::Reading readBluetooth() override {
        ++bluetoothReads;
        return {bluetooth};
    }
};

// Only notes what it is told. running holds the current interval and is empty while stopped;
// starts tells a restarted timer from one left alone. No tick ever comes from here.
struct FakeTimer : TickTimer {
    std::optional<double> running;
    int starts = 0;
    void start(double seconds) override {
        running = seconds;
        ++starts;
    }
    void stop() override { running.reset(); }
};

// Records every announcement and counts ticks through the tick counter field.
class Recorder : public SystemMonitorCore {
  public:
    using SystemMonitorCore::SystemMonitorCore;
    std::vector<F> announced;
    // Virtual calls made while the base class is under construction do not reach announce() below,
    // so the list holds only what was announced after that.
    int count(F f) const { return static_cast<int>(std::count(announced.begin(), announced.end(), f)); }

  protected:
    void announce(F field) override { announced.push_back(field); }
};

// sources and timer point into objects the monitor owns, so they are valid only until the next
// start(). The clock and poster lambdas capture this, so a Fixture must not be moved. monitor is
// declared last and therefore destroyed first, while the defaults and folder it uses still exist.
struct Fixture {
    TempDir dir;
    FakeDefaults defaults;
    FakeSources* sources = nullptr;
    FakeTimer* timer = nullptr;
    Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);
    // 28,800 s before now, so the tests begin 8 hours into the day. The day changes only when a
    // test assigns this field, however far now moves.
    Timestamp day = Timestamp::fromSecondsSince1970(1'799'971'200);
    std::vector<std::string> posted;
    std::unique_ptr<Recorder> monitor;

    Fixture() { start(); }
    // A new monitor over the same defaults, as after a restart of the app.
    void start(std::unique_ptr<FakeSources> s = std::make_unique<FakeSources>()) {
        // The old monitor goes before the new one opens the same files and defaults, so two never
        // work on them at once.
        monitor.reset();
        auto t = std::make_unique<FakeTimer>();
        // Both raw pointers are taken before the move below empties the unique_ptrs.
        sources = s.get();
        timer = t.get();
        SystemMonitorCore::Options o;
        o.metricsURL = dir / "metrics.json";
        o.alertsURL = dir / "alerts.json";
        o.poster = [this](const std::string& title, const std::string&, const std::string&) {
            posted.push_back(title);
        };
        o.clock.now = [this] { return now; };
        o.clock.startOfDay = [this](Timestamp) { return day; };
        monitor = std::make_unique<Recorder>(std::move(s), std::move(t), defaults, std::move(o));
        // Until the history has loaded no point is due, so without this wait the tests that count
        // points would depend on thread timing.
        monitor->store().waitUntilLoaded();
    }
    // One tick `seconds` after the previous one, as the timer would run it.
    void tickAfter(double seconds) {
        // Wall clock, network stamp and usage span move by the same amount. Totals are rate times
        // the seconds covered, so if one lagged behind, the expected figures would no longer hold.
        now += seconds;
        sources->monotonic += seconds;
        sources->usage.seconds = seconds;
        monitor->tick();
    }
    int ticks() const { return monitor->tickCount(); }
};

// The disk figures are rates per second, while cpuSeconds is the amount used during one sample.
// Note that writes come before reads in the arguments.
AppUsage app(std::string name, double diskWrite, double diskRead = 0, double cpuSeconds = 0) {
    AppUsage a;
    a.name = std::move(name);
    a.diskWrite = diskWrite;
    a.diskRead = diskRead;
    a.cpuSeconds = cpuSeconds;
    return a;
}

TEST(SystemMonitorCadence, WatchersSwitchBetweenIdleAndWatchedIntervals) {
    Fixture f;
    auto& m = *f.monitor;
    EXPECT_EQ(f.ticks(), 0) << "creating the monitor runs no tick";
    EXPECT_FALSE(f.timer->running);

    m.start(30);
    EXPECT_EQ(f.ticks(), 1);
    EXPECT_EQ(f.timer->running, 30);
    m.start(30);
    EXPECT_EQ(f.ticks(), 1) << "the same interval again changes nothing";
    EXPECT_EQ(f.timer->starts, 1);

    m.addWatcher();
    EXPECT_EQ(f.ticks(), 2) << "the first watcher ticks at once";
    EXPECT_EQ(f.timer->running, 2);
    m.addWatcher();
    EXPECT_EQ(f.ticks(), 2);
    EXPECT_EQ(m.watchers(), 2);

    m.stopWatching();
    EXPECT_EQ(f.ticks(), 2) << "one watcher left: still fast";
    EXPECT_EQ(f.timer->running, 2);
    m.stopWatching();
    EXPECT_EQ(f.ticks(), 3) << "the last one leaves: a tick at once";
    EXPECT_EQ(f.timer->running, 30);
    // The count of watchers picks the interval: 2 s while at least one is there, the 30 s given to
    // start() when none is.
    EXPECT_EQ(m.timer(), 30);

    const int watcherNotes = m.count(F::watchers);
    // One stopWatching() too many leaves the count at 0 and announces nothing, but it still
    // restarts the idle timer, and that restart brings a tick.
    m.stopWatching();
    EXPECT_EQ(m.watchers(), 0);
    EXPECT_EQ(m.count(F::watchers), watcherNotes) << "no change below 0";
    EXPECT_EQ(f.ticks(), 4) << "a fresh idle timer ticks at once";
    EXPECT_EQ(f.timer->running, 30);
}

TEST(SystemMonitorCadence, AWatcherBeforeTheFirstStartStartsFast) {
    Fixture f;
    f.monitor->addWatcher();
    EXPECT_EQ(f.ticks(), 1);
    EXPECT_EQ(f.timer->running, 2);
}

TEST(SystemMonitorTick, TotalsUseTheSecondsEachRateCovers) {
    Fixture f;
    auto& m = *f.monitor;
    f.sources->down = 1000;
    f.sources->up = 10;
    // Both apps add to the totals: writes are 100 + 50 = 150 a second and reads 40. Over 0 + 30 +
    // 5 = 35 s that makes 5,250 written and 1,400 read.
    f.sources->usage.apps = {app("Editor", 100, 40), app("Shell", 50)};

    f.tickAfter(0);  // first read: nothing measured yet
    f.tickAfter(30); // the idle cadence
    f.tickAfter(5);  // the popover opens 5 s later: 5 s of traffic, not 30
    EXPECT_DOUBLE_EQ(m.dayTotals().down, 35 * 1000.0);
    EXPECT_DOUBLE_EQ(m.dayTotals().up, 35 * 10.0);
    EXPECT_DOUBLE_EQ(m.dayTotals().written, 35 * 150.0);
    EXPECT_DOUBLE_EQ(m.dayTotals().read, 35 * 40.0);
    // The whole-number counter and the floating-point day total are kept separately and have to
    // agree.
    EXPECT_EQ(m.writtenToday(), 35u * 150u);
}

TEST(SystemMonitorTick, ByteCountsStayInRange) {
    struct Case {
        const char* name;
        double rate;
        std::uint64_t expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // 10.05 a second over 10 s is 100.5, stored as 100. A finite product too large for 64 bits is
    // held at the maximum, while infinity, NaN and negative rates add 0, so one bad reading can't
    // spoil the rest of the day.
    for (const auto& c : std::vector<Case>{{"fraction dropped", 10.05, 100},
                                           {"beyond 2^64", 1e300, max},
                                           {"infinite", inf, 0},
                                           {"not a number", nan, 0},
                                           {"negative", -5, 0}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.sources->usage.apps = {app("A", c.rate)};
        f.tickAfter(0);
        f.tickAfter(10);
        EXPECT_EQ(f.monitor->writtenToday(), c.expected);
        // The floating-point total needs its own check: once infinite or NaN, no later addition
        // would make it finite again.
        EXPECT_TRUE(std::isfinite(f.monitor->dayTotals().written));
    }
    Fixture f;
    f.sources->usage.apps = {app("A", 1e300)};
    // The second tick adds to a counter that is already at its maximum, where plain unsigned
    // addition would wrap round to a small number.
    f.tickAfter(10);
    f.tickAfter(10);
    EXPECT_EQ(f.monitor->writtenToday(), max) << "a full counter stays full";
}

TEST(SystemMonitorTick, ANewDayStartsBothTotalsAfresh) {
    Fixture f;
    auto& m = *f.monitor;
    f.sources->usage.apps = {app("A", 100)};
    f.tickAfter(0);
    f.tickAfter(10);
    ASSERT_EQ(m.writtenToday(), 1000u);
    // Only the start of the day moves. The reset comes from comparing days, and it happens before
    // this tick's 2 s × 100 = 200 bytes are added; the other order would lose them.
    f.day = f.day + 86'400;
    f.tickAfter(2);
    EXPECT_EQ(m.writtenDay(), f.day);
    EXPECT_EQ(m.writtenToday(), 200u) << "reset, then this tick's bytes";
    EXPECT_EQ(m.dayTotals().day, f.day);
    EXPECT_DOUBLE_EQ(m.dayTotals().written, 200);
}

TEST(SystemMonitorTick, SensorsOnEveryThirdTickOnceKnown) {
    Fixture f;
    f.sources->sensors = {{"coretemp Package id 0", 50}};
    std::vector<int> readOn;
    for (int i = 1; i <= 7; ++i) {
        const int before = f.sources->sensorReads;
        f.tickAfter(2);
        if (f.sources->sensorReads > before) readOn.push_back(i);
    }
    // The first tick reads, then each third one after it: 1, 4, 7. Sound and the GPU tools follow
    // the same rhythm here.
    EXPECT_EQ(readOn, (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(f.sources->audioReads, 3);
    EXPECT_EQ(f.sources->gpuToolReads, 3);
    EXPECT_EQ(f.monitor->temperatureHistory().size(), 7u) << "the last reading stands between reads";

    Fixture none;
    for (int i = 0; i < 4; ++i)
        none.tickAfter(2);
    // An empty sensor list doesn't start the every-third-tick rhythm, so sensors that turn up late
    // are found on the next tick.
    EXPECT_EQ(none.sources->sensorReads, 4) << "no sensor known: every tick looks";
    EXPECT_TRUE(none.monitor->temperatureHistory().empty());
    // Sound and GPU tools start child processes: every third tick all the same.
    EXPECT_EQ(none.sources->audioReads, 2);
    EXPECT_EQ(none.sources->gpuToolReads, 2);
}

TEST(SystemMonitorTick, DayTotalsSavedEveryThirtiethTick) {
    Fixture f;
    f.sources->down = 1;
    for (int i = 0; i < 29; ++i)
        f.tickAfter(2);
    // The totals live only in memory until the thirtieth tick writes them to the defaults.
    EXPECT_FALSE(f.defaults.dataValue("monitor.today"));
    f.tickAfter(2);
    const auto stored = f.defaults.dataValue("monitor.today");
    ASSERT_TRUE(stored);
    const auto decoded = DayTotals::decode(*stored);
    ASSERT_TRUE(decoded);
    // Equality with the live totals shows that the save comes after this tick's share has been
    // added.
    EXPECT_EQ(*decoded, f.monitor->dayTotals());
}

// Today's network figures take in what the kernel counted while Havlorn was
// not running, where the counters can tell; else they say since when they count.
TEST(SystemMonitorTick, TodaysNetworkJoinsTheKernelCountersOfThisBoot) {
    // Builds readers with a given boot id, uptime and kernel counters. The rates stay 0, so each
    // byte the test sees in the totals comes from the counters.
    const auto sources = [](std::string boot, double uptime, std::uint64_t rx, std::uint64_t tx) {
        auto s = std::make_unique<FakeSources>();
        s->boot = VitalsSources::Boot{std::move(boot), uptime};
        s->received = rx;
        s->sent = tx;
        return s;
    };
    {
        Fixture f; // 8 hours into the day
        // An uptime of 3,600 s puts the boot inside the 8 hours of this day, so the counters hold
        // nothing from yesterday.
        f.start(sources("a", 3600, 5000, 700));
        f.tickAfter(2);
        EXPECT_DOUBLE_EQ(f.monitor->dayTotals().down, 5000) << "booted today: all of it is today's";
        EXPECT_DOUBLE_EQ(f.monitor->dayTotals().up, 700);
        EXPECT_FALSE(f.monitor->dayTotals().netSince);
    }
    Fixture f;
    // 90,000 s is 25 hours, longer than the 8 hours of today, so the counters also include
    // yesterday's traffic. They become the baseline and counting starts at 0 from this tick.
    f.start(sources("a", 90'000, 5000, 700));
    f.tickAfter(2);
    EXPECT_DOUBLE_EQ(f.monitor->dayTotals().down, 0) << "booted yesterday: nothing to split the counters by";
    EXPECT_EQ(f.monitor->dayTotals().netSince, f.now);
    const Timestamp counting = f.now;
    for (int i = 0; i < 29; ++i)
        f.tickAfter(2); // the thirtieth tick saves
    ASSERT_TRUE(f.defaults.dataValue("monitor.today"));

    // Quit and started again later in the same boot: what moved meanwhile counts.
    f.start(sources("a", 90'100, 8000, 900));
    f.tickAfter(2);
    EXPECT_DOUBLE_EQ(f.monitor->dayTotals().down, 3000);
    EXPECT_DOUBLE_EQ(f.monitor->dayTotals().up, 200);
    EXPECT_EQ(f.monitor->dayTotals().netSince, counting) << "still counting from the first start";

    // Counters that went down (an interface gone) add nothing.
    for (int i = 0; i < 29; ++i)
        f.tickAfter(2);
    // 100 is below the saved 8,000. An unsigned difference would wrap to a huge number; the total
    // has to stay at 3,000.
    f.start(sources("a", 90'200, 100, 100));
    f.tickAfter(2);
    EXPECT_DOUBLE_EQ(f.monitor->dayTotals().down, 3000);
}

// The disk's totals come from the apps' rates, counted only while Havlorn
// runs: a start after midnight says since when, a start again the same day
// that Havlorn was closed for part of it.
TEST(SystemMonitorTick, TodaysDiskTotalsRememberWhenTheyBeganToCount) {
    Fixture f; // 8 hours into the day
    f.tickAfter(2);
    // The first sample covers the 2 s before the tick, so counting began at now - 2 and not at the
    // tick itself.
    EXPECT_EQ(f.monitor->dayTotals().diskSince, f.now - 2);
    EXPECT_FALSE(f.monitor->dayTotals().diskWhileOpen);
    for (int i = 0; i < 29; ++i)
        f.tickAfter(2); // the thirtieth tick saves
    // The new monitor finds today's saved totals, which shows that there was a gap in which
    // nothing was counted.
    f.start(std::make_unique<FakeSources>());
    f.tickAfter(2);
    EXPECT_TRUE(f.monitor->dayTotals().diskWhileOpen);
}

TEST(SystemMonitorTick, HistoriesKeepTheNewest900) {
    std::vector<double> h;
    for (int i = 0; i < 900; ++i)
        SystemMonitorCore::push(i, h);
    // The 901st value pushes out the oldest: 0 is gone and the list runs from 1 to 900.
    SystemMonitorCore::push(900, h);
    ASSERT_EQ(h.size(), 900u);
    EXPECT_EQ(h.front(), 1);
    EXPECT_EQ(h.back(), 900);
}

TEST(SystemMonitorTick, NeuralLoadPeakAndHistory) {
    Fixture f;
    auto& m = *f.monitor;
    f.tickAfter(2);
    EXPECT_FALSE(m.power());
    EXPECT_FALSE(m.neural()) << "no neural processor";
    f.sources->power = PowerReader::Reading{.cpu = 4};
    // A reading without a busy figure still publishes the processor's name but adds nothing to the
    // history, so an unknown load isn't drawn as 0.
    f.sources->neural = NeuralReader::Reading{"Intel NPU", true, std::nullopt};
    f.tickAfter(2);
    EXPECT_EQ(m.power()->cpu, 4);
    EXPECT_EQ(m.neural()->name, "Intel NPU");
    EXPECT_TRUE(m.neuralHistory().empty()) << "a first read has no load yet";
    f.sources->neural->busy = 30;
    f.tickAfter(2);
    f.sources->neural->busy = 10;
    f.tickAfter(2);
    // The peak keeps the highest load seen, 30, after the load has dropped to 10.
    EXPECT_EQ(m.neuralPeak(), 30);
    EXPECT_EQ(m.neuralHistory(), (std::vector<double>{30, 10}));
}

TEST(SystemMonitorTick, NetworkRatesMergeOnlyWhileAViewWantsThem) {
    Fixture f;
    auto& m = *f.monitor;
    f.sources->usage.apps = {app("Editor", 0), app("Quiet", 0)};
    f.sources->netRates = {{"Editor", {500, 20}}};
    f.tickAfter(2);
    EXPECT_EQ(f.sources->netSamples, 0);
    EXPECT_EQ(m.usage().apps[0].down, 0);

    m.startNet();
    f.tickAfter(2);
    EXPECT_EQ(m.usage().apps[0].down, 500);
    EXPECT_EQ(m.usage().apps[0].up, 20);
    // Quiet is missing from the sampled rates and keeps 0.
    EXPECT_EQ(m.usage().apps[1].down, 0);

    m.stopNet();
    // The extra stop has no start to match. The count stays at 0; if it went to -1, the next
    // startNet() would only bring it back to 0 and no rates would be sampled.
    m.stopNet();
    EXPECT_EQ(m.netWatchers(), 0);
    f.tickAfter(2);
    EXPECT_FALSE(f.sources->netRunning) << "the sampler is stopped on the next read";
    // The rates of the last sample don't linger once sampling has ended.
    EXPECT_EQ(m.usage().apps[0].down, 0);
}

TEST(SystemMonitorTick, CPUTimeTallyAndPublishedMaps) {
    Fixture f;
    auto& m = *f.monitor;
    f.sources->usage.apps = {app("Busy", 0, 0, 1.5), app("Idle", 0, 0, 0)};
    f.sources->apps = {{7, "Busy"}};
    f.sources->cpus = {{7, 42}};
    f.tickAfter(2);
    f.tickAfter(2);
    // Two ticks of 1.5 s add up to 3.0. Idle used no time and gets no entry at all.
    EXPECT_EQ(m.cpuTimeByApp(), (monitor::TimeByApp{{"Busy", 3.0}}));
    EXPECT_EQ(m.appOfPID(), (monitor::AppOfPID{{7, "Busy"}}));
    EXPECT_EQ(m.cpuByPID(), (monitor::CPUByPID{{7, 42.0}}));
}

TEST(SystemMonitorTick, PointsLandEveryFiveMinutes) {
    Fixture f;
    for (int i = 0; i < 12; ++i) // 0, 30, ... 330 s
        f.tickAfter(i == 0 ? 0 : 30);
    // Saving is flushed before the file is read back by a second store; otherwise that store could
    // load an older state.
    f.monitor->store().flush();

    MetricStore reread(f.dir / "metrics.json");
    reread.waitUntilLoaded();
    const auto& points = reread.points();
    // The first sample is only held, so the first point is saved at 30 s and the next is due at
    // 330 s, the twelfth and last tick.
    ASSERT_EQ(points.size(), 2u) << "one when the history was empty, one 300 s later";
    EXPECT_EQ(points[1].time - points[0].time, 300);
    EXPECT_EQ(points[0].memoryUsed, 500u);
}

TEST(SystemMonitorTick, NoPointWhileTheHistoryIsStillLoading) {
    TempDir dir;
    FakeDefaults defaults;
    // Declared before the monitor, because the load hook refers to it and must be able to use it
    // until the monitor is gone.
    std::mutex gate;
    gate.lock();
    SystemMonitorCore::Options o;
    o.metricsURL = dir / "metrics.json";
    o.alertsURL = dir / "alerts.json";
    o.beforeMetricsLoad = [&] { std::lock_guard<std::mutex> wait(gate); };
    auto sources = std::make_unique<FakeSources>();
    SystemMonitorCore m(std::move(sources), std::make_unique<FakeTimer>(), defaults, o);
    // The store is still held back by the gate, so these four ticks only collect samples.
    for (int i = 0; i < 4; ++i)
        m.tick();
    // The load can't end while this thread holds the gate, so waiting for it before the unlock
    // would hang.
    gate.unlock();
    m.store().waitUntilLoaded();
    EXPECT_TRUE(m.store().points().empty());
    // Enough samples are already pending, so the first tick after loading saves a point.
    m.tick();
    EXPECT_EQ(m.store().points().size(), 1u) << "the samples taken meanwhile are kept";
}

TEST(SystemMonitorTick, RetentionFollowsTheKeepDaysDefault) {
    struct Case {
        const char* name;
        std::optional<FakeDefaults::Value> stored;
        double keep;
    };
    for (const auto& c : std::vector<Case>{{"absent", std::nullopt, 365 * 86'400.0},
                                           {"not a choice", std::int64_t{7}, 365 * 86'400.0},
                                           {"text", std::string("90"), 365 * 86'400.0},
                                           {"huge", std::int64_t{1} << 40, 365 * 86'400.0},
                                           {"a choice", std::int64_t{90}, 7'776'000.0}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.stored) f.defaults.values["history.keepDays"] = *c.stored;
        f.tickAfter(2);
        EXPECT_EQ(f.monitor->store().keep, c.keep);
    }
}

TEST(SystemMonitorTick, MemoryAlertFiresOnTheThirdReadingOver) {
    Fixture f;
    f.defaults.setBool("alerts.memory", true);
    f.defaults.setDouble("alerts.memoryLimit", 80);
    // 900 of 1,000 is 90 %, over the 80 set here but not over the default limit of 90, so the
    // alert also shows that the stored limit is used.
    f.sources->memory = {.total = 1000, .used = 900};
    f.tickAfter(2);
    f.tickAfter(2);
    EXPECT_TRUE(f.posted.empty());
    f.tickAfter(2);
    EXPECT_EQ(f.posted, (std::vector<std::string>{"Memory pressure"}));
    ASSERT_EQ(f.monitor->alerts().history.size(), 1u);
}

TEST(SystemMonitorFields, OnlyRealChangesAnnounceAssignments) {
    Fixture f;
    auto& m = *f.monitor;
    f.tickAfter(2);
    // The first tick fills fields that were still at their initial values, and those announcements
    // would blur the counts below.
    m.announced.clear();
    f.tickAfter(2);
    EXPECT_EQ(m.count(F::disk), 0) << "same disk figures";
    // The CPU load is the same 10 on both ticks, yet the history has grown by one value, and that
    // is a change in itself.
    EXPECT_EQ(m.count(F::cpuHistory), 1) << "appends always announce";
    EXPECT_EQ(m.count(F::tickCount), 1);
    f.sources->disk.free = 40;
    f.tickAfter(2);
    EXPECT_EQ(m.count(F::disk), 1);

    m.setLeftBehind({2, 100});
    m.setLeftBehind({2, 100});
    EXPECT_EQ(m.count(F::leftBehind), 2) << "the state's inputs announce every time";
    EXPECT_EQ(toString(F::leftBehind), "leftBehind");
}

TEST(SystemMonitorFields, CPUTemperaturePrefersTheCPUGroup) {
    struct Case {
        const char* name;
        std::vector<Sensor> sensors;
        std::optional<double> expected;
    };
    for (const auto& c : std::vector<Case>{
             {"CPU group even when cooler", {{"coretemp Core 0", 60}, {"nvme Composite", 70}}, 60},
             {"no CPU group: the hottest", {{"nvme Composite", 70}, {"BAT0 temp1", 30}}, 70},
             {"no sensors", {}, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.sources->sensors = c.sensors;
        // One tick is enough, as sensors are read on the first. In the first case 60 wins over the
        // hotter 70 because only coretemp belongs to the CPU group; the other readings count only
        // when that group is empty.
        f.tickAfter(2);
        EXPECT_EQ(f.monitor->cpuTemperature(), c.expected);
    }
}

TEST(SystemMonitorFields, BluetoothAtMostOnceAMinuteUnlessForced) {
    Fixture f;
    auto& m = *f.monitor;
    EXPECT_TRUE(m.bluetooth().empty());
    BluetoothDevice mouse;
    mouse.name = "Mouse";
    f.sources->bluetooth = {mouse};
    m.refreshBluetooth(false);
    EXPECT_EQ(f.sources->bluetoothReads, 1);
    EXPECT_EQ(m.bluetooth().size(), 1u);
    f.now += 59;
    m.refreshBluetooth(false);
    EXPECT_EQ(f.sources->bluetoothReads, 1);
    // A forced read ignores the window and starts a new one. 59 s later, 118 s after the first
    // read, an unforced call still does nothing; one more second makes 60, and that is enough.
    m.refreshBluetooth(true);
    EXPECT_EQ(f.sources->bluetoothReads, 2) << "forced, and the window starts again";
    f.now += 59;
    m.refreshBluetooth(false);
    EXPECT_EQ(f.sources->bluetoothReads, 2);
    f.now += 1;
    m.refreshBluetooth(false);
    EXPECT_EQ(f.sources->bluetoothReads, 3);
}

} // namespace
