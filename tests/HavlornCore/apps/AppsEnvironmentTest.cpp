/*
 * Checks how the environment object is filled from variables and how it turns its folders into
 * answers for the other app code. The first test passes a lookup function in place of the process
 * environment, so its variables do not depend on the machine. The second uses the fixture's
 * ready-made object and real files, since resolving links and finding programs need a file system.
 */
#include "HavlornCore/apps/AppsEnvironment.h"

#include "HavlornCore/apps/AppsFixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace havlorn;
using namespace havlorn::test;

TEST(AppsEnvironment, LiveReadsEveryPlaceFromTheEnvironment) {
    AppsFixture f;
    std::map<std::string, std::string> vars{{"HOME", f.home},
                                            {"XDG_CACHE_HOME", "relative/cache"},
                                            {"XDG_DATA_DIRS", "/opt/share::/usr/share"},
                                            {"PATH", "/usr/bin::/bin"},
                                            {"LANGUAGE", "de_DE:fr"},
                                            {"FLATPAK_SYSTEM_DIR", f.root + "/fp"},
                                            {"APPIMAGE", "relative.AppImage"}};
    // Captures vars by reference, so the changes made further down are seen by the second call to
    // live().
    const folders::EnvLookup env = [&](const std::string& k) -> std::optional<std::string> {
        const auto it = vars.find(k);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const auto e = AppsEnvironment::live({"~/keep"}, env);
    EXPECT_EQ(e.home, f.home);
    EXPECT_EQ(e.dataHome, f.home + "/.local/share");
    EXPECT_EQ(e.cacheHome, f.home + "/.cache"); // a relative XDG value is ignored
    EXPECT_EQ(e.stateHome, f.home + "/.local/state");
    // The doubled colon yields an empty part, which is dropped, here and in PATH.
    EXPECT_EQ(e.dataDirs, (std::vector<std::string>{"/opt/share", "/usr/share"}));
    EXPECT_EQ(e.searchPath, (std::vector<std::string>{"/usr/bin", "/bin"}));
    EXPECT_EQ(e.languages.front(), "de_DE");
    EXPECT_EQ(e.flatpakUserDir, f.home + "/.local/share/flatpak");
    EXPECT_EQ(e.flatpakSystemDir, f.root + "/fp");
    EXPECT_EQ(e.gnomeStateFile, f.home + "/.local/share/gnome-shell/application_state");
    // APPIMAGE was a relative path, which is ignored like a relative XDG value; the absolute one
    // below is taken.
    EXPECT_FALSE(e.selfBundlePath);
    EXPECT_EQ(e.protectedPaths, (std::vector<std::string>{"~/keep"}));
    vars["APPIMAGE"] = "/opt/Havlorn.AppImage";
    vars.erase("FLATPAK_SYSTEM_DIR");
    const auto e2 = AppsEnvironment::live({}, env);
    EXPECT_EQ(e2.selfBundlePath, "/opt/Havlorn.AppImage");
    EXPECT_EQ(e2.flatpakSystemDir, "/var/lib/flatpak");
}

TEST(AppsEnvironment, FoldersAndPaths) {
    AppsFixture f;
    auto& e = f.env;
    EXPECT_EQ(e.libraryFolder(LibraryFolder::userUnits), e.configHome + "/systemd/user");
    EXPECT_EQ(e.libraryFolder(LibraryFolder::flatpakData), f.home + "/.var/app");
    EXPECT_EQ(e.libraryFolder(LibraryFolder::applications), e.dataHome + "/applications");
    EXPECT_EQ(libraryFolderFromString("userUnits"), LibraryFolder::userUnits);
    EXPECT_FALSE(libraryFolderFromString("UserUnits"));

    // Flatpak and snap exports are added once, after the data dirs.
    e.dataDirs = {f.root + "/usr/share", e.flatpakExports(e.flatpakSystemDir)};
    // The data home comes first, so the user's entries win. The system exports are already in
    // dataDirs and keep their place; only the user exports and the snap folder are appended.
    EXPECT_EQ(e.desktopDataFolders(),
              (std::vector<std::string>{e.dataHome, f.root + "/usr/share", e.flatpakExports(e.flatpakSystemDir),
                                        e.flatpakExports(e.flatpakUserDir), f.root + "/var/lib/snapd/desktop"}));

    std::filesystem::create_directories(f.root + "/real/Caches");
    std::filesystem::create_symlink(f.root + "/real/Caches", f.root + "/linked");
    std::filesystem::create_symlink(f.root + "/elsewhere", f.root + "/real/Caches/link");
    // Only the parent is resolved: linked becomes real/Caches, while the last part, itself a
    // symlink, stays. The result names the link and not its target, which does not even exist.
    EXPECT_EQ(e.resolvingParent(f.root + "/linked/link"), f.root + "/real/Caches/link");
    // A path that does not exist comes back unchanged instead of failing.
    EXPECT_EQ(AppsEnvironment::realPath(f.root + "/missing/x"), f.root + "/missing/x");

    const auto tool = f.program("tool");
    writeFile(f.root + "/bin/plain", "x", 0644);
    std::filesystem::create_directories(f.root + "/bin/dir");
    EXPECT_EQ(e.findProgram("tool"), tool);
    EXPECT_EQ(e.findProgram(tool), tool);
    // A folder has execute permission too, so the search must also require a regular file.
    EXPECT_FALSE(e.findProgram("dir"));
    EXPECT_FALSE(e.findProgram("bin/tool")); // relative with a slash
    EXPECT_FALSE(e.findProgram("missing"));
    if (::geteuid() != 0) {
        EXPECT_FALSE(e.findProgram("plain"));
    }
}
