/*
 * Checks the search for what an app leaves behind: settings and cache folders matched by the app's
 * names, and launchers and units matched by the program they start. The fixture installs one
 * AppImage with a desktop entry, lists it through AppLister and hands the listed app to
 * AppLeftoverFinder, so these tests cover the lister and the finder together. Each test lays out
 * its files before it asks for a report, as the finder reads what is on disk. The last two tests
 * need no fixture and check the usable names and the JSON form.
 */
#include "HavlornCore/apps/AppLeftoverFinder.h"

#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/apps/AppsFixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace havlorn;
using namespace havlorn::test;

namespace {

using C = AppLeftover::Confidence;

struct Leftovers : ::testing::Test, AppsFixture {
    // Initialized after the AppsFixture base, whose folders it needs. The path is what launchers
    // and units must name to count as this app's.
    std::string editor = appImage("Applications/Editor-2.1.0-x86_64.AppImage");

    // The window class gives the app a second name, "editor-main", which shares no folder name
    // with the file, so a folder of that name can only match through this entry.
    void SetUp() override {
        entry(env.dataHome, "appimagekit_1-Editor.desktop",
              "Type=Application\nName=Editor\nExec=" + editor + " %U\nStartupWMClass=editor-main\n");
    }
    // Lists anew on each call. If the app is missing, the test is marked as failed but runs on
    // with an empty app.
    InstalledApp app() {
        for (const auto& a : AppLister(env).list().apps)
            if (a.path == editor) return a;
        ADD_FAILURE() << "not listed";
        return {};
    }
    // Keyed by path, so a comparison ignores the report's order. Two entries of one path would
    // merge into one, which is why the size of the list is checked separately.
    std::map<std::string, C> found(const AppLeftoverReport& r) {
        std::map<std::string, C> out;
        for (const auto& l : r.leftovers)
            out[l.path] = l.confidence;
        return out;
    }
};

} // namespace

TEST_F(Leftovers, MatchesFoldersByNameAndLaunchersByProgram) {
    const std::string cfg = env.configHome, units = cfg + "/systemd/user";
    std::filesystem::create_directories(cfg + "/Editor");
    std::filesystem::create_directories(cfg + "/editor-main");
    // Names match in any case, so this belongs to "Editor".
    std::filesystem::create_directories(env.cacheHome + "/EDITOR");
    // Matched through the full file name without its ending, version and architecture included; a
    // plain file counts as well as a folder.
    writeFile(env.stateHome + "/Editor-2.1.0-x86_64", "x");
    // Neither this hidden folder nor the link below is expected in the report, though both
    // resemble the app's name.
    std::filesystem::create_directories(cfg + "/.editor");
    std::filesystem::create_symlink(cfg + "/Editor", cfg + "/editor-link");
    std::filesystem::create_directories(cfg + "/Edit"); // not one of its names
    // A launcher that was switched off by renaming still starts the app's program, so it is
    // expected as an exact match.
    writeFile(cfg + "/autostart/editor.desktop.disabled-by-havlorn",
              "[Desktop Entry]\nType=Application\nExec=" + editor + "\n");
    writeFile(units + "/editor.service", "[Service]\nExecStart=" + editor + " --daemon\n");
    writeFile(units + "/other.service", "[Service]\nExecStart=/usr/bin/other\n");
    // Starts the same program as editor.service, but the filler alone is 256 KiB (262,144 bytes),
    // and a unit of this size is not expected in the report.
    writeFile(units + "/big.service", "[Service]\nExecStart=" + editor + "\n#" + std::string(262'144, 'x'));
    // A system-wide launcher of the app: it is not offered as a leftover but named in notRemoved.
    // The unrelated one below appears in neither list.
    writeFile(root + "/etc/xdg/autostart/editor-system.desktop",
              "[Desktop Entry]\nType=Application\nExec=" + editor + "\n");
    writeFile(root + "/etc/xdg/autostart/unrelated.desktop",
              "[Desktop Entry]\nType=Application\nExec=/bin/true\n");

    // False asks for no measuring, which is why every entry below has no size and the total is 0.
    const auto report = AppLeftoverFinder(env).leftovers(app(), false);
    const std::map<std::string, C> want{
        {cfg + "/Editor", C::likely},
        {cfg + "/editor-main", C::likely},
        {env.cacheHome + "/EDITOR", C::likely},
        {env.stateHome + "/Editor-2.1.0-x86_64", C::likely},
        {cfg + "/autostart/editor.desktop.disabled-by-havlorn", C::exact},
        {units + "/editor.service", C::exact},
        {env.dataHome + "/applications/appimagekit_1-Editor.desktop", C::exact},
    };
    EXPECT_EQ(found(report), want);
    // Exact ones first, each class by path.
    ASSERT_EQ(report.leftovers.size(), want.size());
    // Three entries are exact and fill places 0 to 2, so place 3 holds the first likely one. Only
    // exact matches come ticked; a match by name alone is left to the user.
    EXPECT_EQ(report.leftovers[0].path, cfg + "/autostart/editor.desktop.disabled-by-havlorn");
    EXPECT_EQ(report.leftovers[3].path, env.cacheHome + "/EDITOR");
    EXPECT_TRUE(report.leftovers[0].preTicked());
    EXPECT_FALSE(report.leftovers[3].preTicked());
    for (const auto& l : report.leftovers) {
        EXPECT_FALSE(l.bytes) << l.path;
        EXPECT_TRUE(l.identity && l.modified) << l.path;
        EXPECT_EQ(l.bundleID, "appimage:Editor-2.1.0-x86_64.AppImage");
    }
    EXPECT_EQ(report.totalBytes(), 0u);
    EXPECT_EQ(report.notRemoved,
              (std::vector<std::string>{root + "/etc/xdg/autostart/editor-system.desktop"}));
    EXPECT_EQ(report.searchedFolders.size(), 8u);
}

TEST_F(Leftovers, NeverOffersTheCleanedFoldersThemselvesNorProtectedPaths) {
    // An app named like the folders that hold the others.
    writeFile(env.configHome + "/autostart/x.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\n");
    std::filesystem::create_directories(env.dataHome + "/flatpak");
    std::filesystem::create_directories(env.configHome + "/Editor");
    // Written with a tilde, while the folder was created by its full path; the two must be seen as
    // the same place.
    env.protectedPaths = {"~/.config/Editor"};
    // Built only after the folders exist and the protected path is set, so that it takes account
    // of both.
    const auto index = LibraryIndex::build(env);
    for (const auto folder : libraryfolder::allCases)
        for (const auto& c : index.candidates(folder))
            for (const auto& name : {"autostart", "systemd", "applications", "flatpak", "Editor"})
                EXPECT_NE(c.name, name) << c.path;
    // The protected Editor folder would otherwise match by name and make this 2.
    EXPECT_TRUE(AppLeftoverFinder(env).leftovers(app(), false, index).leftovers.size() ==
                1); // its desktop entry
}

TEST_F(Leftovers, MeasuresWhenAsked) {
    writeFile(env.configHome + "/Editor/settings.json", std::string(10000, 'x'));
    const auto report = AppLeftoverFinder(env).leftovers(app(), true);
    std::uint64_t bytes = 0;
    // An entry without a size counts as 0, so a folder that was found but not measured fails the
    // check below.
    for (const auto& l : report.leftovers)
        if (l.path == env.configHome + "/Editor") bytes = l.bytes.value_or(0);
    // A lower bound: the 10,000 bytes of the file must be included, while anything more counted
    // for the folder is accepted.
    EXPECT_GE(bytes, 10000u);
    EXPECT_GE(report.totalBytes(), bytes);
}

TEST_F(Leftovers, ExcludedAppsGetAnEmptyReport) {
    // Bears the excluded app's name, so there is something a search by name could pick up.
    std::filesystem::create_directories(env.configHome + "/Tool");
    entry(root + "/usr/share", "tool.desktop", "Type=Application\nName=Tool\n");
    for (const auto& a : AppLister(env).list().apps) {
        // Passes over the fixture's own AppImage, which can be uninstalled and has leftovers.
        if (a.canUninstall()) continue;
        const auto r = AppLeftoverFinder(env).leftovers(a, false);
        EXPECT_TRUE(r.leftovers.empty() && r.searchedFolders.empty() && r.notRemoved.empty()) << a.path;
    }
}

TEST(LeftoverNames, UsableNamesSkipShortAndSharedWords) {
    // "Edi" is too short with three letters. "code" is as long as the accepted "Ærø!", so it is
    // refused as a shared word, and "DCONF" shows that case does not matter there.
    const std::pair<std::string, bool> cases[] = {{"Editor", true},   {"Edi", false},   {"code", false},
                                                  {"Gtk-3.0", false}, {"DCONF", false}, {"Ærø!", true}};
    for (const auto& [name, want] : cases)
        EXPECT_EQ(AppLeftoverFinder::isUsableName(name), want) << name;
    InstalledApp app;
    app.kind = AppKind::appImage;
    app.bundleName = "Editor";
    app.fileName = "editor-2.1.0-x86_64";
    app.startupWMClass = "EDITOR";
    // "EDITOR" differs from "Editor" only in case, so it is dropped and the first spelling stays.
    EXPECT_EQ(AppLeftoverFinder::usableNames(app),
              (std::vector<std::string>{"Editor", "editor-2.1.0-x86_64"}));
}

TEST(LeftoverJson, RoundTripsAndRefusesUnknownFolders) {
    AppLeftover l{"/h/.config/x",
                  LibraryFolder::userUnits,
                  C::likely,
                  "appimage:x",
                  FileIdentity{-3, 9},
                  42,
                  Timestamp::fromMicrosSince1970(1'700'000'000'000'000)};
    // All optional fields are set here, with a negative number in the identity, so a field lost or
    // changed on the way breaks the equality.
    EXPECT_EQ(appLeftoverFromJson(toJson(l)), l);
    EXPECT_EQ(toJson(l)["folder"], "userUnits");
    AppLeftover bare{"/h/.cache/x", LibraryFolder::cache, C::orphan,   "a.b.c",
                     std::nullopt,  std::nullopt,         std::nullopt};
    // An absent value leaves its key out, and reading must turn the missing key back into an empty
    // value.
    EXPECT_FALSE(toJson(bare).contains("bytes"));
    EXPECT_EQ(appLeftoverFromJson(toJson(bare)), bare);
    Json j = toJson(l);
    // A folder name that is not known must be refused, not replaced by some default.
    j["folder"] = "Caches";
    EXPECT_THROW(appLeftoverFromJson(j), DecodeError);
    EXPECT_EQ(bare.reason(), "No installed app uses it");
}
