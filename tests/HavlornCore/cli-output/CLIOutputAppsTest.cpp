// The apps and leftovers documents: which members an entry carries, the "~"
// form of paths, last-use texts, which apps get a size and a leftover count
// (on a fixture home with the real lister and finder), how a typed query finds
// an app, and the encoded text and strict decoding.
#include "HavlornCore/cli-output/CLIOutputApps.h"

#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/support/DuFigures.h"
#include "HavlornCore/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using test::du;

using test::keys;

// Path and resolved path are equal, and the IDs, version and exclusion stay at their defaults. An
// app without an exclusion counts as uninstallable, so a test sets just the members it is about.
InstalledApp bareApp(const std::string& path) {
    InstalledApp app;
    app.path = path;
    app.resolvedPath = path;
    app.name = "Zephyr";
    app.fileName = "Zephyr";
    return app;
}

// Size and modification date stay unset, so their keys are missing from the encoded entry unless a
// test fills them in. The bundle ID never shows up in the leftovers document.
AppLeftover leftover(const std::string& path, LibraryFolder folder, AppLeftover::Confidence confidence) {
    AppLeftover l;
    l.path = path;
    l.folder = folder;
    l.confidence = confidence;
    l.bundleID = "appimage:Zephyr.AppImage";
    return l;
}

TEST(CLIOutputApps, AnAppWithNothingOptionalHasSixKeys) {
    // An unknown last use is passed on purpose: it must add no key, just like the missing size,
    // bundle ID, version and exclusion.
    const Json entry = CLIOutput::appEntry(bareApp("/home/ann/Zephyr.AppImage"), "/home/ann", std::nullopt, 0,
                                           AppLastUsed::unknown())
                           .toJson();
    EXPECT_EQ(keys(entry), (std::vector<std::string>{"appStore", "leftovers", "name", "needsAdmin", "path",
                                                     "uninstallable"}));
    EXPECT_EQ(entry["uninstallable"], true);
}

TEST(CLIOutputApps, ExcludedAppsCarryTheirReasonAndCopyBytesAndCountAsGiven) {
    InstalledApp app = bareApp("/usr/share/applications/org.example.Viewer.desktop");
    app.bundleID = "org.example.Viewer";
    app.version = "3.1";
    app.needsAdmin = true;
    app.isAppStore = true;
    app.exclusion = AppExclusion::system;
    // The size and count are copied even though the app is excluded. appEntry applies no policy of
    // its own; appEntries decides which apps are measured or searched, as the Entries tests show.
    const auto entry = CLIOutput::appEntry(app, "/home/ann", 4096, 7, std::nullopt);
    EXPECT_FALSE(entry.uninstallable);
    EXPECT_EQ(entry.excluded, reason(AppExclusion::system));
    EXPECT_EQ(entry.bytes, 4096u);
    EXPECT_EQ(entry.leftovers, 7);
    EXPECT_EQ(entry.bundleId, "org.example.Viewer");
    EXPECT_EQ(entry.version, "3.1");
    EXPECT_TRUE(entry.needsAdmin);
    EXPECT_TRUE(entry.appStore);
    EXPECT_EQ(entry.path, "/usr/share/applications/org.example.Viewer.desktop");
}

TEST(CLIOutputApps, PathsAreAbbreviatedOnlyInsideTheHome) {
    struct Case {
        std::string path, home, shown;
    };
    // The prefix must end at a path component, so /home/anna is not inside /home/ann. The last two
    // cases give the home a trailing slash: the identical path still becomes "~", but a path below
    // it stays absolute, so callers need to pass the home without the slash to get the short form.
    for (const auto& c : std::vector<Case>{
             {"/home/ann", "/home/ann", "~"},
             {"/home/ann/Applications/Zephyr.AppImage", "/home/ann", "~/Applications/Zephyr.AppImage"},
             {"/home/anna/Zephyr.AppImage", "/home/ann", "/home/anna/Zephyr.AppImage"},
             {"/usr/share/applications/zephyr.desktop", "/home/ann",
              "/usr/share/applications/zephyr.desktop"},
             {"/home/ann/", "/home/ann/", "~"},
             {"/home/ann/Zephyr.AppImage", "/home/ann/", "/home/ann/Zephyr.AppImage"},
         }) {
        EXPECT_EQ(CLIOutput::appEntry(bareApp(c.path), c.home, std::nullopt, 0, std::nullopt).path, c.shown)
            << c.path << " in " << c.home;
        // The same path goes through the leftover and not-removed lists too, so all three places
        // that print paths have to agree on one rule.
        AppLeftoverReport report;
        report.app = bareApp("/opt/Zephyr.AppImage");
        report.leftovers.push_back(leftover(c.path, LibraryFolder::config, AppLeftover::Confidence::exact));
        report.notRemoved.push_back(c.path);
        const auto doc = CLIOutput::appLeftovers(report, c.home, std::nullopt, std::nullopt);
        EXPECT_EQ(doc.leftovers.at(0).path, c.shown);
        EXPECT_EQ(doc.notRemoved.at(0), c.shown);
    }
}

TEST(CLIOutputApps, LastUseIsAnIsoDateNeverOrLeftOut) {
    const auto shown = [](std::optional<AppLastUsed> lastUsed) {
        return CLIOutput::appEntry(bareApp("/z"), "/home/ann", std::nullopt, 0, lastUsed).lastUsed;
    };
    // The fraction of a second is dropped, whatever the machine's zone.
    EXPECT_EQ(shown(AppLastUsed::at(Timestamp::fromMicrosSince1970(1'700'000'000'900'000))),
              "2023-11-14T22:13:20Z");
    // "never" is a known answer and gets its own text. Unknown and not asked both leave the member
    // out, so a reader can't tell those two apart.
    EXPECT_EQ(shown(AppLastUsed{AppLastUsed::Kind::never, std::nullopt}), "never");
    EXPECT_EQ(shown(AppLastUsed::unknown()), std::nullopt);
    EXPECT_EQ(shown(std::nullopt), std::nullopt);
}

TEST(CLIOutputApps, FindAppPrefersTheIDThenTheDesktopIDThenPathOrResolvedPath) {
    const std::string home = "/home/ann";
    // An app whose path is the home itself lets "~", "~/" and the home with a trailing slash find
    // something.
    InstalledApp atHome = bareApp(home);
    InstalledApp zephyr = bareApp(home + "/Applications/Zephyr.AppImage");
    zephyr.bundleID = "appimage:Zephyr.AppImage";
    // It differs from the bundle ID, so a query for org.example.Zephyr can match through the
    // desktop ID alone.
    zephyr.desktopID = "org.example.Zephyr"; // its integration entry
    InstalledApp linked = bareApp(home + "/bin/tool");
    // Path and resolved path differ here, so the two queries that find this app each prove one of
    // them.
    linked.resolvedPath = "/opt/tool/Tool.AppImage";
    // Listed first, its path is the other app's ID.
    InstalledApp decoy = bareApp("org.example.Editor");
    InstalledApp editor = bareApp("/usr/share/applications/org.example.Editor.desktop");
    editor.bundleID = "org.example.Editor";
    editor.desktopID = "org.example.Editor";
    // The decoy comes first so that order matters: a single pass testing ID and path together for
    // each app would stop at it when asked for org.example.Editor. The ID has to be tried on the
    // whole listing before any path is.
    const AppListing listing{{decoy, atHome, zephyr, linked, editor}, {}};

    struct Case {
        std::string query;
        std::optional<std::string> found; // the app's path
    };
    // IDs are compared with case. One trailing slash is dropped from a path, but "//" and "/./"
    // are not normalised and find nothing. Stripping the suffix from ".desktop" leaves an empty
    // ID, which must not match apps that have no desktop ID. The display name "Zephyr", shared by
    // all five apps, is no key either.
    for (const auto& c : std::vector<Case>{
             {"org.example.Editor", editor.path},
             {"ORG.EXAMPLE.EDITOR", std::nullopt},
             {"appimage:Zephyr.AppImage", zephyr.path},
             // Desktop file IDs, with or without the file's suffix.
             {"org.example.Editor.desktop", editor.path},
             {"org.example.Zephyr", zephyr.path},
             {"org.example.Zephyr.desktop", zephyr.path},
             {".desktop", std::nullopt},
             {"~", home},
             {"~/", home},
             {home + "/", home},
             {"~/Applications/Zephyr.AppImage", zephyr.path},
             {"~/Applications/Zephyr.AppImage/", zephyr.path},
             {home + "/Applications/Zephyr.AppImage", zephyr.path},
             {home + "/Applications/Zephyr.AppImage//", std::nullopt},
             {home + "/Applications/./Zephyr.AppImage", std::nullopt},
             {"/opt/tool/Tool.AppImage", linked.path},
             {"~/bin/tool", linked.path},
             {"Zephyr", std::nullopt},
             {"", std::nullopt},
         }) {
        const auto app = CLIOutput::findApp(c.query, listing, home);
        // Apps are told apart by path because they all carry the same name. A query without a
        // match has to give nullopt rather than some default app.
        EXPECT_EQ(app ? std::optional(app->path) : std::nullopt, c.found) << "query '" << c.query << "'";
    }
}

TEST(CLIOutputApps, LeftoversDocumentEncodesEveryMemberSorted) {
    InstalledApp app = bareApp("/home/ann/Applications/Zephyr.AppImage");
    app.bundleID = "appimage:Zephyr.AppImage";
    AppLeftoverReport report;
    report.app = app;
    AppLeftover measured = leftover("/home/ann/.var/app/org.example.Zephyr", LibraryFolder::flatpakData,
                                    AppLeftover::Confidence::likely);
    measured.bytes = 8192;
    measured.modified = Timestamp::fromMicrosSince1970(1'600'000'000'000'000);
    // The .var entry stands before the .config one, and the text below keeps that order: keys are
    // sorted, list entries are not. The second leftover has no size or date, so it shows the short
    // form of an entry.
    report.leftovers = {measured, leftover("/home/ann/.config/systemd/user/zephyr.service",
                                           LibraryFolder::userUnits, AppLeftover::Confidence::exact)};
    report.notRemoved = {"/etc/xdg/autostart/zephyr.desktop"};
    // The app's count of 2 is not passed in; it comes from the length of the report's leftover
    // list. The size, by contrast, is the caller's 4096 and is not the sum of the leftovers.
    const auto doc = CLIOutput::appLeftovers(report, "/home/ann", 4096, AppLastUsed::unknown());
    // The whole text is compared, so spacing, key order and unescaped slashes are part of what is
    // fixed here. The unknown last use leaves no line in the app object.
    EXPECT_EQ(CLIOutput::encode(doc), R"({
  "app" : {
    "appStore" : false,
    "bundleId" : "appimage:Zephyr.AppImage",
    "bytes" : 4096,
    "leftovers" : 2,
    "name" : "Zephyr",
    "needsAdmin" : false,
    "path" : "~/Applications/Zephyr.AppImage",
    "uninstallable" : true
  },
  "leftovers" : [
    {
      "bytes" : 8192,
      "folder" : ".var/app",
      "match" : "likely",
      "modified" : "2020-09-13T12:26:40Z",
      "path" : "~/.var/app/org.example.Zephyr"
    },
    {
      "folder" : ".config/systemd/user",
      "match" : "exact",
      "path" : "~/.config/systemd/user/zephyr.service"
    }
  ],
  "notRemoved" : [
    "/etc/xdg/autostart/zephyr.desktop"
  ],
  "schema" : 1
})");
    EXPECT_EQ(CLIOutput::AppLeftovers::fromJson(doc.toJson()), doc);
}

TEST(CLIOutputApps, AnAppWithoutLeftoversHasEmptyListsAndCountZero) {
    AppLeftoverReport report;
    report.app = bareApp("/home/ann/Zephyr.AppImage");
    const auto doc = CLIOutput::appLeftovers(report, "/home/ann", std::nullopt, std::nullopt);
    const Json json = doc.toJson();
    EXPECT_EQ(keys(json), (std::vector<std::string>{"app", "leftovers", "notRemoved", "schema"}));
    // Empty lists are written as arrays, not left out or set to null, so a reader can loop over
    // them without first checking for the key.
    EXPECT_EQ(json["leftovers"], Json::array());
    EXPECT_EQ(json["notRemoved"], Json::array());
    EXPECT_EQ(json["app"]["leftovers"], 0);
    // An empty array is written with a blank line between its brackets. The exact text is pinned
    // because scripts may compare the output byte for byte.
    EXPECT_EQ(CLIOutput::encode(CLIOutput::appsList({})), "{\n  \"apps\" : [\n\n  ],\n  \"schema\" : 1\n}");
}

TEST(CLIOutputApps, DecodingIsStrict) {
    const auto entry = CLIOutput::appEntry(bareApp("/z"), "/home/ann", 1, 2, std::nullopt);
    const CLIOutput::AppsList list = CLIOutput::appsList({entry});
    EXPECT_EQ(CLIOutput::AppsList::fromJson(list.toJson()), list);

    Json nullOptional = entry.toJson();
    // An explicit null for an optional member decodes as absent, so the result equals the entry
    // that never had a version.
    nullOptional["version"] = nullptr;
    EXPECT_EQ(CLIOutput::AppEntry::fromJson(nullOptional), entry);

    // This just decodes; the verdict is in the EXPECT_THROW around each call. Each case below
    // starts from a fresh valid entry, so one change alone accounts for the error.
    const auto fails = [](const Json& value) { return CLIOutput::AppEntry::fromJson(value); };
    Json missing = entry.toJson();
    missing.erase("uninstallable");
    EXPECT_THROW(fails(missing), DecodeError);
    Json negative = entry.toJson();
    // Byte counts are unsigned, so -1 must be refused; a plain conversion would wrap it to a huge
    // size.
    negative["bytes"] = -1;
    EXPECT_THROW(fails(negative), DecodeError);
    Json wrongType = entry.toJson();
    // A number inside a string is not converted.
    wrongType["leftovers"] = "2";
    EXPECT_THROW(fails(wrongType), DecodeError);

    Json noSchema = list.toJson();
    noSchema.erase("schema");
    EXPECT_THROW(CLIOutput::AppsList::fromJson(noSchema), DecodeError);
    // The two empty braces are the optional size and date. They may be missing, while the match
    // may not.
    Json noMatch = CLIOutput::LeftoverEntry{"~/.config/z", ".config", "exact", {}, {}}.toJson();
    noMatch.erase("match");
    EXPECT_THROW(CLIOutput::LeftoverEntry::fromJson(noMatch), DecodeError);
}

// Answers for the editor's desktop ID only, and counts the questions.
class FakeUsage : public AppUsageReading {
  public:
    AppLastUsed lastUsed(const InstalledApp& app) const override {
        // The count is mutable because the interface's lastUsed is const.
        ++asked;
        // The Editor app gets its desktop ID from its integration entry, so the date in its result
        // also proves that the lister joined the two.
        if (app.desktopID && app.desktopID->find("Editor") != std::string::npos)
            return AppLastUsed::at(Timestamp::fromMicrosSince1970(1'700'000'000'000'000));
        return AppLastUsed::unknown();
    }
    mutable int asked = 0;
};

// The base classes are built before the members, so appImage and home can be used in the
// initialisers below. SetUp runs later, when both AppImage paths are known.
struct Entries : ::testing::Test, test::AppsFixture {
    std::string editor = appImage("Applications/Editor-2.1.0-x86_64.AppImage");
    std::string self = appImage("Applications/Havlorn.AppImage");
    std::string link = home + "/Applications/EditorLink.AppImage";

    void SetUp() override {
        // This path is how the lister recognises the running app and excludes it as havlorn.
        env.selfBundlePath = self;
        fs::create_symlink(editor, link);
        // Its Exec line runs the Editor AppImage, so the entry is not listed as an app of its own.
        // It counts as one of Editor's leftovers instead.
        entry(env.dataHome, "appimagekit_1-Editor.desktop",
              "Type=Application\nName=Editor\nX-AppImage-Version=2.1.0\nExec=" + editor + " %U\n");
        // This entry in the user's data folder runs an ordinary program, which gets it the alias
        // exclusion; the Viewer entry under usr/share below gets the system one.
        entry(env.dataHome, "notes.desktop", "Type=Application\nName=Notes\nExec=" + program("notes") + "\n");
        entry(root + "/usr/share", "org.example.Viewer.desktop",
              "Type=Application\nName=Viewer\nExec=" + program("viewer") + "\n");
        fs::create_directories(env.configHome + "/Editor");
        // The different case is deliberate: the folder still counts for Editor, since names are
        // compared without regard to case.
        fs::create_directories(env.cacheHome + "/EDITOR");
        fs::create_directories(env.configHome + "/Havlorn"); // its app is excluded: never searched
        // As with Havlorn's folder, Notes must still report zero leftovers although a folder with
        // its name exists.
        fs::create_directories(env.configHome + "/Notes");
    }

    std::map<std::string, CLIOutput::AppEntry> byName(bool measureSizes, int* asked = nullptr) {
        const AppListing listing = AppLister(env).list();
        FakeUsage usage;
        const auto entries = CLIOutput::appEntries(listing, env, usage, measureSizes);
        // ASSERT macros need a function that returns void, so this helper, which returns a map,
        // uses EXPECT.
        EXPECT_EQ(entries.size(), listing.apps.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].path, HomePath::display(listing.apps[i].path, home)) << "in listing order";
        if (asked) *asked = usage.asked;
        std::map<std::string, CLIOutput::AppEntry> out;
        // The symlink gets a fixed key so that lookups don't depend on the name the lister gives
        // it. emplace keeps the first entry for a repeated key, so a name clash shows up as a map
        // with fewer than five entries.
        for (const auto& e : entries)
            out.emplace(e.path == "~/Applications/EditorLink.AppImage" ? "link" : e.name, e);
        return out;
    }
};

TEST_F(Entries, UninstallableAppsCountLeftoversAndOnlyAppImagesAndFlatpaksAreMeasured) {
    int asked = 0;
    const auto entries = byName(true, &asked);
    // Editor, its symlink, Havlorn, Notes and Viewer. The check stops the test here on a wrong
    // count, before at() could throw on a missing key.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(asked, 5) << "last use is asked for excluded apps too";

    const auto& e = entries.at("Editor");
    EXPECT_EQ(e.path, "~/Applications/Editor-2.1.0-x86_64.AppImage");
    EXPECT_EQ(e.bundleId, "appimage:Editor-2.1.0-x86_64.AppImage");
    EXPECT_EQ(e.version, "2.1.0");
    EXPECT_EQ(e.leftovers, 3); // two folders and the integration entry that runs it
    EXPECT_EQ(e.bytes, du(editor));
    EXPECT_EQ(e.lastUsed, "2023-11-14T22:13:20Z");
    EXPECT_TRUE(e.uninstallable);

    struct Expected {
        std::string key;
        AppExclusion exclusion;
        bool measured;
    };
    // Being measured depends on the kind of app and not on whether it can be uninstalled: Havlorn
    // is excluded yet has a size because it is an AppImage. The symlink has none, so Editor's
    // bytes are not reported twice.
    for (const auto& x : std::vector<Expected>{{"Havlorn", AppExclusion::havlorn, true},
                                               {"link", AppExclusion::symlink, false},
                                               {"Notes", AppExclusion::alias, false},
                                               {"Viewer", AppExclusion::system, false}}) {
        const auto& entry = entries.at(x.key);
        EXPECT_FALSE(entry.uninstallable) << x.key;
        EXPECT_EQ(entry.excluded, reason(x.exclusion)) << x.key;
        EXPECT_EQ(entry.leftovers, 0) << x.key;
        EXPECT_EQ(entry.bytes.has_value(), x.measured) << x.key;
        EXPECT_EQ(entry.lastUsed, std::nullopt) << x.key;
    }
    EXPECT_EQ(entries.at("Havlorn").bytes, du(self));
    EXPECT_EQ(entries.at("Viewer").path, root + "/usr/share/applications/org.example.Viewer.desktop");
}

TEST_F(Entries, WithoutSizesNoAppHasBytes) {
    // This includes Editor and Havlorn, which do get a size when measuring is on.
    for (const auto& [name, entry] : byName(false))
        EXPECT_EQ(entry.bytes, std::nullopt) << name;
}

} // namespace
} // namespace havlorn
