// The machine's own vitals readers behind VitalsSources: the host counters,
// the per-app sampler over this user's process table, per-process network,
// GPU, power, the neural processor, sensors, fans, audio and Bluetooth. The composition roots (the
// application's monitor, the benchmarks) build it through
// makeSystemVitalsSources(); the monitor itself only sees the port.
#include "HavlornCore/process/linux/ProcFsProcessTable.h"
#include "HavlornCore/system/SystemCommandRunner.h"
#include "HavlornCore/vitals/SystemUptime.h"
#include "HavlornCore/vitals/VitalsSources.h"
#include "HavlornCore/vitals/linux/AppUsageSampler.h"
#include "HavlornCore/vitals/linux/DrmClients.h"
#include "HavlornCore/vitals/linux/SysfsFiles.h"

#include <unistd.h>

namespace havlorn {

namespace {

// Passes most calls straight to the reader that owns the subject and adds the choices between
// them: whether GPU and network sampling run at all, and which processes the network sampler looks
// at. Readers that need a previous value either keep it themselves or get it from the caller by
// reference, as lastTicks and lastBytes.
class SystemVitalsSources final : public VitalsSources {
  public:
    // A null table is replaced by one for the current user, so table_ is never null when apps_ is
    // built from it.
    explicit SystemVitalsSources(std::shared_ptr<const ProcFsProcessTable> table)
        : table_(table ? std::move(table)
                       : std::make_shared<const ProcFsProcessTable>(ProcessTableConfig::forCurrentUser())),
          apps_(table_, AppUsageSampler::Config::standard()), gpu_("/sys", &runner_), audio_(&runner_) {}

    std::optional<HostVitals::CPU> readCPU(std::vector<HostVitals::CPUTicks>& lastTicks) override {
        return host_.readCPU(lastTicks);
    }
    HostVitals::Memory readMemory() override { return host_.readMemory(); }
    double readPressure() override { return host_.readPressure(); }
    HostVitals::Network readNetwork(std::optional<HostVitals::NetworkTotals>& lastBytes) override {
        return host_.readNetwork(lastBytes);
    }
    HostVitals::Disk readDisk() override { return host_.readDisk(); }
    HostVitals::Battery readBattery() override { return host_.readBattery(); }
    // Gives both the boot id and the uptime or nothing. systemUptime() returns 0 on failure, which
    // the test for a positive value turns into nullopt.
    std::optional<Boot> readBoot() override {
        auto id = sysfs::value("/proc/sys/kernel/random/boot_id");
        const double uptime = systemUptime();
        if (!id || id->empty() || !(uptime > 0)) return std::nullopt;
        return Boot{std::move(*id), uptime};
    }
    AppUsageSample sampleApps() override { return apps_.sample(); }
    const PidTable<std::string>& appOfPID() const override { return apps_.appOfPID(); }
    const PidTable<double>& cpuByPID() const override { return apps_.cpuByPID(); }

    // When not wanted, drm_ is not touched, so its next sample comes only after sampling is wanted
    // again.
    std::optional<std::map<std::string, double>> sampleGPU(bool wanted,
                                                           const PidTable<std::string>& appOfPID) override {
        if (!wanted) return std::nullopt;
        return drm_.sample(appOfPID, ::getuid(), std::chrono::steady_clock::now());
    }

    // Starts or stops the sampler to match `wanted` on each call. If it is still not running after
    // start(), the result is nullopt and the next wanted call tries again.
    std::optional<std::map<std::string, NetUsageSampler::Rates>>
    sampleNet(bool wanted, const PidTable<std::string>& appOfPID) override {
        if (wanted && !net_.running()) net_.start();
        if (!wanted && net_.running()) net_.stop();
        if (!net_.running()) return std::nullopt;
        // Other users' processes group as System; their sockets are not ours to see.
        std::vector<std::int32_t> own;
        own.reserve(appOfPID.size());
        for (const auto& [pid, app] : appOfPID)
            if (app != AppUsageSample::systemName) own.push_back(pid);
        // Only the filtered pids are sampled, but byApp() gets the full table to group by.
        net_.sample(own);
        return net_.byApp(appOfPID);
    }

    GPUReader::GPU readGPU(bool askTools) override { return gpu_.read(askTools); }
    // The first complete read is nullopt, since PowerReader needs two readings to make a rate.
    std::optional<PowerReader::Reading> readPower() override { return power_.read(); }
    std::optional<NeuralReader::Reading> readNeural() override { return neural_.read(); }
    std::vector<Sensor> readSensors() override { return temperatures_.read(); }
    std::vector<Fan> readFans() override { return fans_.fans(); }
    AudioReader::Snapshot readAudio() override { return audio_.read(); }
    BluetoothDevice::Reading readBluetooth() override { return BluetoothDevice::read(); }

  private:
    DrmClients drm_;
    // Stands before gpu_ and audio_, which are given its address in the constructor. Members are
    // built in this order and destroyed in reverse, so the runner outlives both; likewise table_
    // must stay before apps_.
    SystemCommandRunner runner_;
    HostVitals::HostVitalsReader host_;
    std::shared_ptr<const ProcFsProcessTable> table_;
    AppUsageSampler apps_;
    NetUsageSampler net_;
    GPUReader gpu_;
    PowerReader power_;
    NeuralReader neural_;
    TemperatureReader temperatures_;
    FanReader fans_;
    AudioReader audio_;
};

} // namespace

std::unique_ptr<VitalsSources> makeSystemVitalsSources() {
    return std::make_unique<SystemVitalsSources>(nullptr);
}

// A table of another type makes the cast null, and the constructor then builds its own table as in
// the overload without arguments.
std::unique_ptr<VitalsSources> makeSystemVitalsSources(std::shared_ptr<const ProcessTableReader> table) {
    return std::make_unique<SystemVitalsSources>(std::dynamic_pointer_cast<const ProcFsProcessTable>(table));
}

} // namespace havlorn
