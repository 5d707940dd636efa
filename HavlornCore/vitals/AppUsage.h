// Per-application figures of one pass of the per-app usage sampler: each
// measured process (ProcUsage), the groups they form (AppUsage: a running
// app, "System" for other users' processes, or a process name), and the pass
// (AppUsageSample). The monitor publishes the sample; per-app rows, insights,
// saved readings and alerts read it. Linux bills no energy per process, so
// `power` stays 0 and the sample says so with `powerMeasured` false.
// Thread-safe: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct ProcUsage {
    std::int32_t pid = 0;
    std::string name;
    double cpu = 0;              // percent of one core over the interval
    std::uint64_t memory = 0;    // footprint: anonymous resident + swapped bytes
    double diskRead = 0;         // bytes per second
    double diskWrite = 0;        // bytes per second
    double power = 0;            // watts; never measured here
    bool isMain = false;         // the process is a running app's own
    std::uint64_t startTime = 0; // µs, the start of the sampled process (its identity with pid)

    bool operator==(const ProcUsage&) const = default;
};

struct AppUsage {
    std::string name;
    std::optional<std::string> bundleID; // the desktop ID of a running app
    double cpu = 0;
    std::uint64_t memory = 0;
    double power = 0;
    double diskRead = 0;
    double diskWrite = 0;
    int processes = 0;
    double cpuSeconds = 0; // CPU seconds the members used in the interval
    std::vector<ProcUsage> procs;
    std::optional<std::int32_t> mainPID;
    double down = 0; // network rates: filled by the monitor's tick
    double up = 0;
    std::string icon;          // an icon name, looked up in the read phase
    std::optional<double> gpu; // percent of the GPU's engines, while measured

    // Only these four: a change in disk, network or members alone is no change.
    bool operator==(const AppUsage& o) const {
        return name == o.name && cpu == o.cpu && memory == o.memory && power == o.power;
    }
};

struct AppUsageSample {
    static constexpr const char* systemName = "System";

    std::vector<AppUsage> apps; // in no defined order
    int processCount = 0;       // pids the pass listed
    int unmeasured = 0;         // listed pids whose stat or statm vanished
    bool powerMeasured = false;
    bool gpuMeasured = false; // some process of ours had DRM engine counters
    // The seconds the rates cover (since the previous pass began; 0 on the
    // first): what a rate is multiplied by to give bytes or CPU seconds.
    double seconds = 0;

    bool operator==(const AppUsageSample& o) const {
        return apps == o.apps && processCount == o.processCount && unmeasured == o.unmeasured &&
               powerMeasured == o.powerMeasured;
    }
};

} // namespace havlorn
