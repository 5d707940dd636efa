// One saved vitals reading, the element of metrics.json: averages over about
// five minutes plus the CPU seconds of the busiest applications. The saved
// readings produce them, the metrics store keeps and writes them, the history
// views read them.
// File form: a compact JSON object, "time" in seconds since 1970 with fraction,
// "temperature" and "gpu" left out when absent. A figure that is not a finite
// number is stored as 0 (an absent optional), since JSON cannot hold it and a
// single such figure would otherwise block every later save.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace havlorn {

struct MetricPoint {
    Timestamp time;
    double cpu = 0;                       // percent of the whole machine
    std::uint64_t memoryUsed = 0;         // bytes
    std::uint64_t memoryTotal = 0;        // bytes
    double down = 0;                      // bytes per second
    double up = 0;                        // bytes per second
    double power = 0;                     // watts, summed over the applications
    double diskWrite = 0;                 // bytes per second
    double diskRead = 0;                  // bytes per second
    std::map<std::string, double> topCPU; // application name -> CPU seconds in the period
    std::optional<double> temperature;    // CPU, degrees Celsius
    std::optional<double> gpu;            // percent

    bool operator==(const MetricPoint&) const = default;

    // The same point with non-finite figures mended: required ones 0, optional ones absent.
    MetricPoint finite() const;
};

// Encodes the mended point; never fails.
Json toJson(const MetricPoint& point);
// Strict: a missing required key or a wrong type throws DecodeError; unknown keys are ignored.
MetricPoint metricPointFromJson(const Json& value);

} // namespace havlorn
