#include "HavlornCore/desktop/AppUnit.h"
#include "HavlornCore/desktop/DesktopIndex.h"

#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

using Parts = std::vector<std::string>;

// An unreadable fixture gives an empty text, so it shows up as a missing unit in the comparison
// and not as a read error.
std::string fixture(const std::string& name) {
    return readWholeFile(fs::path(HAVLORN_FIXTURES_DIR) / "desktop/cgroup" / name).value_or("");
}

} // namespace

TEST(AppUnit, ParsesScopeAndServiceNames) {
    struct Case {
        std::string name;
        std::optional<Parts> parts;
    };
    // A scope must end in a non-empty random part, which is dropped: 4242 goes and leaves gnome
    // and the ID. A service needs none, and loses what follows its @. An escaped \x2d does not
    // separate parts, so google-chrome stays whole, while an empty part refuses the name.
    for (const auto& c : std::vector<Case>{
             {"app-gnome-org.example.Editor-4242.scope", Parts{"gnome", "org.example.Editor"}},
             {"app-firefox-99.scope", Parts{"firefox"}},
             {"app-gnome-google\\x2dchrome-77.scope", Parts{"gnome", "google-chrome"}},
             {"app-org.example.Daemon.service", Parts{"org.example.Daemon"}},
             {"app-kde-org.kde.konsole@a1b2.service", Parts{"kde", "org.kde.konsole"}},
             {"app-flatpak-org.example.Viewer-81.scope", Parts{"flatpak", "org.example.Viewer"}},
             {"app-editor.scope", std::nullopt}, // no random part
             {"app-editor-.scope", std::nullopt},
             {"app--x-1.scope", std::nullopt},
             {"app.slice", std::nullopt},
             {"app-gnome\\x2dsession\\x2dmanager.slice", std::nullopt},
             {"session-2.scope", std::nullopt},
             {"vte-spawn-0f2c.scope", std::nullopt},
             {"app-.service", std::nullopt},
         }) {
        const auto unit = AppUnit::fromUnitName(c.name);
        EXPECT_EQ(unit ? std::optional(unit->parts) : std::nullopt, c.parts) << c.name;
        if (unit) {
            // The unit keeps the full name, with the escapes and the random part that the parts
            // have lost.
            EXPECT_EQ(unit->unit, c.name);
        }
    }
}

TEST(AppUnit, TheIndexSettlesLauncherOrID) {
    const std::set<std::string, std::less<>> known{"org.example.Editor", "gnome-calculator", "code"};
    auto isKnown = [&](std::string_view id) { return known.contains(id); };
    struct Case {
        Parts parts;
        AppUnit::Settled settled;
    };
    // Only the first part can be a launcher. For a, b, code neither a-b-code nor b-code is known,
    // so the whole stays the ID although code alone is known.
    for (const auto& c : std::vector<Case>{
             {{"gnome", "org.example.Editor"}, {"org.example.Editor", "gnome"}},
             {{"gnome", "calculator"}, {"gnome-calculator", std::nullopt}}, // the whole is the ID
             {{"code"}, {"code", std::nullopt}},
             {{"kde", "unknown.App"}, {"kde-unknown.App", std::nullopt}}, // neither known: the whole
             {{"a", "b", "code"}, {"a-b-code", std::nullopt}},
         })
        EXPECT_EQ((AppUnit{"u", c.parts}.settle(isKnown)), c.settled) << ::testing::PrintToString(c.parts);
}

TEST(AppUnit, SettlesAgainstARealIndex) {
    test::TempDir dir;
    fs::create_directories(dir / "share/applications");
    // The entry holds nothing but its group header, so the ID can only come from the file's name.
    std::ofstream(dir / "share/applications/org.example.Editor.desktop") << "[Desktop Entry]\n";
    const auto index = DesktopIndex::build({dir / "share"});
    const auto unit = AppUnit::fromUnitName("app-gnome-org.example.Editor-4242.scope");
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->settle(index), (AppUnit::Settled{"org.example.Editor", "gnome"}));
}

TEST(AppUnit, ReadsTheUnifiedLineElseTheSystemdOne) {
    struct Case {
        std::string file;
        std::optional<std::string> unit;
    };
    for (const auto& c : std::vector<Case>{
             {"unified", "app-gnome-org.example.Editor-4242.scope"},
             // Hybrid tree whose unified side is unused: the named systemd line tells.
             {"hybrid-v1-systemd", "app-flatpak-org.example.Viewer-81.scope"},
             {"both-differ", "app-kde-google\\x2dchrome@3f2a.service"},
             {"no-app", std::nullopt},
         }) {
        const auto unit = AppUnit::fromCgroupFile(fixture(c.file));
        EXPECT_EQ(unit ? std::optional(unit->unit) : std::nullopt, c.unit) << c.file;
    }
    EXPECT_FALSE(AppUnit::fromCgroupFile(""));
    // A cgroup line has three fields set apart by colons; neither of these lines has them all.
    EXPECT_FALSE(AppUnit::fromCgroupFile("garbage\n0:\n"));
}
