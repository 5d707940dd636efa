// The machine's temperature sensors: every hwmon chip's temp*_input, named
// "CHIP LABEL" (temp*_label, else "tempN"), plus the thermal zones whose type
// no hwmon chip carries (most zones also register a chip of their own name).
// The monitor reads them on sensor ticks; group(of) buckets a name for the
// CPU temperature and the sensors view. Roots are parameters for fixtures.
// Thread-safety: stateless apart from its roots; safe to share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct Sensor {
    std::string name;
    double celsius = 0; // always in (0, 130)
    bool operator==(const Sensor&) const = default;
};

class TemperatureReader {
  public:
    explicit TemperatureReader(std::filesystem::path sysRoot = "/sys");

    // Sorted by name in code-point order; a later sensor of the same name
    // replaces an earlier one. Empty when nothing is readable.
    std::vector<Sensor> read() const;

    // "CPU", "SoC", "SSD", "Battery" or "Other": first by the chip (the first
    // word), then by fragments of the whole name.
    static std::string group(std::string_view name);

  private:
    std::filesystem::path sysRoot_;
};

} // namespace havlorn
