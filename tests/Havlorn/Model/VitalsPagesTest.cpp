// The vitals pages' figures from a real monitor over fixed readings: the
// core labels, the memory kinds, the Linux texts of the neural and GPU
// pages, the leading app of each measure and the GPU ranking's fallback.
#include "Havlorn/Model/Vitals/VitalsPages.h"
#include "Havlorn/Model/Vitals/HardwarePages.h"

#include "HavlornCore/vitals/FakeDefaults.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

struct Sources : VitalsSources {
    HostVitals::CPU cpu{
        .total = 12.5, .user = 0.4, .system = 12.1, .cores = 4, .load1 = 2.5, .perCore = {10, 0, 100, 40}};
    HostVitals::Memory memory{.total = 16ull << 30,
                              .used = 6ull << 30,
                              .app = 4ull << 30,
                              .wired = 1ull << 30,
                              .compressed = 1ull << 30,
                              .free = 7ull << 30,
                              .swapUsed = 0};
    AppUsageSample usage;
    std::optional<PowerReader::Reading> power;
    std::optional<std::map<std::string, double>> gpuShares;
    std::vector<Fan> fans;
    std::vector<Sensor> sensors;
    std::unordered_map<std::int32_t, std::string> none;
    std::unordered_map<std::int32_t, double> noCPU;
    std::optional<HostVitals::CPU> readCPU(std::vector<HostVitals::CPUTicks>&) override { return cpu; }
    HostVitals::Memory readMemory() override { return memory; }
    double readPressure() override { return 0; }
    HostVitals::Network readNetwork(std::optional<HostVitals::NetworkTotals>& last) override {
        last = HostVitals::NetworkTotals{};
        return {};
    }
    HostVitals::Disk readDisk() override { return {}; }
    HostVitals::Battery readBattery() override { return {}; }
    AppUsageSample sampleApps() override { return usage; }
    const std::unordered_map<std::int32_t, std::string>& appOfPID() const override { return none; }
    const std::unordered_map<std::int32_t, double>& cpuByPID() const override { return noCPU; }
    std::optional<std::map<std::string, NetUsageSampler::Rates>>
    sampleNet(bool, const std::map<std::int32_t, std::string>&) override {
        return std::nullopt;
    }
    std::optional<std::map<std::string, double>>
    sampleGPU(bool wanted, const std::map<std::int32_t, std::string>&) override {
        return wanted ? gpuShares : std::nullopt;
    }
    GPUReader::GPU readGPU(bool) override { return {"Radeon", 41.5, 1ull << 30, true}; }
    std::optional<PowerReader::Reading> readPower() override { return power; }
    std::vector<Sensor> readSensors() override { return sensors; }
    std::vector<Fan> readFans() override { return fans; }
    AudioReader::Snapshot readAudio() override { return {}; }
    std::vector<BluetoothDevice> readBluetooth() override { return {}; }
};

struct Timer : TickTimer {
    void start(double) override {}
    void stop() override {}
};

AppUsage app(std::string name, double cpu, std::uint64_t memory, std::optional<double> gpu = std::nullopt) {
    AppUsage a;
    a.name = std::move(name);
    a.cpu = cpu;
    a.memory = memory;
    a.gpu = gpu;
    a.processes = 2;
    return a;
}

struct Monitor {
    test::TempDir dir;
    test::FakeDefaults defaults;
    Sources* sources;
    std::unique_ptr<SystemMonitorCore> monitor;
    explicit Monitor(const std::function<void(Sources&)>& setUp = {}) {
        auto s = std::make_unique<Sources>();
        sources = s.get();
        if (setUp) setUp(*s);
        SystemMonitorCore::Options o;
        o.metricsURL = dir / "metrics.json";
        o.alertsURL = dir / "alerts.json";
        o.poster = [](const std::string&, const std::string&, const std::string&) {};
        monitor = std::make_unique<SystemMonitorCore>(std::move(s), std::make_unique<Timer>(), defaults, o);
        monitor->store().waitUntilLoaded();
        monitor->tick();
    }
};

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
        s.usage.apps = {app("a", 7, 0), app("b", 9, 0), app("c", 9, 0)};
        s.usage.processCount = 120;
        s.fans = {{0, 1234.9, 0, 5000}};
    });
    VitalsExtras x{"AMD Ryzen 7", 0, 0, 0, {}, false};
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
    page = VitalsPages::cpu(*m.monitor, x);
    EXPECT_EQ(page.cores.labels, (std::vector<std::string>{"E", "E", "P", "P"}));
    EXPECT_EQ(page.cores.line, "2 efficiency · 2 performance");
}

TEST(VitalsPagesTest, MemoryCachedIsWhatIsNeitherUsedNorFree) {
    Monitor m;
    const auto page = VitalsPages::memory(*m.monitor, {});
    ASSERT_EQ(page.byType.size(), 4u);
    EXPECT_EQ(page.byType[3].label, "Cached");
    EXPECT_DOUBLE_EQ(page.byType[3].value, double(3ull << 30));
    EXPECT_EQ(page.tiles.back().value, "n/a") << "no apps, no largest app";
    EXPECT_EQ(page.tiles.back().caption, "");
    EXPECT_EQ(VitalsPages::legendShares({8, 4, 2, 2}), (std::vector<int>{50, 25, 13, 13}));
    EXPECT_EQ(VitalsPages::legendShares({0, 0}), (std::vector<int>{0, 0}));
    EXPECT_EQ(VitalsPages::pressureLevel(45), "Normal");
    EXPECT_EQ(VitalsPages::pressureLevel(75), "Elevated");
    EXPECT_EQ(VitalsPages::pressureLevel(75.01), "High");
}

TEST(VitalsPagesTest, NeuralAndGPUPagesSayWhatLinuxMeasures) {
    Monitor unmeasured([](Sources& s) { s.usage.apps = {app("a", 5, 0), app("b", 50, 0)}; });
    auto neural = VitalsPages::neural(*unmeasured.monitor, {});
    EXPECT_EQ(neural.hero.value, "n/a");
    EXPECT_EQ(
        neural.hero.subtitle,
        "Linux reports no neural engine power, and the kernel's energy counters are readable only by root.");
    EXPECT_EQ(values(neural), (std::vector<std::string>{"n/a", "n/a", "n/a", "n/a", "n/a"}));
    EXPECT_EQ(neural.note, "Linux reports no neural engine use per app, so apps are ranked by CPU.");
    auto gpu = VitalsPages::gpu(*unmeasured.monitor, {});
    EXPECT_EQ(gpu.primary, AppColumn::cpu);
    EXPECT_EQ(gpu.tiles.back().value, "b");
    EXPECT_EQ(gpu.tiles.back().caption, "50.0% CPU");
    EXPECT_EQ(gpu.note, "This graphics driver reports no GPU use per app, so apps are ranked by CPU.");
    EXPECT_EQ(AppTableRows::columns(gpu.primary, gpu.others),
              (std::vector{AppColumn::cpu, AppColumn::energy, AppColumn::memory, AppColumn::processes}));

    Monitor measured([](Sources& s) {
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
    EXPECT_EQ(values(neural), (std::vector<std::string>{"n/a", "n/a", "11.0 W", "3.2 W", "1.5 W"}));
}

TEST(VitalsPagesTest, HardwarePagesGroupSensorsAndMarkBatteries) {
    Monitor m([](Sources& s) {
        s.sensors = {{"nvme Composite", 41}, {"Package id 0", 95}, {"amdgpu edge", 52}};
        s.fans = {{0, 1500, 1000, 3000}};
    });
    m.monitor->applyBluetooth({{"Mouse", true, "input-mouse", {{"Battery", 20}}},
                               {"Phones", false, "audio-headset", {{"Battery", 21}}}});
    const auto sensors = HardwarePages::sensors(*m.monitor);
    std::vector<std::string> titles;
    for (const auto& s : sensors.sections)
        titles.push_back(s.title);
    EXPECT_EQ(titles.front(), "Fans");
    EXPECT_TRUE(std::is_sorted(titles.begin() + 1, titles.end())) << "groups in code-point order";
    EXPECT_DOUBLE_EQ(*sensors.sections.front().rows.front().fraction, 0.25);
    EXPECT_EQ(sensors.sections.front().caption, VitalsNotes::fans);
    EXPECT_TRUE(sensors.empty.empty());
    const auto bluetooth = HardwarePages::bluetooth(*m.monitor);
    ASSERT_EQ(bluetooth.sections.front().rows.size(), 2u);
    const auto& mouse = bluetooth.sections.front().rows[0];
    EXPECT_EQ(mouse.symbol, "computermouse");
    EXPECT_EQ(mouse.value, "20%");
    EXPECT_EQ(mouse.valueColor, ColorRef(ColorRole::warn)) << "20 percent is low";
    EXPECT_EQ(bluetooth.sections.front().rows[1].valueColor, ColorRef(ColorRole::good));
    EXPECT_EQ(bluetooth.sections.front().rows[1].detail, "Not connected");
    Monitor none;
    EXPECT_EQ(HardwarePages::sensors(*none.monitor).empty,
              "No temperature sensors answered on this computer.");
}

TEST(VitalsPagesTest, GPUSharesArriveOnlyWhileAViewWantsThem) {
    Monitor m([](Sources& s) {
        s.usage.apps = {app("Game", 5, 0), app("Shell", 1, 0)};
        s.gpuShares = std::map<std::string, double>{{"Game", 62.5}};
    });
    EXPECT_FALSE(m.monitor->usage().gpuMeasured) << "nobody asked";
    m.monitor->startGPU();
    m.monitor->tick();
    ASSERT_TRUE(m.monitor->usage().gpuMeasured);
    EXPECT_EQ(m.monitor->usage().apps[0].gpu, 62.5);
    EXPECT_EQ(m.monitor->usage().apps[1].gpu, 0.0) << "measured apps without a client use none";
    auto page = VitalsPages::gpu(*m.monitor, {});
    EXPECT_EQ(page.tiles.back().caption, "62.5% GPU");
    m.monitor->stopGPU();
    m.monitor->stopGPU();
    EXPECT_EQ(m.monitor->gpuWatchers(), 0) << "never below zero";
    m.monitor->tick();
    EXPECT_FALSE(m.monitor->usage().gpuMeasured);
}
