// The power, display and thermal readers against small /sys trees.
#include "HavlornCore/keepawake/DisplayReader.h"
#include "HavlornCore/keepawake/PowerStateReader.h"
#include "HavlornCore/keepawake/ThermalReader.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// The added newline mimics /sys attributes, so the readers have to cope with it. The temporary
// stream closes at the end of its statement, so the text is on disk before a reader runs.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}
void writeAll(const fs::path& dir, const std::map<std::string, std::string>& files) {
    for (const auto& [name, text] : files)
        write(dir / name, text);
}

} // namespace

TEST(PowerStateReader, BatteriesAndMains) {
    test::TempDir root;
    // An empty tree, with neither batteries nor mains, reads as a desktop and not as an error.
    EXPECT_EQ(PowerStateReader::read(root.path()), PowerState::desktop());
    writeAll(root / "AC", {{"type", "Mains"}, {"online", "0"}});
    writeAll(root / "BAT1", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "90"}});
    // BAT0 has no capacity, so its charge comes from energy: 1 of 8 is 12.5 %, reported as 13.
    // That figure is reported even though BAT1 stands at 90.
    writeAll(root / "BAT0",
             {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "1"}, {"energy_full", "8"}});
    // A supply with scope Device powers a peripheral, not the computer. Its 5 % must not appear in
    // the result below.
    writeAll(root / "hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}});
    EXPECT_EQ(PowerStateReader::read(root.path()),
              (PowerState{true, 13, false})); // 12.5 rounds away from zero
    // With a mains supply listed, its online flag decides whether the machine runs on battery.
    // BAT0 still says Discharging, yet the first field turns false while the charge stays 13.
    write(root / "AC/online", "1");
    EXPECT_EQ(PowerStateReader::read(root.path()), (PowerState{false, 13, false}));

    // No mains supply listed: the battery's own status tells.
    std::vector<PowerSupply> only{
        {"BAT0", "Battery", "Discharging", true, std::nullopt, std::nullopt, 40, std::nullopt}};
    EXPECT_EQ(PowerStateReader::fromSupplies(only), (PowerState{true, 40, false}));
    // Changing the status alone flips both the first and the last field, since no mains entry is
    // there to overrule it.
    only[0].status = "Charging";
    EXPECT_EQ(PowerStateReader::fromSupplies(only), (PowerState{false, 40, true}));
}

TEST(DisplayReader, ConnectorsAndLidVerdict) {
    test::TempDir root;
    EXPECT_EQ(DisplayReader::displays(root.path()), (DisplayReader::Displays{false, false}));
    writeAll(root / "card0-eDP-1", {{"status", "connected"}, {"enabled", "enabled"}});
    // Connected but not enabled: a plugged-in monitor that shows no picture does not count as an
    // external display.
    writeAll(root / "card0-HDMI-A-1", {{"status", "connected"}, {"enabled", "disabled"}});
    // Writeback connectors have no screen behind them, so this one is ignored although both
    // attributes look right. The bare card0 folder below has no connector attributes at all.
    writeAll(root / "card0-Writeback-1", {{"status", "connected"}, {"enabled", "enabled"}});
    writeAll(root / "card0", {{"dev", "226:0"}});
    EXPECT_EQ(DisplayReader::displays(root.path()), (DisplayReader::Displays{true, false}));
    // The roles swap: the external monitor is now lit and the built-in panel is gone, so the pair
    // turns from true, false into false, true.
    write(root / "card0-HDMI-A-1/enabled", "enabled");
    write(root / "card0-eDP-1/status", "disconnected"); // lid closed
    const auto shown = DisplayReader::displays(root.path());
    EXPECT_EQ(shown, (DisplayReader::Displays{false, true}));

    EXPECT_EQ(DisplayReader::lidSupport(PowerState{true, 50, false}, shown), LidClosedSupport::works);
    EXPECT_EQ(DisplayReader::lidSupport(PowerState{false, 50, true}, shown), LidClosedSupport::works);
    // No battery and no built-in panel together mean there is no lid to close.
    EXPECT_EQ(DisplayReader::lidSupport(PowerState::desktop(), shown), LidClosedSupport::noLid);
    // A connected built-in panel implies a lid even without a battery, so the verdict is
    // needsDisplay and not noLid.
    EXPECT_EQ(DisplayReader::lidSupport(PowerState::desktop(), DisplayReader::Displays{true, false}),
              LidClosedSupport::needsDisplay);
    EXPECT_EQ(DisplayReader::lidSupport(PowerState{true, 50, false}, DisplayReader::Displays{true, false}),
              LidClosedSupport::needsDisplay);
}

// A FIFO or device where an attribute should be is never waited on: it reads
// as absent, so the reader cannot hang on a planted tree.
TEST(KeepAwakeReaders, AttributeThatIsNoFileReadsAsAbsent) {
    test::TempDir root;
    writeAll(root / "card0-DP-1", {{"enabled", "enabled"}});
    // No process opens the writing end, so an ordinary blocking open for reading would wait
    // forever. With the status absent, the enabled attribute alone does not make a display.
    ASSERT_EQ(::mkfifo((root / "card0-DP-1/status").c_str(), 0600), 0);
    EXPECT_EQ(DisplayReader::displays(root.path()), (DisplayReader::Displays{false, false}));

    writeAll(root / "thermal_zone0", {{"type", "acpitz"}});
    ASSERT_EQ(::mkfifo((root / "thermal_zone0/temp").c_str(), 0600), 0);
    // A zone that has a type but no readable temperature is left out of the list.
    EXPECT_TRUE(ThermalReader::zones(root.path()).empty());
}

TEST(ThermalReader, TripPoints) {
    struct Case {
        const char* temp;
        ThermalLevel expected;
    };
    // passive 80 °C, hot 95 °C, critical 100 °C, plus a bogus 0 °C critical trip.
    const Case cases[] = {{"60000", ThermalLevel::nominal},
                          {"70000", ThermalLevel::fair},
                          {"80000", ThermalLevel::serious},
                          {"95000", ThermalLevel::critical},
                          {"garbage", ThermalLevel::nominal}}; // zone 1 still reads

    for (const auto& c : cases) {
        test::TempDir root;
        // The zero trip must be discarded: compared as it stands, 60 °C would exceed it and the
        // first case would read as critical.
        writeAll(root / "thermal_zone0", {{"temp", c.temp},
                                          {"trip_point_0_type", "passive"},
                                          {"trip_point_0_temp", "80000"},
                                          {"trip_point_1_type", "hot"},
                                          {"trip_point_1_temp", "95000"},
                                          {"trip_point_2_type", "critical"},
                                          {"trip_point_2_temp", "0"}});
        // A second zone without trips gives the garbage case one valid reading, so it ends as
        // nominal and not as unknown.
        writeAll(root / "thermal_zone1", {{"temp", "30000"}});
        writeAll(root / "cooling_device0", {{"type", "Processor"}});
        EXPECT_EQ(ThermalReader::read(root.path()), c.expected) << c.temp;
    }
    EXPECT_EQ(ThermalReader::read("/nonexistent"), std::nullopt) << "nothing answered: unknown, not cool";
    test::TempDir silent;
    // The same unreadable temperature as above, but with no other zone to answer, so the result is
    // empty.
    writeAll(silent / "thermal_zone0", {{"temp", "garbage"}, {"type", "acpitz"}});
    EXPECT_EQ(ThermalReader::read(silent.path()), std::nullopt);
}
