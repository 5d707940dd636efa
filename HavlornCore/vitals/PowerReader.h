// Power drawn by the CPU package, its graphics part and the memory, from the
// kernel's RAPL energy counters (<powercap>/intel-rapl:N/energy_uj): package
// zones count as "CPU Energy", their "uncore" sub-zone as "GPU Energy", "dram"
// as "DRAM"; "psys" (the whole platform, package included) and "core" (part
// of the package) are left out so nothing counts twice. Energy between two
// reads, modulo max_energy_range_uj + 1 for a counter that wrapped, becomes
// watts through EnergyMath. Current kernels let only root read energy_uj, so
// for most users the reader stays inert and every read gives no reading.
// There is no neural engine: `ane` is always 0.
// Thread-safety: one caller at a time (the monitor's read phase).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

class PowerReader {
  public:
    struct Reading { // watts
        double ane = 0;
        double gpu = 0;
        double cpu = 0;
        double dram = 0;
        bool operator==(const Reading&) const = default;
    };

    // Finds the readable counters once; none found leaves the reader inert.
    explicit PowerReader(std::filesystem::path powercapRoot = "/sys/class/powercap");

    bool inert() const { return counters_.empty(); }
    // Average power since the previous good sample; none on the first read,
    // when inert, or when a counter cannot be read (the previous sample is
    // then kept, so the next reading spans both intervals).
    std::optional<Reading> read();
    std::optional<Reading> read(double nowMonotonic);

  private:
    struct Counter {
        std::string channel;
        std::filesystem::path file;
        std::uint64_t range = 0; // max_energy_range_uj; 0 when unknown
    };
    std::vector<Counter> counters_;
    std::optional<std::pair<std::vector<std::uint64_t>, double>> last_;
};

} // namespace havlorn
