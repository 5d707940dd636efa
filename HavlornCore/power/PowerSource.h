// Whether the machine has an internal battery, which decides how the energy
// figures are labelled ("Battery impact" or "Energy"). The application holds
// a PowerSourceProviding made at start-up; tests give their own.
// SysfsPowerSource asks the power-supply scanner again on every read.
// Thread-safe: SysfsPowerSource keeps no state beyond its root path.
#pragma once

#include <filesystem>

namespace havlorn {

class PowerSourceProviding {
  public:
    virtual ~PowerSourceProviding() = default;
    // True only when a battery (PowerSupply::isBattery) is present; false
    // when nothing can be read.
    virtual bool hasInternalBattery() const = 0;
};

class SysfsPowerSource final : public PowerSourceProviding {
  public:
    explicit SysfsPowerSource(std::filesystem::path root = "/sys/class/power_supply")
        : root_(std::move(root)) {}
    bool hasInternalBattery() const override;

  private:
    std::filesystem::path root_;
};

} // namespace havlorn
