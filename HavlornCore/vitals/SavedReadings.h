// The saved readings: every monitor tick records one sample of the live
// vitals; once the newest stored point is 300 s old or older and at least two
// samples are pending, the samples are condensed into one MetricPoint
// (averages, the highest temperature, the twelve busiest applications by CPU
// seconds) and appended to the metrics store. While the store is still
// loading, no point is due: its newest point is not known yet.
// Caller: the system monitor's tick, after it has set the store's retention.
// Thread-safe: no; the monitor's thread.
#pragma once

#include "HavlornCore/vitals/AppUsage.h"
#include "HavlornCore/vitals/MetricStore.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace havlorn {

class SavedReadings {
  public:
    static constexpr double period = 300;
    static constexpr std::size_t topApps = 12;

    // Puts an application's CPU seconds of this sample into topCPU when above 0.01.
    static void addCPUSeconds(MetricPoint& sample, const std::string& app, double seconds);
    // One sample of the monitor's current figures: machine-wide CPU, memory
    // and network; power and disk rates summed over the applications.
    struct Live {
        double cpu = 0;
        std::uint64_t memoryUsed = 0;
        std::uint64_t memoryTotal = 0;
        double down = 0;
        double up = 0;
        std::span<const AppUsage> apps{};
        std::optional<double> temperature{};
        double gpu = 0;
    };
    static MetricPoint sample(const Live& live);

    // Records the sample (time = now) and saves a point when one is due.
    // memoryTotal is the monitor's current total. True when a point was appended.
    bool record(MetricPoint sample, std::uint64_t memoryTotal, MetricStore& store, Timestamp now);

    std::vector<MetricPoint> pending;
};

} // namespace havlorn
