// The machine's fans from hwmon: fan*_input across the chips (chip, then fan
// number order), the first four considered; fan*_min and fan*_max where the
// driver has them. A fan whose speed cannot be read is skipped, keeping the
// index of the others. Read by the monitor on sensor ticks.
// Thread-safety: stateless apart from its root; safe to share.
#pragma once

#include <filesystem>
#include <vector>

namespace havlorn {

struct Fan {
    int index = 0; // 0...3
    double rpm = 0;
    double min = 0; // 0 when not reported
    double max = 0;
    bool operator==(const Fan&) const = default;
};

class FanReader {
  public:
    static constexpr int maxFans = 4;
    explicit FanReader(std::filesystem::path sysRoot = "/sys");
    // In index order; empty without fans.
    std::vector<Fan> fans() const;

  private:
    std::filesystem::path sysRoot_;
};

} // namespace havlorn
