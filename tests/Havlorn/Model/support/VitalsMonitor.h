// A real system monitor over fixed readings, for the vitals pages' tables:
// the test sets what the readers give, the monitor ticks once at the start
// and again whenever the test calls tick().
#pragma once

#include "HavlornCore/vitals/FakeDefaults.h"
#include "HavlornCore/vitals/SystemMonitorCore.h"
#include "HavlornLogic/support/TempDir.h"

#include <functional>
#include <memory>

namespace havlorn::test {

// Most readers return the field of the same subject, so a test changes a field and the next
// reading picks it up. Battery, Bluetooth and per-app network have no field and stay empty.
struct VitalsReadings : VitalsSources {
    // The parts add up, 0.4 + 12.1 = 12.5, and perCore has one entry for each of the four cores,
    // with both an idle and a full one.
    HostVitals::CPU cpu{
        .total = 12.5, .user = 0.4, .system = 12.1, .cores = 4, .load1 = 2.5, .perCore = {10, 0, 100, 40}};
    // Used is the sum of its parts, 4 + 1 + 1 = 6 GiB. Used and free make 13 of the 16 GiB, so 3
    // GiB belong to neither.
    HostVitals::Memory memory{.total = 16ull << 30,
                              .used = 6ull << 30,
                              .app = 4ull << 30,
                              .wired = 1ull << 30,
                              .compressed = 1ull << 30,
                              .free = 7ull << 30,
                              .swapUsed = 0};
    HostVitals::Disk disk;
    HostVitals::Network network;
    double pressure = 0;
    GPUReader::GPU gpu{"Radeon", 41.5, 1ull << 30, true};
    AppUsageSample usage;
    PidTable<std::string> appOfPIDs;
    std::optional<PowerReader::Reading> power;
    std::optional<NeuralReader::Reading> neural;
    std::optional<std::map<std::string, double>> gpuShares;
    std::vector<Fan> fans;
    std::vector<Sensor> sensors;
    AudioReader::Snapshot audio;
    // cpuByPID() returns a reference, so the empty table has to be a member that outlives the
    // call.
    PidTable<double> noCPU;
    std::optional<HostVitals::CPU> readCPU(std::vector<HostVitals::CPUTicks>&) override { return cpu; }
    HostVitals::Memory readMemory() override { return memory; }
    double readPressure() override { return pressure; }
    // Totals are stored in last on each call, so the caller holds a previous reading from the
    // first tick on.
    HostVitals::Network readNetwork(std::optional<HostVitals::NetworkTotals>& last) override {
        last = HostVitals::NetworkTotals{};
        return network;
    }
    HostVitals::Disk readDisk() override { return disk; }
    HostVitals::Battery readBattery() override { return {}; }
    AppUsageSample sampleApps() override { return usage; }
    const PidTable<std::string>& appOfPID() const override { return appOfPIDs; }
    const PidTable<double>& cpuByPID() const override { return noCPU; }
    std::optional<std::map<std::string, NetUsageSampler::Rates>>
    sampleNet(bool, const PidTable<std::string>&) override {
        return std::nullopt;
    }
    // Shares set by a test come back only when the caller wants them; otherwise the answer is
    // nullopt.
    std::optional<std::map<std::string, double>> sampleGPU(bool wanted,
                                                           const PidTable<std::string>&) override {
        return wanted ? gpuShares : std::nullopt;
    }
    GPUReader::GPU readGPU(bool) override { return gpu; }
    std::optional<PowerReader::Reading> readPower() override { return power; }
    std::optional<NeuralReader::Reading> readNeural() override { return neural; }
    std::vector<Sensor> readSensors() override { return sensors; }
    std::vector<Fan> readFans() override { return fans; }
    AudioReader::Snapshot readAudio() override { return audio; }
    BluetoothDevice::Reading readBluetooth() override { return {}; }
};

// Members are destroyed in reverse order, so the monitor goes before the defaults it was given and
// the folder its files are in. Keep it declared last.
struct VitalsMonitor {
    // Starting and stopping do nothing, so no tick comes from a clock behind the test's back.
    struct Timer : TickTimer {
        void start(double) override {}
        void stop() override {}
    };
    TempDir dir;
    FakeDefaults defaults;
    // Not owned: the readings are handed to the monitor, and this pointer is good only as long as
    // the monitor lives.
    VitalsReadings* readings;
    std::unique_ptr<SystemMonitorCore> monitor;
    explicit VitalsMonitor(const std::function<void(VitalsReadings&)>& setUp = {}) {
        auto s = std::make_unique<VitalsReadings>();
        readings = s.get();
        // Runs before the monitor exists, so the first tick already sees the test's values.
        if (setUp) setUp(*s);
        SystemMonitorCore::Options o;
        o.metricsURL = dir / "metrics.json";
        o.alertsURL = dir / "alerts.json";
        // Alerts go to an empty function, so no notification leaves the test.
        o.poster = [](const std::string&, const std::string&, const std::string&) {};
        monitor = std::make_unique<SystemMonitorCore>(std::move(s), std::make_unique<Timer>(), defaults, o);
        // The stored metrics must be loaded before the first tick, or its sample could race with
        // the load.
        monitor->store().waitUntilLoaded();
        monitor->tick();
    }
    // A tick that reads everything, audio included.
    void tick() { monitor->apply(monitor->read({.sensors = true, .tools = true})); }
    // Gives a const view for assertions; new values go in through readings and show after tick().
    const SystemMonitorCore& operator*() const { return *monitor; }
};

} // namespace havlorn::test
