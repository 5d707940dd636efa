// Every reader the system monitor's read phase calls, behind one port so
// the monitor's logic runs against fakes in tests. The system implementation
// (makeSystemVitalsSources, in linux/) wraps the host, per-app, per-process network,
// GPU, power, neural processor, sensor, fan, audio and Bluetooth readers of this folder.
// The previous CPU and network counters are the caller's, passed in.
// Thread-safety: readBluetooth() may run on a thread of its own, beside the
// other calls; every other member is called by one read thread at a time.
#pragma once

#include "HavlornCore/process/ProcessTableReader.h"
#include "HavlornCore/vitals/AppUsage.h"
#include "HavlornCore/vitals/AudioReader.h"
#include "HavlornCore/vitals/BluetoothDevice.h"
#include "HavlornCore/vitals/FanReader.h"
#include "HavlornCore/vitals/GPUReader.h"
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornCore/vitals/NetUsageSampler.h"
#include "HavlornCore/vitals/NeuralReader.h"
#include "HavlornCore/vitals/PidTable.h"
#include "HavlornCore/vitals/PowerReader.h"
#include "HavlornCore/vitals/TemperatureReader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace havlorn {

class VitalsSources {
  public:
    virtual ~VitalsSources() = default;

    virtual std::optional<HostVitals::CPU> readCPU(std::vector<HostVitals::CPUTicks>& lastTicks) = 0;
    virtual HostVitals::Memory readMemory() = 0;
    // Percent; 0 when unreadable.
    virtual double readPressure() = 0;
    // Rates since lastBytes->at (monotonic seconds), which it replaces.
    virtual HostVitals::Network readNetwork(std::optional<HostVitals::NetworkTotals>& lastBytes) = 0;
    virtual HostVitals::Disk readDisk() = 0;
    virtual HostVitals::Battery readBattery() = 0;
    // The boot the network counters count since, and how long ago it was
    // (suspended time included); none where that is not known.
    struct Boot {
        std::string id;
        double uptime = 0;
    };
    virtual std::optional<Boot> readBoot() { return std::nullopt; }

    virtual AppUsageSample sampleApps() = 0;
    // Of the last sampleApps().
    virtual const PidTable<std::string>& appOfPID() const = 0;
    virtual const PidTable<double>& cpuByPID() const = 0;

    // Per-process network: `wanted` starts or stops the sampler; while it runs
    // one sample is taken and the rates come back per app; none otherwise.
    virtual std::optional<std::map<std::string, NetUsageSampler::Rates>>
    sampleNet(bool wanted, const PidTable<std::string>& appOfPID) = 0;
    // GPU use per app in percent of the interval while wanted; none when not
    // wanted or when no driver reports it.
    virtual std::optional<std::map<std::string, double>> sampleGPU(bool wanted,
                                                                   const PidTable<std::string>& appOfPID) {
        (void)wanted;
        (void)appOfPID;
        return std::nullopt;
    }

    // askTools: programs such as nvidia-smi may run now.
    virtual GPUReader::GPU readGPU(bool askTools) = 0;
    virtual std::optional<PowerReader::Reading> readPower() = 0;
    // The neural processor; none where the machine has none.
    virtual std::optional<NeuralReader::Reading> readNeural() { return std::nullopt; }
    virtual std::vector<Sensor> readSensors() = 0;
    virtual std::vector<Fan> readFans() = 0;
    virtual AudioReader::Snapshot readAudio() = 0;
    virtual BluetoothDevice::Reading readBluetooth() = 0;
};

// The machine's own readers for the current user.
std::unique_ptr<VitalsSources> makeSystemVitalsSources();
// The same over the application sampler's process table, so one listing per
// tick serves both (TablePass); a table that is not the system's is not used.
std::unique_ptr<VitalsSources> makeSystemVitalsSources(std::shared_ptr<const ProcessTableReader> table);

} // namespace havlorn
