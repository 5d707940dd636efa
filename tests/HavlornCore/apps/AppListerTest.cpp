/*
 * Builds small home and system trees with the shared fixture, runs the lister over them and
 * compares what it reports: kind, path, name, version and the reason an app may not be
 * uninstalled. The tests write their files first and list afterwards, because a listing reflects
 * the tree at the time of the call. Further tests cover the order of the list, sizes, ownership,
 * the JSON form and the resolver that says whether an id belongs to something installed. Each test
 * gets a fresh temporary tree from the fixture, so no state passes between them.
 */
#include "HavlornCore/apps/AppLister.h"

#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/apps/linux/SystemBundleIDResolver.h"
#include "HavlornCore/support/ContinuousIntegration.h"

#include <gtest/gtest.h>

#include <map>

using namespace havlorn;
using namespace havlorn::test;

namespace {

struct Lister : ::testing::Test, AppsFixture {
    // The result points into the listing passed in, so that listing must stay alive and unchanged
    // while the pointer is used. A path that is not listed gives null, which callers assert on
    // before reading fields.
    const InstalledApp* find(const AppListing& l, const std::string& path) {
        for (const auto& a : l.apps)
            if (a.path == path) return &a;
        return nullptr;
    }
};

} // namespace

// One tree holds a sample of each kind and each exclusion, plus files that must not appear at all:
// two invalid AppImages, a NoDisplay entry and the launcher that belongs to the editor.
TEST_F(Lister, KindsPathsAndExclusionsOfEveryEntry) {
    program("tool");
    const auto editor = appImage("Applications/Editor-2.1.0-x86_64.AppImage");
    // Exec names the AppImage, in quotes and followed by %U, and that is what ties this launcher
    // to it. The entry then supplies name, version and window class and gets no row of its own.
    // Version=1.5 is the version of the desktop entry format, a decoy beside X-AppImage-Version.
    entry(env.dataHome, "appimagekit_1-Editor.desktop",
          "Type=Application\nName=Editor Pro\nExec=\"" + editor +
              "\" %U\nX-AppImage-Version=2.1.0\nStartupWMClass=editor-main\nVersion=1.5\n");
    // A type 1 image with a lower-case suffix, to show that neither the type nor the spelling of
    // the extension keeps it out.
    const auto loose = appImage("Downloads/loose.appimage", 1);
    const auto self = appImage("bin/Havlorn.AppImage");
    // Marks this image as the running program, which gives it the havlorn exclusion below although
    // it is an ordinary AppImage otherwise.
    env.selfBundlePath = self;
    std::filesystem::create_directories(home + "/AppImages");
    std::filesystem::create_symlink(editor, home + "/AppImages/Linked.AppImage");
    // These two have the right name and mode but the wrong content: one has no ELF head, the other
    // carries type 3 in its mark. Neither has a row in the wanted table.
    writeFile(home + "/Applications/Fake.AppImage", "not an ELF", 0755);
    writeFile(home + "/Applications/Type3.AppImage", appImageBytes(3), 0755);

    entry(env.dataHome, "my-launcher.desktop", "Type=Application\nName=Launcher\nExec=tool\n");
    entry(root + "/usr/share", "org.example.Tool.desktop", "Type=Application\nName=Tool\nExec=tool --x\n");
    // Lies in the system folder like org.example.Tool but must be reported as havlorn, so the
    // check for the program's own id wins over the system exclusion.
    entry(root + "/usr/share", "app.havlorn.Havlorn.desktop", "Type=Application\nName=Havlorn\nExec=tool\n");
    entry(root + "/usr/share", "hidden-helper.desktop",
          "Type=Application\nName=Helper\nExec=tool\nNoDisplay=true\n");
    entry(env.flatpakSystemDir + "/exports/share", "org.example.Flat.desktop",
          "Type=Application\nName=Flat\nExec=tool\nX-Flatpak=org.example.Flat\n");
    entry(env.flatpakUserDir + "/exports/share", "org.example.Mine.desktop",
          "Type=Application\nName=Mine\nExec=tool\nX-Flatpak=org.example.Mine\n");
    entry(root + "/var/lib/snapd/desktop", "snapper_snapper.desktop",
          "Type=Application\nName=Snapper\nExec=tool\nX-SnapInstanceName=snapper\n");

    const auto listing = AppLister(env).list();
    struct Want {
        std::string path;
        AppKind kind;
        std::optional<AppExclusion> exclusion;
        std::string name;
        std::optional<std::string> bundleID;
    };
    // A Flatpak or snap is listed under its install folder, not the exported desktop file. A
    // symlinked image has no bundleID, while a real one gets "appimage:" plus its full file name.
    const std::vector<Want> want{
        {editor, AppKind::appImage, std::nullopt, "Editor Pro", "appimage:Editor-2.1.0-x86_64.AppImage"},
        {loose, AppKind::appImage, std::nullopt, "loose", "appimage:loose.appimage"},
        {self, AppKind::appImage, AppExclusion::havlorn, "Havlorn", "appimage:Havlorn.AppImage"},
        {home + "/AppImages/Linked.AppImage", AppKind::appImage, AppExclusion::symlink, "Linked",
         std::nullopt},
        {env.dataHome + "/applications/my-launcher.desktop", AppKind::desktopEntry, AppExclusion::alias,
         "Launcher", "my-launcher"},
        {root + "/usr/share/applications/org.example.Tool.desktop", AppKind::desktopEntry,
         AppExclusion::system, "Tool", "org.example.Tool"},
        {root + "/usr/share/applications/app.havlorn.Havlorn.desktop", AppKind::desktopEntry,
         AppExclusion::havlorn, "Havlorn", "app.havlorn.Havlorn"},
        {env.flatpakSystemDir + "/app/org.example.Flat", AppKind::flatpak, AppExclusion::flatpak, "Flat",
         "org.example.Flat"},
        {env.flatpakUserDir + "/app/org.example.Mine", AppKind::flatpak, AppExclusion::flatpak, "Mine",
         "org.example.Mine"},
        {root + "/snap/snapper", AppKind::snap, AppExclusion::snap, "Snapper", "snapper"},
    };
    // Equal counts together with a find for each wanted path prove that nothing else was listed,
    // such as hidden-helper, Fake or Type3.
    EXPECT_EQ(listing.apps.size(), want.size());
    for (const auto& w : want) {
        const InstalledApp* app = find(listing, w.path);
        ASSERT_NE(app, nullptr) << w.path;
        EXPECT_EQ(app->kind, w.kind) << w.path;
        EXPECT_EQ(app->exclusion, w.exclusion) << w.path;
        EXPECT_EQ(app->name, w.name) << w.path;
        EXPECT_EQ(app->bundleID, w.bundleID) << w.path;
        EXPECT_EQ(app->isAppStore, w.kind == AppKind::flatpak || w.kind == AppKind::snap) << w.path;
    }
    const InstalledApp& e = *find(listing, editor);
    EXPECT_EQ(e.version, "2.1.0"); // never Version=
    EXPECT_EQ(e.desktopID, "appimagekit_1-Editor");
    EXPECT_EQ(e.startupWMClass, "editor-main");
    EXPECT_EQ(e.fileName, "Editor-2.1.0-x86_64");
    EXPECT_TRUE(e.ownedByUser);
    EXPECT_FALSE(e.needsAdmin);
    EXPECT_TRUE(e.identity && e.modified);
    // Only the editor and the loose image have no exclusion; the other eight rows carry one.
    EXPECT_EQ(listing.uninstallable().size(), 2u);
    EXPECT_EQ(listing.scannedRoots, env.appImageFolders());
    EXPECT_TRUE(listing.bundleIDs().contains("org.example.Tool"));
}

// An AppImage without its launcher (never integrated, or its launcher still
// in the Trash after the app was put back) reads its name and version from
// its file name; a launcher names it, and gives its version when it has one.
TEST_F(Lister, AnAppImageWithoutALauncherReadsItsFileName) {
    // No launcher points at this image, so the file name is split: Viewer-0.9.1-x86_64 gives the
    // name Viewer and the version 0.9.1, and the architecture is dropped from both.
    const auto bare = appImage("Applications/Viewer-0.9.1-x86_64.AppImage");
    const auto plain = appImage("Applications/Notes.AppImage");
    const auto launched = appImage("Applications/Editor-2.1.0-x86_64.AppImage");
    // This launcher has a name but no X-AppImage-Version. The name comes from the launcher and the
    // version, 2.1.0, still from the file name.
    entry(env.dataHome, "appimagekit_1-Editor.desktop",
          "Type=Application\nName=Editor Pro\nExec=" + launched + "\n");
    const auto listing = AppLister(env).list();
    const struct {
        std::string path;
        std::string name;
        std::optional<std::string> version;
        std::string fileName;
    } want[] = {
        {bare, "Viewer", "0.9.1", "Viewer-0.9.1-x86_64"},
        {plain, "Notes", std::nullopt, "Notes"},
        {launched, "Editor Pro", "2.1.0", "Editor-2.1.0-x86_64"},
    };
    for (const auto& w : want) {
        const InstalledApp* app = find(listing, w.path);
        ASSERT_NE(app, nullptr) << w.path;
        EXPECT_EQ(app->name, w.name) << w.path;
        EXPECT_EQ(app->version, w.version) << w.path;
        EXPECT_EQ(app->fileName, w.fileName) << w.path;
    }
}

TEST_F(Lister, ExclusionTextsAsUsersReadThem) {
    const std::map<AppExclusion, std::string> want{
        {AppExclusion::havlorn, "This is Havlorn"},
        {AppExclusion::flatpak, "Installed with Flatpak: remove it with flatpak uninstall"},
        {AppExclusion::snap, "Installed with Snap: remove it with snap remove"},
        {AppExclusion::system, "Installed for all users: remove it with the package manager"},
        {AppExclusion::alias, "A launcher, not the app itself"},
        {AppExclusion::symlink, "A symlink, not the app itself"},
    };
    // Each value must also survive the trip through its stored text, which is separate from the
    // sentence shown to users.
    for (const auto& [e, text] : want) {
        EXPECT_EQ(reason(e), text);
        EXPECT_EQ(appExclusionFromString(toString(e)), e);
    }
    EXPECT_FALSE(appExclusionFromString("apple"));
}

// Plain byte order would put "App 10" and "App 2" before "alpha", as capitals sort first, and 10
// before 2, as "1" is less than "2". Ignoring case puts alpha first (l before p), and comparing
// digits as numbers puts 2 before 10.
TEST_F(Lister, SortsByNameCaseBlindWithNumbers) {
    for (const char* n : {"Zeta", "alpha", "App 10", "App 2"})
        appImage(std::string("Applications/") + n + ".AppImage");
    std::vector<std::string> names;
    for (const auto& a : AppLister(env).list().apps)
        names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "App 2", "App 10", "Zeta"}));
}

TEST_F(Lister, SizeMeasuresAppImagesAndFlatpakDeploysOnly) {
    const auto editor = appImage("Applications/Editor.AppImage");
    std::filesystem::create_symlink(editor, home + "/Applications/Link.AppImage");
    // The file sits in the current/active deploy below the app's folder, so Mine must measure at
    // least its 8192 bytes.
    writeFile(env.flatpakUserDir + "/app/org.example.Mine/current/active/files/bin/mine",
              std::string(8192, 'x'));
    entry(env.flatpakUserDir + "/exports/share", "org.example.Mine.desktop",
          "Type=Application\nName=Mine\nX-Flatpak=org.example.Mine\n");
    entry(env.dataHome, "launcher.desktop", "Type=Application\nName=Launcher\n");
    std::map<std::string, std::uint64_t> sizes;
    std::map<std::string, bool> measured;
    for (const auto& a : AppLister(env).list().apps) {
        // Reading a name that was never listed from this map also gives 0. The comparison of the
        // measured map below is what proves that Link and Launcher were listed.
        sizes[a.name] = AppLister::size(a);
        measured[a.name] = AppLister::measures(a);
    }
    EXPECT_GT(sizes["Editor"], 0u);
    EXPECT_EQ(sizes["Link"], 0u);
    EXPECT_GE(sizes["Mine"], 8192u);
    EXPECT_EQ(sizes["Launcher"], 0u);
    // The 0 of a link or a launcher is no size: the views say so.
    EXPECT_EQ(measured, (std::map<std::string, bool>{
                            {"Editor", true}, {"Launcher", false}, {"Link", false}, {"Mine", true}}));
}

TEST_F(Lister, AnotherUsersAppImageIsNotListed) {
    // Only root may hand a file to another user. The fixture's userID is that of the test process,
    // so after the chown the owner differs from it.
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root to give a file away");
    }
    const auto p = appImage("Applications/Theirs.AppImage");
    ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(AppLister(env).list().apps.empty());
}

TEST_F(Lister, JsonRoundTripsAndRefusesUnknownTexts) {
    const auto editor = appImage("Applications/Editor.AppImage");
    entry(root + "/usr/share", "org.example.Tool.desktop", "Type=Application\nName=Tool\n");
    // Covers an app without an exclusion and one with the system exclusion, so the optional field
    // is tested both set and empty.
    for (const auto& app : AppLister(env).list().apps)
        EXPECT_EQ(installedAppFromJson(toJson(app)), app);
    InstalledApp app;
    app.path = editor;
    Json j = toJson(app);
    // An empty optional is left out of the object instead of being written as null.
    EXPECT_FALSE(j.contains("exclusion"));
    EXPECT_FALSE(j.contains("bundleID"));
    // An unknown exclusion must throw. Reading it as "no exclusion" would make a protected app
    // count as uninstallable.
    j["exclusion"] = "apple";
    EXPECT_THROW(installedAppFromJson(j), DecodeError);
    // Each case starts again from a good object, so only the one change can cause the throw.
    j = toJson(app);
    j["kind"] = "bundle";
    EXPECT_THROW(installedAppFromJson(j), DecodeError);
    j = toJson(app);
    j.erase("ownedByUser");
    EXPECT_THROW(installedAppFromJson(j), DecodeError);
}

// The resolver answers for ids from three places: the desktop entry index, Flatpak app folders and
// snap folders. A NoDisplay entry is known here although the lister leaves it out.
TEST_F(Lister, ResolverKnowsIndexFlatpakAndSnapIDs) {
    entry(root + "/usr/share", "hidden-helper.desktop", "Type=Application\nNoDisplay=true\n");
    std::filesystem::create_directories(env.flatpakSystemDir + "/app/org.example.Flat/current");
    std::filesystem::create_directories(env.flatpakUserDir + "/app/org.example.Gone"); // no current deploy
    std::filesystem::create_directories(root + "/snap/snapper");
    const SystemBundleIDResolver resolver(env);
    EXPECT_TRUE(resolver.isKnown("hidden-helper"));
    EXPECT_TRUE(resolver.isKnown("org.example.Flat"));
    EXPECT_TRUE(resolver.isKnown("snapper"));
    EXPECT_FALSE(resolver.isKnown("org.example.Gone"));
    // Joined to the snap root this would lead back to the snap folder, which exists. The id itself
    // has to be refused; a check for existence alone would accept it.
    EXPECT_FALSE(resolver.isKnown("../snap"));
    EXPECT_FALSE(resolver.isKnown(""));
}
