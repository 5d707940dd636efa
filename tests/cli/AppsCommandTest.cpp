// `havlorn apps` and `havlorn leftovers` run as programs on a fixture home
// with one AppImage, its integration entry, folders it left, GNOME Shell's
// record of its last use and a system-wide entry: the documents parse, sizes
// match du, and a query that names no app is an error with exit 1.
#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/cli-output/CLIOutputApps.h"
#include "HavlornCore/support/DuFigures.h"
#include "cli/support/ToolChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using test::du;
using namespace std::chrono_literals;

// A path that cannot be opened reads as an empty string, the same as an empty file, so a check for
// "" alone does not prove that the file was written.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The exit code is optional, so comparing it with 0, 1 or 64 also fails when it holds no value.
struct ToolRun {
    std::optional<int> exit;
    std::string out;
    std::string err;
};

// The base classes are built first, so the fixture's root, home and env exist when the members
// below use them. The AppImage is therefore on disk before SetUp writes the entry that runs it.
// Each test gets a new object and so fixture files of its own.
struct AppsCommand : ::testing::Test, test::AppsFixture {
    const std::string zephyr = appImage("Applications/Zephyr-1.0-x86_64.AppImage");
    // The expected ID is built from the file name alone, not from its path. Renaming the AppImage
    // above means changing this too, along with the ~ paths written out in the tests.
    const std::string zephyrID = "appimage:Zephyr-1.0-x86_64.AppImage";

    void SetUp() override {
        // The Exec line holds the AppImage's path, which is what ties this entry to the app. The
        // entry's file name comes back twice: as the application id in GNOME Shell's record and as
        // a query for leftovers.
        entry(env.dataHome, "appimagekit_zephyr.desktop",
              "Type=Application\nName=Zephyr\nX-AppImage-Version=1.0\nExec=" + zephyr + " %U\n");
        // This folder is the one that run() passes as XDG_DATA_DIRS, which makes Viewer an app for
        // all users and not one of the user's own.
        entry(root + "/usr/share", "org.example.Viewer.desktop",
              "Type=Application\nName=Viewer\nExec=" + program("viewer") + "\n");
        // The two folders differ in case, Zephyr and zephyr, and both must be matched to the app.
        // With the integration entry they make the 3 leftovers that the tests count, so another
        // folder of that name here would change the count.
        test::writeFile(env.configHome + "/Zephyr/settings.ini", std::string(5000, 'z'));
        fs::create_directories(env.cacheHome + "/zephyr");
        // 1700000000 seconds after the start of 1970 is 2023-11-14T22:13:20Z, the last use that
        // the tests expect. Viewer has no record here, so its last use must be absent.
        test::writeFile(env.gnomeStateFile, "<?xml version=\"1.0\"?>\n<application-state>\n"
                                            "  <context id=\"\">\n"
                                            "    <application id=\"appimagekit_zephyr.desktop\" "
                                            "last-seen=\"1700000000\"/>\n"
                                            "  </context>\n</application-state>\n");
    }

    // Home, data folders and the Flatpak folder all point into the fixture. Every run writes to
    // the same stderr path, so the text is copied into the result before another run can replace
    // it.
    ToolRun run(const std::vector<std::string>& args) {
        const std::map<std::string, std::string> environment{{"HOME", home},
                                                             {"PATH", root + "/bin:/usr/bin:/bin"},
                                                             {"XDG_DATA_DIRS", root + "/usr/share"},
                                                             {"FLATPAK_SYSTEM_DIR", env.flatpakSystemDir},
                                                             {"LANG", "C.UTF-8"}};
        test::ToolChild tool(args, environment, root + "/stderr");
        ToolRun r;
        // The condition never holds, so no text ends the reading early. Reading comes before the
        // wait because a program that blocks on a full pipe cannot exit.
        r.out = tool.readUntil([](const std::string&) { return false; }, 60s);
        r.exit = tool.wait(30s);
        // Read after the wait, when the program has ended and its messages are complete.
        r.err = readAll(root + "/stderr");
        return r;
    }
};

TEST_F(AppsCommand, ListsTheAppsWithCountsLastUseAndSizesOnlyWhenAsked) {
    // Both forms run on the same fixture, so everything except the sizes must come out the same
    // with and without the option.
    for (const bool sizes : {false, true}) {
        const ToolRun r = sizes ? run({"apps", "--sizes"}) : run({"apps"});
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto parsed = json::parse(r.out);
        ASSERT_TRUE(parsed) << r.out;
        std::map<std::string, CLIOutput::AppEntry> byName;
        // With two entries of one name, emplace keeps the first and drops the second, so a
        // duplicate in the listing would not be noticed here.
        for (const auto& e : CLIOutput::AppsList::fromJson(*parsed).apps)
            byName.emplace(e.name, e);
        // This has to stop the test, as at() below throws for a name that is not in the map.
        ASSERT_TRUE(byName.contains("Zephyr") && byName.contains("Viewer")) << r.out;

        const auto& z = byName.at("Zephyr");
        EXPECT_EQ(z.path, "~/Applications/Zephyr-1.0-x86_64.AppImage");
        EXPECT_EQ(z.bundleId, zephyrID);
        EXPECT_EQ(z.version, "1.0");
        // The two folders and the integration entry that runs it.
        EXPECT_EQ(z.leftovers, 3) << r.out;
        EXPECT_EQ(z.lastUsed, "2023-11-14T22:13:20Z");
        EXPECT_TRUE(z.uninstallable);
        // Without --sizes the value must be absent, not 0: a size that was not measured differs
        // from an empty one.
        EXPECT_EQ(z.bytes, sizes ? std::optional(du(zephyr)) : std::nullopt);

        const auto& viewer = byName.at("Viewer");
        EXPECT_FALSE(viewer.uninstallable);
        EXPECT_EQ(viewer.excluded, "Installed for all users: remove it with the package manager");
        // Checked in both rounds of the loop: even with --sizes, no size is given for this app.
        EXPECT_EQ(viewer.bytes, std::nullopt);
        EXPECT_EQ(viewer.lastUsed, std::nullopt);
    }
}

// Settings that cannot be read are said in one line; the listing goes on
// with the defaults (no protected paths of the user's).
TEST_F(AppsCommand, SettingsThatCannotBeReadAreSaidOnStandardError) {
    // The comma after the disk object is what makes this invalid JSON; without it the settings
    // would load and nothing would be reported. The path is the default data folder under HOME,
    // since run() sets no XDG_DATA_HOME.
    test::writeFile(home + "/.local/share/Havlorn/settings.json", R"({"disk":{"protectedPaths":["~/x"]},})");
    const ToolRun r = run({"apps"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // Comparing the whole text also proves that nothing else was printed on standard error.
    EXPECT_EQ(r.err, "havlorn apps: settings.json cannot be read (it is not valid JSON); going on with the "
                     "default settings.\n");
    EXPECT_TRUE(json::parse(r.out)) << r.out;
}

TEST_F(AppsCommand, LeftoversOfOneAppByIDOrPathAreMeasured) {
    // The output of this query by ID is the reference for the two other spellings below.
    const ToolRun byID = run({"leftovers", zephyrID});
    ASSERT_EQ(byID.exit, 0) << byID.err;
    EXPECT_EQ(byID.err, "");
    const auto parsed = json::parse(byID.out);
    ASSERT_TRUE(parsed) << byID.out;
    const auto doc = CLIOutput::AppLeftovers::fromJson(*parsed);
    EXPECT_EQ(doc.app.bundleId, zephyrID);
    // No option asks for sizes here: this command measures the app by itself, unlike the plain
    // listing.
    EXPECT_EQ(doc.app.bytes, du(zephyr));
    EXPECT_EQ(doc.app.leftovers, 3);
    EXPECT_EQ(doc.app.lastUsed, "2023-11-14T22:13:20Z");
    std::map<std::string, CLIOutput::LeftoverEntry> byPath;
    for (const auto& l : doc.leftovers)
        byPath.emplace(l.path, l);
    ASSERT_TRUE(byPath.contains("~/.config/Zephyr")) << byID.out;
    const auto& config = byPath.at("~/.config/Zephyr");
    EXPECT_EQ(config.folder, ".config");
    EXPECT_EQ(config.match, "likely");
    EXPECT_EQ(config.bytes, du(env.configHome + "/Zephyr"));
    // The folder was made during the test, so its time is not known beforehand; it only has to be
    // there and parse.
    EXPECT_TRUE(config.modified && Timestamp::parseIso8601(*config.modified)) << byID.out;
    ASSERT_TRUE(byPath.contains("~/.cache/zephyr")) << byID.out;
    ASSERT_TRUE(byPath.contains("~/.local/share/applications/appimagekit_zephyr.desktop")) << byID.out;
    EXPECT_EQ(byPath.at("~/.local/share/applications/appimagekit_zephyr.desktop").folder,
              ".local/share/applications");

    // The app is a file, yet the query ends in a slash and starts with ~; both must still lead to
    // the same app.
    const ToolRun byPathQuery = run({"leftovers", "~/Applications/Zephyr-1.0-x86_64.AppImage/"});
    ASSERT_EQ(byPathQuery.exit, 0) << byPathQuery.err;
    // The outputs are compared byte for byte, so the document must hold nothing that changes from
    // run to run, such as the time of the query.
    EXPECT_EQ(byPathQuery.out, byID.out);

    // The desktop file ID of its integration entry, as the desktop names it.
    const ToolRun byDesktopID = run({"leftovers", "appimagekit_zephyr.desktop"});
    ASSERT_EQ(byDesktopID.exit, 0) << byDesktopID.err;
    EXPECT_EQ(byDesktopID.out, byID.out);
}

// An app installed for all users is not searched, though a folder of its
// name is there: the document and standard error say so, not merely that
// nothing was found.
TEST_F(AppsCommand, AnAppThatIsNotSearchedSaysWhy) {
    // The name differs from Viewer only in case, as the cache folder of Zephyr does, and that one
    // is found. The empty result below thus comes from not searching.
    fs::create_directories(env.configHome + "/viewer");
    const ToolRun r = run({"leftovers", "org.example.Viewer.desktop"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const auto parsed = json::parse(r.out);
    ASSERT_TRUE(parsed) << r.out;
    const auto doc = CLIOutput::AppLeftovers::fromJson(*parsed);
    EXPECT_TRUE(doc.leftovers.empty()) << r.out;
    EXPECT_EQ(doc.notSearched, "Havlorn looks for leftovers only of apps it can uninstall.");
    // The line joins three parts: the app's name, the sentence that the document gives as
    // notSearched, and the reason for exclusion that the listing shows for this app.
    EXPECT_EQ(r.err, "havlorn leftovers: the files of Viewer were not searched. Havlorn looks for leftovers "
                     "only of apps it can uninstall. Installed for all users: remove it with the package "
                     "manager.\n");
    // An app that is searched says nothing of the kind.
    const ToolRun searched = run({"leftovers", zephyrID});
    ASSERT_EQ(searched.exit, 0) << searched.err;
    // The raw text is searched because the key itself must be missing, which the decoded document
    // might not tell apart from a null.
    EXPECT_EQ(searched.out.find("notSearched"), std::string::npos) << searched.out;
}

TEST_F(AppsCommand, AQueryThatNamesNoAppIsAnErrorAndAMissingOneAUsageError) {
    // Zephyr is the name shown in the listing, but a query takes an ID, a path or a desktop file
    // ID, so this matches no app.
    const ToolRun missing = run({"leftovers", "Zephyr"});
    EXPECT_EQ(missing.exit, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
    EXPECT_NE(missing.err.find("'Zephyr'"), std::string::npos) << missing.err;

    // Exit 64 is for a call that is wrong in itself, while 1 above is for a well-formed query
    // without a result.
    EXPECT_EQ(run({"leftovers"}).exit, 64);
    // --size is the beginning of --sizes and must not be accepted as a short form of it.
    EXPECT_EQ(run({"apps", "--size"}).exit, 64);
}

} // namespace
} // namespace havlorn
