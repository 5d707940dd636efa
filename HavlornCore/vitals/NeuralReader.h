// The neural processor, where the kernel offers one: the first device of the
// accel class (<sys>/class/accel/accel*) whose folder holds a busy-time
// counter (Intel's NPU driver writes npu_busy_time_us, microseconds busy
// since the driver loaded). Its load is the busy time between two reads over
// the time between them. A device without such a counter is named but has no
// load; no accel device at all gives no reading. The devices are found once;
// reading the counter does not wake a sleeping device.
// Thread-safety: one caller at a time (the monitor's read phase).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace havlorn {

class NeuralReader {
  public:
    struct Reading {
        std::string name;           // "Intel NPU", or the driver's or device's own name
        bool counts = false;        // the device counts its busy time
        std::optional<double> busy; // percent of the interval; none on a first read or without a count
        bool operator==(const Reading&) const = default;
    };

    explicit NeuralReader(std::filesystem::path sysRoot = "/sys");

    bool present() const { return !name_.empty(); }
    std::optional<Reading> read();
    std::optional<Reading> read(double nowMonotonic);

    // The name shown for a driver: "intel_vpu" is "Intel NPU", "amdxdna"
    // "AMD NPU"; any other driver by its own name.
    static std::string nameOfDriver(const std::string& driver);

  private:
    std::string name_;
    std::filesystem::path counter_; // empty: the device counts no busy time
    std::optional<std::pair<std::uint64_t, double>> last_;
};

} // namespace havlorn
