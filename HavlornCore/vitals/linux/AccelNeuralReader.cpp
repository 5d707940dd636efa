/*
 * Finds one neural processor under sysfs and turns its cumulative busy-time counter into a load
 * percentage. The constructor picks the device and its counter path once; each read then compares
 * the count with the one kept from the last successful read. A load therefore needs two good
 * reads, and until then the reading carries the name without a load.
 */
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornCore/vitals/NeuralReader.h"
#include "HavlornCore/vitals/linux/SysfsFiles.h"

#include <algorithm>
#include <system_error>

namespace havlorn {

namespace {
constexpr const char* busyCounter = "npu_busy_time_us";
}

std::string NeuralReader::nameOfDriver(const std::string& driver) {
    if (driver == "intel_vpu") return "Intel NPU";
    if (driver == "amdxdna") return "AMD NPU";
    return driver;
}

NeuralReader::NeuralReader(std::filesystem::path sysRoot) {
    for (const auto& entry : sysfs::entries(sysRoot / "class" / "accel", "accel")) {
        const auto device = entry / "device";
        std::error_code ec;
        const auto driver = std::filesystem::read_symlink(device / "driver", ec).filename().string();
        // An unreadable driver link falls back to the entry's own name, because an empty name_
        // means no device to read().
        const std::string name = ec || driver.empty() ? entry.filename().string() : nameOfDriver(driver);
        const bool counts = sysfs::unsignedInteger(device / busyCounter).has_value();
        // The first device that counts its busy time, else the first device.
        if (name_.empty() || (counts && counter_.empty())) {
            name_ = name;
            counter_ = counts ? device / busyCounter : std::filesystem::path();
        }
        if (counts) break;
    }
}

std::optional<NeuralReader::Reading> NeuralReader::read() { return read(HostVitals::monotonicSeconds()); }

std::optional<NeuralReader::Reading> NeuralReader::read(double now) {
    if (name_.empty()) return std::nullopt;
    Reading r{name_, !counter_.empty(), std::nullopt};
    if (counter_.empty()) return r;
    const auto busy = sysfs::unsignedInteger(counter_);
    if (!busy) {
        // Keep the previous count: the next load spans both intervals.
        return r;
    }
    // Strictly later time avoids dividing by zero; an unchanged count is a real 0%. From 4,000,000
    // to 4,500,000 µs over 2 s gives 500,000 / 2,000,000, or 25%.
    if (last_ && now > last_->second && *busy >= last_->first) {
        const double micros = double(*busy - last_->first);
        r.busy = std::clamp(micros / ((now - last_->second) * 1e6) * 100, 0.0, 100.0);
    }
    // A counter that went back (the driver reloaded) starts over.
    last_.emplace(*busy, now);
    return r;
}

} // namespace havlorn
