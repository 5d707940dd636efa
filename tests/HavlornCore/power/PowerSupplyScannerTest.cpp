#include "HavlornCore/power/PowerSupplyScanner.h"
#include "HavlornCore/power/PowerSource.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

const std::filesystem::path kRoot = std::filesystem::path(HAVLORN_FIXTURES_DIR) / "sys" / "power_supply";

TEST(PowerSupplyScanner, readsEverySupplySortedByName) {
    auto supplies = PowerSupplyScanner::scan(kRoot / "laptop");
    std::vector<std::string> names;
    for (const auto& s : supplies)
        names.push_back(s.name);
    // No type file, or a folder where the file should be: skipped.
    EXPECT_EQ(names, (std::vector<std::string>{"AC", "BAT0", "BAT1", "BAT2", "hidpp_battery_0"}));

    const PowerSupply& ac = supplies[0];
    EXPECT_EQ(ac.type, "Mains");
    EXPECT_EQ(ac.online, true);
    EXPECT_FALSE(ac.isBattery());

    const PowerSupply& bat0 = supplies[1];
    EXPECT_EQ(bat0.status, "Discharging");
    EXPECT_EQ(bat0.percent, 57);
    EXPECT_DOUBLE_EQ(bat0.powerWatts.value_or(-1), 12.5);
    EXPECT_TRUE(bat0.isBattery());

    // Energy ratio, and current × voltage with a negative current.
    const PowerSupply& bat1 = supplies[2];
    EXPECT_EQ(bat1.percent, 75);
    EXPECT_DOUBLE_EQ(bat1.powerWatts.value_or(-1), 18.0);
    EXPECT_EQ(bat1.present, std::nullopt);
    EXPECT_TRUE(bat1.isBattery());

    // energy_full 0 falls through to charge: 12.5 % rounds half away to 13;
    // present 0 is no battery.
    const PowerSupply& bat2 = supplies[3];
    EXPECT_EQ(bat2.percent, 13);
    EXPECT_FALSE(bat2.isBattery());

    // A wireless mouse's battery.
    EXPECT_FALSE(supplies[4].isBattery());
    EXPECT_EQ(supplies[4].percent, 90);
}

TEST(PowerSource, internalBatteryOnlyWhenABatteryCounts) {
    EXPECT_TRUE(SysfsPowerSource(kRoot / "laptop").hasInternalBattery());
    EXPECT_FALSE(SysfsPowerSource(kRoot / "desktop").hasInternalBattery());
    EXPECT_FALSE(SysfsPowerSource(kRoot / "missing").hasInternalBattery());
    EXPECT_TRUE(PowerSupplyScanner::scan(kRoot / "missing").empty());
}

} // namespace
