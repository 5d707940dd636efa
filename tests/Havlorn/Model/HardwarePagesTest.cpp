// The hardware pages' rows from a real monitor over fixed readings: sensor
// groups in code-point order and fan bars; the sound page's outputs (the
// volume cut as read, muted, without a volume control), its active clients
// named by app, desktop ID or pid with their pills and icons, and its empty
// texts; Bluetooth symbols, status lines and one labelled, coloured figure
// per battery.
#include "Havlorn/Model/Vitals/HardwarePages.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/Vitals/VitalsPages.h"
#include "Havlorn/Model/support/VitalsMonitor.h"

#include <gtest/gtest.h>

using namespace havlorn;
using test::VitalsMonitor;
using test::VitalsReadings;

namespace {

// The tint expected for the default output device; other outputs get the secondary colour.
const ColorRef violet{ColorRole::accent};

// Reduces a row's pills to their texts, in order, so they compare against a plain list. Tints are
// checked separately where they matter.
std::vector<std::string> pills(const HardwareRow& row) {
    std::vector<std::string> out;
    for (const auto& p : row.pills)
        out.push_back(p.text);
    return out;
}

} // namespace

// The fan's bar shows its place between its slowest and fastest speed, not its share of the
// maximum: (1500 - 1000) / (3000 - 1000) = 0.25.
TEST(HardwarePagesTest, SensorsGroupInCodePointOrderAfterTheFans) {
    VitalsMonitor m([](VitalsReadings& s) {
        s.sensors = {{"nvme Composite", 41}, {"Package id 0", 95}, {"amdgpu edge", 52}};
        s.fans = {{0, 1500, 1000, 3000}};
    });
    const auto sensors = HardwarePages::sensors(*m.monitor, TemperatureUnit::celsius);
    std::vector<std::string> titles;
    for (const auto& s : sensors.sections)
        titles.push_back(s.title);
    EXPECT_EQ(titles.front(), "Fans");
    // The fan section is pinned to the front and so left out of the order check, which covers the
    // sensor groups alone.
    EXPECT_TRUE(std::is_sorted(titles.begin() + 1, titles.end())) << "groups in code-point order";
    EXPECT_DOUBLE_EQ(*sensors.sections.front().rows.front().fraction, 0.25);
    EXPECT_EQ(sensors.sections.front().caption, VitalsNotes::fans);
    EXPECT_TRUE(sensors.empty.empty());
    // A monitor without readings yields the page's own empty text, which stays blank as soon as
    // there is a section to show.
    VitalsMonitor none;
    EXPECT_EQ(HardwarePages::sensors(*none.monitor, TemperatureUnit::celsius).empty,
              "No temperature sensors answered on this computer.");
}

// The percentage is cut, not rounded, so 0.999 reads "99%" and "100%" is kept for full volume.
// Muting changes only the value text, and a device without a volume control has no bar at all.
TEST(HardwarePagesTest, SoundOutputsShowTheVolumeAsRead) {
    const struct {
        AudioDevice device;
        std::string symbol;
        HardwareRow::Weight weight;
        std::vector<std::string> pills;
        // The device holds a float that the row widens to double. The bar is compared exactly, so
        // the case writes 0.999f: the double 0.999 is a slightly different number.
        std::optional<double> bar;
        std::string value;
    } cases[] = {
        {{1, "Speakers", true, 0.5f, false},
         "speaker.wave.2.fill",
         HardwareRow::Weight::semibold,
         {"In use"},
         0.5,
         "50%"},
        {{2, "Speakers", true, 0.5f, true},
         "speaker.wave.2.fill",
         HardwareRow::Weight::semibold,
         {"In use"},
         0.5,
         "Muted"},
        {{3, "HDMI", false, 0.999f, false}, "speaker", HardwareRow::Weight::regular, {}, 0.999f, "99%"},
        {{4, "HDMI", false, 1.0f, false}, "speaker", HardwareRow::Weight::regular, {}, 1.0, "100%"},
        {{5, "HDMI", false, 0.0f, false}, "speaker", HardwareRow::Weight::regular, {}, 0.0, "0%"},
        {{6, "USB DAC", false, std::nullopt, false},
         "speaker",
         HardwareRow::Weight::regular,
         {},
         std::nullopt,
         "No volume control"},
    };
    for (const auto& c : cases) {
        // Every case gets a fresh monitor with one device, so no output of an earlier case can
        // remain in the section.
        VitalsMonitor m([&](VitalsReadings& s) { s.audio.outputs = {c.device}; });
        const auto page = HardwarePages::sound(*m.monitor);
        // Stops the test here if a section is missing, since the lines below index into the list.
        ASSERT_EQ(page.sections.size(), 2u);
        EXPECT_EQ(page.sections[0].title, "Output devices");
        ASSERT_EQ(page.sections[0].rows.size(), 1u);
        const auto& row = page.sections[0].rows[0];
        SCOPED_TRACE(c.value);
        EXPECT_EQ(row.symbol, c.symbol);
        // The default device stands out by tint, weight and pill together; the symbol changes with
        // it as well.
        EXPECT_EQ(row.tint, c.device.isDefault ? violet : ColorRef(ColorRole::secondary));
        EXPECT_EQ(row.weight, c.weight);
        EXPECT_EQ(pills(row), c.pills);
        EXPECT_FALSE(row.pillsAtEnd) << "In use stands beside the name";
        EXPECT_EQ(row.fraction, c.bar) << "the bar keeps the volume while muted";
        EXPECT_EQ(row.value, c.value);
    }
    // The section stays on the page without devices and carries its own empty text, unlike the
    // sensor page, where the text belongs to the whole page.
    VitalsMonitor silent;
    EXPECT_EQ(HardwarePages::sound(*silent.monitor).sections[0].empty, "No output device answered.");
}

// A client needs to play or record to get a row. Its name and icon come from two different
// lookups, so the clients below differ in which of them succeeds.
TEST(HardwarePagesTest, SoundListsOnlyClientsThatPlayOrRecord) {
    VitalsMonitor m([](VitalsReadings& s) {
        s.appOfPIDs = {{10, "Firefox"}, {11, "mpv"}};
        AppUsage firefox;
        firefox.name = "Firefox";
        // The icon is shown only for a usage entry that has a bundle ID. mpv below has an icon
        // name but no ID, and its row stays without an icon.
        firefox.bundleID = "firefox";
        firefox.icon = "firefox";
        AppUsage mpv;
        mpv.name = "mpv"; // a process group: no running app, no icon
        mpv.icon = "mpv";
        s.usage.apps = {firefox, mpv};
        // Each client is PID, desktop ID, playing, recording. PID 12 does neither and is dropped.
        // PID 812 stands before 13 to show that rows keep the clients' order and are not sorted.
        s.audio.clients = {{10, std::string("firefox"), true, true},
                           {11, std::nullopt, true, false},
                           {12, std::string("org.gnome.Music"), false, false},
                           {812, std::nullopt, false, true},
                           {13, std::string("org.gnome.Sound"), false, true}};
    });
    const auto apps = HardwarePages::sound(*m.monitor).sections[1];
    EXPECT_EQ(apps.title, "Apps with audio open");
    EXPECT_EQ(apps.caption, "Per-app volume needs an audio driver, so Havlorn shows this read only.");
    const struct {
        std::string label, icon;
        std::vector<std::string> pills;
    } rows[] = {{"Firefox", "firefox", {"Playing", "Recording"}},
                {"mpv", "", {"Playing"}},
                {"PID 812", "", {"Recording"}},
                {"org.gnome.Sound", "", {"Recording"}}};
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(apps.rows.size(), std::size(rows)) << "the idle client has no row";
    for (std::size_t i = 0; i < apps.rows.size(); ++i) {
        EXPECT_EQ(apps.rows[i].label, rows[i].label);
        EXPECT_EQ(apps.rows[i].icon, rows[i].icon) << rows[i].label;
        EXPECT_EQ(pills(apps.rows[i]), rows[i].pills) << rows[i].label;
        EXPECT_TRUE(apps.rows[i].pillsAtEnd) << rows[i].label;
    }
    // The tints tell playing and recording apart, and the playing pill comes first when a client
    // does both.
    EXPECT_EQ(apps.rows[0].pills[0].tint, ColorRef(ChartTheme::color(ChartTheme::Role::network)));
    EXPECT_EQ(apps.rows[0].pills[1].tint, ColorRef(ColorRole::warn));

    // One idle client must read the same as no client, so the empty text depends on the rows left
    // after filtering and not on the clients read.
    VitalsMonitor idle([](VitalsReadings& s) { s.audio.clients = {{12, std::nullopt, false, false}}; });
    const auto none = HardwarePages::sound(*idle.monitor).sections[1];
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.empty, "Nothing is playing or recording.");
}

// A battery counts as low up to and including 20: the mouse at 20 gets the warning colour and the
// emptier symbol, the keyboard at 21 the good ones. The generic label "Battery" is dropped from
// the figure, while "Left" and "Right" are kept to tell two batteries apart.
TEST(HardwarePagesTest, BluetoothGivesEachBatteryItsLabelAndColour) {
    VitalsMonitor m;
    // Bluetooth readings are handed to the monitor directly, and each call replaces what the page
    // showed before.
    m.monitor->applyBluetooth({{"Buds", true, "audio-headphones", {{"Left", 15}, {"Right", 90}}},
                               {"Mouse", false, "input-mouse", {{"Battery", 20}}},
                               {"Keyboard", true, "input-keyboard", {{"Battery", 21}}},
                               {"Speaker", true, "audio-card", {}}});
    const auto page = HardwarePages::bluetooth(*m.monitor);
    ASSERT_EQ(page.sections.size(), 1u);
    const auto& card = page.sections[0];
    EXPECT_EQ(card.title, "Paired devices");
    const ColorRef good(ColorRole::good), low(ColorRole::warn);
    const struct {
        std::string symbol;
        ColorRef tint;
        std::string detail;
        std::vector<BatteryFigure> batteries;
    } rows[] = {
        {"headphones",
         ColorRef(ChartTheme::color(ChartTheme::Role::cpu)),
         "Connected",
         {{"battery.25percent", low, "Left 15%"}, {"battery.75percent", good, "Right 90%"}}},
        {"computermouse",
         ColorRef(ColorRole::secondary),
         "Not connected",
         {{"battery.25percent", low, "20%"}}},
        {"keyboard",
         ColorRef(ChartTheme::color(ChartTheme::Role::cpu)),
         "Connected",
         {{"battery.75percent", good, "21%"}}},
        {"hifispeaker", ColorRef(ChartTheme::color(ChartTheme::Role::cpu)), "Connected", {}},
    };
    // The speaker has no battery and still needs its row, so the number of rows follows the
    // devices and not the figures.
    ASSERT_EQ(card.rows.size(), std::size(rows));
    for (std::size_t i = 0; i < card.rows.size(); ++i) {
        SCOPED_TRACE(card.rows[i].label);
        EXPECT_EQ(card.rows[i].symbol, rows[i].symbol);
        EXPECT_EQ(card.rows[i].tint, rows[i].tint);
        EXPECT_EQ(card.rows[i].detail, rows[i].detail);
        EXPECT_EQ(card.rows[i].batteries, rows[i].batteries);
    }
    // Before any read the page cannot know whether there are devices, so it says that it is
    // looking.
    VitalsMonitor none;
    const auto empty = HardwarePages::bluetooth(*none.monitor).sections[0];
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.empty, "Looking for paired devices…");
    // A read that found no BlueZ on the bus says so, until a read finds it.
    none.monitor->applyBluetooth({}, /*noService=*/true);
    EXPECT_EQ(HardwarePages::bluetooth(*none.monitor).sections[0].empty,
              "No Bluetooth service (BlueZ) is running on this computer.");
    // An empty list from a read that did find the service clears the earlier notice, so the page
    // goes back to looking.
    none.monitor->applyBluetooth({});
    EXPECT_EQ(HardwarePages::bluetooth(*none.monitor).sections[0].empty, "Looking for paired devices…");

    // A device's name is whatever it broadcasts: shown escaped, on one line.
    VitalsMonitor stranger;
    stranger.monitor->applyBluetooth({{"Buds\n\u202Eevil\x1b[0m", true, "audio-headphones", {}}});
    EXPECT_EQ(HardwarePages::bluetooth(*stranger.monitor).sections[0].rows[0].label,
              "Buds\\n\\u202eevil\\e[0m");
}

// The app found by PID wins even if the client brings a desktop ID, as for PID 10. The ID serves
// when the PID belongs to no known app, and the bare PID is the last resort, so the name is never
// blank here.
TEST(HardwarePagesTest, AudioClientsAreNamedByAppThenDesktopIDThenPid) {
    const monitor::AppOfPID apps = {{10, "Firefox"}};
    AudioClient known{10, std::string("org.mozilla.firefox"), true, false};
    AudioClient byID{11, std::string("org.gnome.Music"), true, false};
    AudioClient bare{12, std::nullopt, false, true};
    EXPECT_EQ(HardwarePages::clientName(known, apps), "Firefox");
    EXPECT_EQ(HardwarePages::clientName(byID, apps), "org.gnome.Music");
    EXPECT_EQ(HardwarePages::clientName(bare, apps), "PID 12");
}
