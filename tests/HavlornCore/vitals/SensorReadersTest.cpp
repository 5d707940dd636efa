// Temperature sensors and fans against a fixture /sys with hwmon chips and
// thermal zones.
#include "HavlornCore/vitals/FanReader.h"
#include "HavlornCore/vitals/TemperatureReader.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {
const fs::path kSys = fs::path(HAVLORN_FIXTURES_DIR) / "vitals" / "sensors" / "sys";
}

TEST(TemperatureReader, ChipsAndZonesWithoutAChip) {
    const auto sensors = TemperatureReader(kSys).read();
    EXPECT_EQ(sensors, (std::vector<Sensor>{
                           {"BAT0 temp1", 30.5},
                           {"INT3400 Thermal", 20.0},
                           {"acpitz temp1", 27.8},
                           {"acpitz temp4", 129.5}, // 0 and 130 are dropped
                           {"coretemp Core 0", 50.0},
                           {"coretemp Package id 0", 55.0},
                           {"nvme Composite", 41.85},
                           {"x86_pkg_temp", 56.0}, // the acpitz zone has a chip; below 0 is dropped
                       }));
    test::TempDir empty;
    EXPECT_TRUE(TemperatureReader(empty.path()).read().empty());
}

TEST(TemperatureReader, Groups) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"coretemp Core 0", "CPU"},
        {"k10temp Tctl", "CPU"},
        {"zenpower Tdie", "CPU"},
        {"x86_pkg_temp", "CPU"},
        {"amdgpu edge", "SoC"},
        {"i915 temp1", "SoC"},
        {"nouveau temp1", "SoC"},
        {"nvme Composite", "SSD"},
        {"drivetemp temp1", "SSD"},
        {"BAT0 temp1", "Battery"},
        {"acpitz temp1", "Other"},
        {"thinkpad CPU", "CPU"},
        {"PMU tdie1", "CPU"},
        {"PACC MTR Temp", "CPU"},
        {"gpu and cpu", "CPU"},
        {"dell_smm GPU", "SoC"},
        {"PMU TDEV1", "SoC"},
        {"NAND CH0 temp", "SSD"},
        {"gas gauge battery", "Battery"},
        {"iwlwifi_1 temp1", "Other"},
        // The chip decides before the fragments: an amdgpu sensor labelled "cpu" is still SoC.
        {"amdgpu cpu", "SoC"},
    };
    for (const auto& [name, group] : cases)
        EXPECT_EQ(TemperatureReader::group(name), group) << name;
}

TEST(FanReader, FirstFourFansWithGaps) {
    // thinkpad fan1..3 take indexes 0-2 (fan2 unreadable), dell_smm fan1 takes 3; its fan2 is a fifth.
    EXPECT_EQ(FanReader(kSys).fans(),
              (std::vector<Fan>{{0, 2100, 1200, 5200}, {2, 0, 0, 0}, {3, 3000, 0, 0}}));
    test::TempDir empty;
    EXPECT_TRUE(FanReader(empty.path()).fans().empty());
}

TEST(TemperatureReader, LiveTreeIsSane) {
    for (const Sensor& s : TemperatureReader().read()) {
        EXPECT_GT(s.celsius, 0) << s.name;
        EXPECT_LT(s.celsius, 130) << s.name;
    }
    EXPECT_LE(FanReader().fans().size(), 4u);
}
