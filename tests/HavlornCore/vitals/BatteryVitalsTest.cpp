// The battery reading and the on-mains rule it shares with keep-awake.
#include "HavlornCore/keepawake/PowerStateReader.h"
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// Writes each map entry as a file of that name, with a trailing newline as sysfs has. Opening a
// file replaces its content, so a second call on the same directory changes just the files it
// names and leaves the others as they were. The tests below count on this to alter one attribute
// at a time.
void supply(const fs::path& dir, const std::map<std::string, std::string>& files) {
    fs::create_directories(dir);
    for (const auto& [name, text] : files)
        std::ofstream(dir / name) << text << "\n";
}

} // namespace

TEST(BatteryVitals, ReadingFromSupplies) {
    test::TempDir sys;
    const fs::path root = sys / "class/power_supply";
    HostVitals::HostVitalsReader reader({sys / "proc", sys.path(), "/"});
    // Desktop: no battery, on AC.
    EXPECT_EQ(reader.readBattery(), (HostVitals::Battery{false, 0, false, true, std::nullopt}));

    supply(root / "AC", {{"type", "Mains"}, {"online", "0"}});
    // The minutes come from stored energy over draw: 30000000 / 12000000 is 2.5 hours, so 150
    // minutes.
    supply(root / "BAT0", {{"type", "Battery"},
                           {"status", "Discharging"},
                           {"capacity", "61"},
                           {"energy_now", "30000000"},
                           {"power_now", "12000000"}});
    EXPECT_EQ(reader.readBattery(), (HostVitals::Battery{true, 61, false, false, 150}));

    supply(root / "AC", {{"online", "1"}});
    // Capacity, energy and power stay on disk from the earlier call. So 61 % is still read, and
    // the missing minutes come from the status, not from missing numbers.
    supply(root / "BAT0", {{"status", "Charging"}});
    EXPECT_EQ(reader.readBattery(), (HostVitals::Battery{true, 61, true, true, std::nullopt}));
}

TEST(BatteryVitals, MinutesLeftCases) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        // What the scan must give while discharging; nullopt when no time can be worked out.
        std::optional<int> minutes;
    };
    // Either pair gives hours, then minutes: 2000000 / 1000000 is 2 hours, so 120, with the sign
    // of the current ignored. A power of 0 cannot be divided by, so the charge pair takes over:
    // 500000 / 1000000 gives 30. An energy of 0 must read as unknown rather than as 0 minutes.
    const std::vector<Case> cases = {
        {"energy over power", {{"energy_now", "10000000"}, {"power_now", "20000000"}}, 30},
        {"charge over a negative current", {{"charge_now", "2000000"}, {"current_now", "-1000000"}}, 120},
        {"power 0 falls back to charge",
         {{"energy_now", "1"}, {"power_now", "0"}, {"charge_now", "500000"}, {"current_now", "1000000"}},
         30},
        {"nothing reported", {}, std::nullopt},
        {"no draw", {{"charge_now", "2000000"}, {"current_now", "0"}}, std::nullopt},
        {"empty", {{"energy_now", "0"}, {"power_now", "5000000"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempDir root;
        auto files = c.files;
        files["type"] = "Battery";
        files["status"] = "Discharging";
        supply(root / "BAT0", files);
        // The scan is given the directory that holds the supplies, not the sysfs root the reader
        // above takes. An empty result makes at(0) throw, which fails the test.
        EXPECT_EQ(PowerSupplyScanner::scan(root.path()).at(0).minutesLeft, c.minutes) << c.what;
        // Only while discharging.
        supply(root / "BAT0", {{"status", "Full"}});
        EXPECT_EQ(PowerSupplyScanner::scan(root.path()).at(0).minutesLeft, std::nullopt) << c.what;
    }
}

TEST(BatteryVitals, OneOnMainsRuleForBothReaders) {
    struct Case {
        const char* what;
        std::vector<PowerSupply> supplies;
        bool onAC;
    };
    auto battery = [](const char* status) {
        PowerSupply s{"BAT0", "Battery", status, true, std::nullopt, std::nullopt, 50, std::nullopt};
        return s;
    };
    auto external = [](const char* name, const char* type, bool online, const char* scope = nullptr) {
        PowerSupply s{name,   type,         std::nullopt, std::nullopt,
                      online, std::nullopt, std::nullopt, std::nullopt};
        // Left unset unless a case passes one, so a supply without a scope counts as the
        // computer's own.
        if (scope) s.scope = scope;
        return s;
    };
    // An online Mains or USB supply means on mains, even beside an offline one. A listed but
    // offline mains wins over the battery's status, so "Full" still gives false. With no supply
    // that counts, the battery decides: "Discharging" is off mains, "Not charging" is on.
    const std::vector<Case> cases = {
        {"mains online", {external("AC", "Mains", true), battery("Discharging")}, true},
        {"mains offline", {external("AC", "Mains", false), battery("Full")}, false},
        {"USB-C online",
         {external("ucsi-source-psy-USBC000:001", "USB", true), external("AC", "Mains", false),
          battery("Discharging")},
         true},
        {"no mains listed, discharging", {battery("Discharging")}, false},
        {"no mains listed, not charging", {battery("Not charging")}, true},
        {"a peripheral's charger does not count",
         {external("hid", "USB", true, "Device"), battery("Discharging")},
         false},
        {"a wireless charger is no mains",
         {external("wlc", "Wireless", true), battery("Discharging")},
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostVitals::batteryFrom(c.supplies).onAC, c.onAC) << c.what;
        // The same list goes through both readers, and their answers must be exact opposites, or
        // the battery display and keep-awake would disagree.
        EXPECT_EQ(PowerStateReader::fromSupplies(c.supplies).onBattery, !c.onAC) << c.what;
    }
}
