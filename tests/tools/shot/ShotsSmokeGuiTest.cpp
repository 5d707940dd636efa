// Every screenshot scenario renders in both themes: each picture has the
// size its window should have and is not blank (at least 2 % of its pixels
// differ from the background), which catches crashes, empty pages and
// zero-size layouts without pixel goldens. A bad scenario names its file.
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/support/ImageChecks.h"
#include "HavlornLogic/support/TempDir.h"
#include "tools/shot/ShotRenderer.h"
#include "tools/shot/ShotScenario.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>

using namespace havlorn;

namespace {

namespace fs = std::filesystem;

// Lists the paths of the .json files lying directly in the shots fixture folder; subfolders are
// not searched. It runs both while the parameterised tests are being registered and inside the
// test that checks for required files. A missing folder makes directory_iterator throw, so nothing
// is quietly skipped.
std::vector<fs::path> scenarios() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(HAVLORN_FIXTURES_DIR) / "shots"))
        if (e.path().extension() == ".json") out.push_back(e.path());
    // directory_iterator gives entries in no particular order, so sorting keeps the order of the
    // tests the same on each machine.
    std::sort(out.begin(), out.end());
    return out;
}

// The windows every scenario renders, then each scenario's own.
const std::vector<std::string> everyScenario = {"kit-components",
                                                "kit-controls",
                                                "kit-focus",
                                                "tray-icons",
                                                "popover-overview",
                                                "popover-leftBehind",
                                                "popover-leftBehind-settingsBanner",
                                                "popover-nothing",
                                                "popover-onboarding",
                                                "popover-toast-ok",
                                                "popover-toast-error",
                                                "main-leftBehind",
                                                "main-leftBehind-toast",
                                                "main-leftBehind-rulesBanner",
                                                "main-leftBehind-settingsBanner",
                                                "main-notray",
                                                "main-empty-page",
                                                "main-strip-end",
                                                "status-items",
                                                "kit-vitals",
                                                "widget-leftBehind",
                                                "widget-agents",
                                                "widget-memory",
                                                "widget-plan",
                                                "widget-freed",
                                                "widget-overview",
                                                "widget-notRunning",
                                                "main-cpu",
                                                "main-memory",
                                                "main-gpu",
                                                "main-neural",
                                                "main-disk",
                                                "main-network",
                                                "main-sensors",
                                                "main-sound",
                                                "main-bluetooth",
                                                "main-cpu-inspector-gone",
                                                "popover-cpu",
                                                "popover-memory",
                                                "popover-disk",
                                                "popover-network",
                                                "popover-gpu",
                                                "popover-sound",
                                                "popover-bluetooth",
                                                "popover-overview-vitals"};

// The key is the scenario's file name without ".json", and the names leave out the "-light.png" or
// "-dark.png" ending, which the test adds. A scenario without an entry is checked for the shared
// windows alone. Each key also has to match an existing file, which
// theScenariosWithTheirOwnWindowsAreThere checks, so renaming a scenario means renaming its key
// here.
const std::map<std::string, std::vector<std::string>> ownWindows = {
    {"agents",
     {"popover-agents-0", "popover-agents-1", "popover-agents-7", "popover-projects-none", "popover-projects",
      "server-rows", "popover-sessionQuit", "popover-sessionQuit-cannotQuit", "popover-sessionQuit-empty",
      "popover-sessionQuit-note", "popover-mcp", "popover-treeQuit", "popover-leftBehind-storm",
      "popover-leftBehind-table", "popover-disk-writers", "popover-memory-models", "main-agents",
      "main-projects"}},
    {"bigfiles-phases",
     {"popover-disk-bigfiles-idle", "popover-disk-bigfiles-scanning", "popover-disk-bigfiles-results",
      "popover-disk-bigfiles-confirm", "popover-disk-bigfiles-flight", "popover-disk-bigfiles-cleared",
      "main-storage-bigfiles"}},
    {"apps",
     {"apps-list-waiting",
      "apps-list-loading",
      "apps-list-listed",
      "apps-list-nomatch",
      "apps-list-menu",
      "apps-inspector-leftovers",
      "apps-inspector-loading",
      "apps-inspector-excluded",
      "apps-inspector-running-admin",
      "apps-orphans-idle",
      "apps-orphans-scanning",
      "apps-orphans-results",
      "apps-orphans-message",
      "apps-sheet-one",
      "apps-sheet-two",
      "apps-sheet-orphans",
      "apps-sheet-lookup",
      "apps-sheet-quit",
      "apps-sheet-cannotquit",
      "apps-sheet-admin",
      "apps-sheet-moving",
      "apps-sheet-done",
      "appstab-running-memory",
      "appstab-running-cpu",
      "appstab-running-disk",
      "appstab-installed-measuring",
      "appstab-installed-selected",
      "appstab-details"}},
    {"busy",
     {"main-gpu-unmeasured", "main-cpu-inspector", "appmenu", "ghost-menu", "popover-toast-prompt",
      "worth-a-look", "worth-a-look-empty", "popover-plans-off", "popover-plans-notoken",
      "popover-plans-locked", "popover-plans-usage", "settings-integrations-plans", "main-agents-plancard",
      "main-docker", "main-docker-notrunning", "popover-docker", "popover-docker-notrunning"}},
    {"storage",
     {"storage-overview",
      "storage-overview-drill",
      "storage-overview-cleanupview",
      "storage-overview-hover",
      "storage-overview-hover-notscanned",
      "storage-capacity-contrast",
      "popover-disk-findspace",
      "storage-empty",
      "storage-scanning",
      "storage-nothing",
      "storage-banners",
      "storage-selectionbar",
      "cleanupsheet-running",
      "storagetab-overview-noscan",
      "storagetab-overview-results",
      "storagetab-overview-scanning",
      "storagetab-details",
      "storagetab-details-short",
      "storage-workspace-history",
      "settings-disk",
      "storage-workspace-overview",
      "storage-workspace-safe",
      "storage-workspace-review",
      "storage-workspace-reportonly",
      "storage-workspace-category",
      "storage-workspace-notscanned",
      "storage-workspace-noselection",
      "storage-workspace-rulesoff",
      "storage-workspace-nothing",
      "storage-workspace-includequestion",
      "storage-workspace-inspector-trash",
      "storage-workspace-inspector-command",
      "storage-workspace-inspector-blocked",
      "storage-workspace-inspector-docker",
      "storage-workspace-inspector-claude"}},
    {"history",
     {"main-overview", "main-overview-loading", "main-history", "main-battery", "main-battery-desktop",
      "killlog-totals", "killlog-clear", "overview-lower"}},
    {"settings",
     {"settings-general",
      "settings-general-saveBanner",
      "settings-general-unreadableBanner",
      "settings-menuBar",
      "settings-menuBar-noTray",
      "settings-customize",
      "settings-units",
      "settings-alerts",
      "settings-protected",
      "settings-protected-toast",
      "settings-history",
      "settings-launchAgents",
      "settings-about",
      "settings-reaper",
      "settings-reaper-empty",
      "settings-reaper-rules",
      "settings-reaper-hook",
      "settings-alerts-hooks",
      "settings-alerts-hogs",
      "dialog-hook-notify",
      "dialog-hook-reap",
      "settings-keepAwake",
      "settings-keepAwake-waiting",
      "settings-keepAwake-ready",
      "settings-keepAwake-unavailable",
      "settings-integrations",
      "settings-integrations-onPath",
      "settings-integrations-copied",
      "settings-integrations-request",
      "settings-integrations-calls",
      "popover-awake",
      "popover-awake-batteryFloor",
      "popover-awake-noBattery"}},
};

// Windows made light and switched to dark while shown: with the dark pictures only.
const std::map<std::string, std::vector<std::string>> switchedToDark = {
    {"settings",
     {"live-settings-units", "live-settings-customize", "live-main-apps", "live-main-history",
      "live-popover-overview"}}};

// The pictures that only a scenario with the block of that name renders: a
// block the file lacks must read as absent, not as an empty block.
const std::vector<std::pair<const char*, std::string>> picturesOfBlock = {
    {"apps", "apps-"},          {"apps", "appstab-"},         {"bigFiles", "popover-disk-bigfiles"},
    {"docker", "main-docker"},  {"docker", "popover-docker"}, {"planUsage", "popover-plans"},
    {"storage", "storagetab-"}, {"storage", "storage-"}};

// Pictures of an empty state: one centred message on a plain page, so fewer
// pixels differ from the background than in any other picture.
const std::set<std::string> messageOnly = {"apps-list-waiting",    "apps-list-loading",   "apps-list-nomatch",
                                           "apps-list-empty",      "apps-inspector-none", "apps-orphans-idle",
                                           "apps-orphans-scanning"};

// The parameter is the full path of one scenario file. The fixture keeps no state, so the tests do
// not depend on one another.
class ShotsSmoke : public ::testing::TestWithParam<fs::path> {};

} // namespace

// One test per scenario, so they render in parallel and a failure names its
// scenario.
TEST_P(ShotsSmoke, rendersEveryWindowInBothThemes) {
    Fonts::customFontsAvailable();
    const fs::path scenario = GetParam();
    // renderShots reads the file by its path on its own. This second copy is there for the block
    // checks at the end of the loop, which ask whether the file has a given block.
    const auto loaded = ShotScenario::load(scenario, ShotScenario::clock());
    for (const auto theme : {Appearance::light, Appearance::dark}) {
        // Each theme writes to its own folder, which lasts for one pass of the loop, so the
        // pictures have to be opened before the pass ends.
        test::TempDir out;
        // The last field is the window filter; std::nullopt asks for the full set, where the
        // ShotsSmokeOptions tests pass one name.
        const auto files = renderShots({scenario, out.path(), theme, std::nullopt});
        std::set<std::string> names;
        for (const auto& file : files) {
            SCOPED_TRACE(file.path.string());
            // The names are gathered with theme and extension, such as "main-cpu-dark.png",
            // because the checks after this loop compare whole file names and prefixes.
            names.insert(file.path.filename().string());
            const QImage image(QString::fromStdString(file.path.string()));
            // A file that is missing or cannot be decoded gives a null image, for which the checks
            // below would mean nothing. ASSERT leaves the whole test, so the remaining pictures
            // and a theme still to come are not checked after such a failure.
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), file.size);
            const std::string stem = file.path.stem().string();
            // Cutting at the last dash removes the theme: "apps-list-waiting-light" becomes
            // "apps-list-waiting", the form messageOnly holds. Cutting at the first dash would
            // leave just "apps".
            const bool message = messageOnly.contains(stem.substr(0, stem.rfind('-')));
            // A message on a plain page has to differ from the background in more than 0.5 % of
            // its pixels, any other picture in more than 2 %. A new empty-state picture that fails
            // here with its text in place belongs in messageOnly.
            EXPECT_GT(test::differingShare(image), message ? 0.005 : 0.02);
            // Popovers have a fixed width, while their height follows the content and is bounded
            // only by the minimum below. The prefix test looks at the start of the name, so
            // "live-popover-overview" is not held to this width.
            if (file.path.filename().string().starts_with("popover-")) {
                EXPECT_EQ(image.width(), 440);
            }
            // Main window pictures in a full run have one fixed size. Pages at other sizes, such
            // as "main-cpu-1100x680", are asked for by name and would fail here if the full run
            // included them.
            if (file.path.filename().string().starts_with("main-")) {
                EXPECT_EQ(image.size(), QSize(1300, 800));
            }
            EXPECT_GE(image.height(), 80);
        }
        // The suffix is the same for all names of one pass, so the tables above need each window
        // just once for both themes.
        const std::string suffix = theme == Appearance::dark ? "-dark.png" : "-light.png";
        std::vector<std::string> expected = everyScenario;
        // Looks the scenario up by its file stem: "storage.json" adds the "storage" list to the
        // shared windows, while a stem without an entry adds nothing.
        if (const auto own = ownWindows.find(scenario.stem().string()); own != ownWindows.end())
            expected.insert(expected.end(), own->second.begin(), own->second.end());
        // Both conditions are needed: the live windows start light and are photographed after the
        // switch, so expecting them in the light pass would fail for "settings".
        if (const auto live = switchedToDark.find(scenario.stem().string());
            theme == Appearance::dark && live != switchedToDark.end())
            expected.insert(expected.end(), live->second.begin(), live->second.end());
        // The check goes one way: an expected picture that is absent fails, but an extra one
        // passes. A new window therefore stays unnoticed by this loop until its name is added to
        // one of the tables.
        for (const auto& name : expected)
            EXPECT_TRUE(names.contains(name + suffix)) << name << suffix;
        // For a scenario without a "docker" block, a picture called "main-docker-light.png" is an
        // error. A block can have several prefixes: "storagetab-" does not begin with "storage-",
        // so the two are listed separately.
        for (const auto& [block, prefix] : picturesOfBlock)
            if (loaded.block(block).is_null()) {
                // Goes through what was really rendered, not the expected names, so pictures that
                // are in none of the tables are caught as well.
                for (const auto& name : names) {
                    EXPECT_FALSE(name.starts_with(prefix)) << name << " without a " << block << " block";
                }
            }
    }
}

// Each scenario file becomes a test of its own, so adding a .json file to the folder adds a test
// without a change here.
INSTANTIATE_TEST_SUITE_P(Scenarios, ShotsSmoke, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter name, so "bigfiles-phases" becomes "bigfiles_phases". The
                             // names must also be unique, so two files may not differ only in such
                             // replaced characters. The cast is needed because isalnum is
                             // undefined for negative char values.
                             std::string name = info.param.stem().string();
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

// The parameterised test covers whatever files it finds, so a deleted or renamed scenario would
// vanish from the run without a failure. This test turns that into an error that prints the absent
// stem.
TEST(ShotsSmokeScenarios, theScenariosWithTheirOwnWindowsAreThere) {
    const auto all = scenarios();
    for (const char* stem :
         {"busy", "empty", "killall", "agents", "vitals-empty", "storage", "settings", "history"})
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const fs::path& p) { return p.stem() == stem; }))
            << stem;
    // Covers the keys of ownWindows that the list above leaves out, such as "apps" and
    // "bigfiles-phases"; without the file, their expected windows would never be looked for.
    for (const auto& [stem, names] : ownWindows)
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const fs::path& p) { return p.stem() == stem; }))
            << stem;
}

// With a filter, renderShots returns the one matching picture and none of the other windows of the
// scenario.
TEST(ShotsSmokeOptions, onlyRendersTheNamedWindows) {
    test::TempDir out;
    const auto files = renderShots({fs::path(HAVLORN_FIXTURES_DIR) / "shots/busy.json", out.path(),
                                    Appearance::dark, std::string("tray-icons")});
    // ASSERT stops here when the list is empty, since calling front() on an empty vector is
    // undefined.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.front().path.filename(), "tray-icons-dark.png");
}

// The main window's pages at each size are asked for by name, and come at that size.
TEST(ShotsSmokeOptions, aPageRendersAtTheSizeItsNameGives) {
    test::TempDir out;
    // One name gives two pictures here: the page itself and the same page with its inspector.
    const auto files = renderShots({fs::path(HAVLORN_FIXTURES_DIR) / "shots/busy.json", out.path(),
                                    Appearance::light, std::string("main-cpu-1100x680")});
    std::set<std::string> names;
    for (const auto& file : files) {
        names.insert(file.path.filename().string());
        // Compares the size that renderShots reports; the picture itself is not opened in this
        // test.
        EXPECT_EQ(file.size, QSize(1100, 680)) << file.path.filename();
    }
    // Comparing whole sets fails on an additional picture as well as on an absent one.
    EXPECT_EQ(names, (std::set<std::string>{"main-cpu-1100x680-light.png",
                                            "main-cpu-1100x680-inspector-light.png"}));
}

// A fault in the scenario's own fields, or in a block only one picture reads.
TEST(ShotsSmokeOptions, aBrokenScenarioNamesItsFile) {
    // Each case pairs the file's text with the window to ask for. Both put text where a number
    // belongs, and the second asks for "main-cpu" so that the faulty block is actually read.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"ghosts": [{"pid": "x"}]})", "popover"},
        {R"({"vitals": {"seed": "x"}})", "main-cpu"},
    };
    for (const auto& [text, only] : cases) {
        SCOPED_TRACE(text);
        test::TempDir dir;
        const fs::path bad = dir / "bad.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before renderShots opens it.
        std::ofstream(bad) << text;
        try {
            renderShots({bad, dir / "out", Appearance::light, only});
            // Reached only if renderShots returned normally, which means the broken value was
            // accepted.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The message has to contain the full path, not just "bad.json". Only
            // std::runtime_error is caught, so an exception of an unrelated type leaves the test
            // body and is reported as a failure too.
            EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
        }
    }
}
