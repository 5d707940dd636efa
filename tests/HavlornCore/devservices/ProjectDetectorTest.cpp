// Project grouping with a scripted root test, and the marker test on a real folder.
#include "HavlornCore/devservices/ProjectDetector.h"

#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace havlorn {
namespace {

using Input = ProjectDetector::Input;
// A made-up home. Tests that use it script the root check, so the folder need not exist.
const std::string kHome = "/home/dev";

// The defaults describe an owned node process, which passes the name and owner rules; a test then
// states only what it varies.
Input in(std::int32_t pid, std::optional<std::string> cwd, std::uint64_t footprint = 100,
         std::string name = "node", bool owned = true) {
    return {pid, std::move(name), std::move(cwd), footprint, owned};
}

// Treats exactly the folders in roots as marked, so grouping is tested without touching the disk.
std::vector<ProjectGroup>
group(const std::vector<Input>& inputs, const std::set<std::string>& roots,
      const std::unordered_map<std::int32_t, std::vector<std::uint16_t>>& ports = {}) {
    return ProjectDetector::groups(inputs, ports, kHome,
                                   [&](const std::string& folder) { return roots.contains(folder); });
}

TEST(ProjectDetector, NearestMarkedFolderBelowHomeIsTheRoot) {
    // The folder code is marked as well and lies above both projects. It must not swallow them,
    // because the walk upward stops at the first marked folder it meets.
    const auto groups = group({in(1, kHome + "/code/app/src/components"), in(2, kHome + "/code/repo")},
                              {kHome + "/code/app", kHome + "/code/repo", kHome + "/code"});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].root, kHome + "/code/app");
    EXPECT_EQ(groups[0].name, "app");
    EXPECT_EQ(groups[1].root, kHome + "/code/repo");
}

TEST(ProjectDetector, SkippedInputs) {
    // joins says whether the process should end up in a project; the pid identifies a failing row.
    struct Case {
        Input input;
        bool joins;
    };
    // Some rows come in pairs that fix where a rule ends. A hidden folder directly below home is
    // skipped, but one deeper down is not. LibraryStuff is skipped like Library, so that rule goes
    // by the start of the name. Finder is skipped and finder is not, so names are compared with
    // their case.
    const Case cases[] = {
        {in(1, kHome), false}, // home itself, even with a marker there
        {in(2, "/srv/app"), false},
        {in(3, kHome + "/Library/Caches/x"), false},
        {in(4, kHome + "/LibraryStuff/x"), false},
        {in(5, kHome + "/.config/x"), false},
        {in(6, kHome + "/code/.hidden/x"), true},
        {in(7, kHome + "/code/Tool.app/Contents"), false},
        {in(8, kHome + "/code/Tool.app"), false},
        {in(9, kHome + "/code/x", 1, "Finder"), false},
        {in(10, kHome + "/code/x", 1, "finder"), true},
        {in(11, kHome + "/code/x", 1, "nautilus"), false},
        {in(12, kHome + "/code/x", 1, "node", false), false},
        {in(13, std::nullopt), false},
    };
    for (const auto& c : cases) {
        // Every folder is a root here, so only the skip rules decide.
        const auto groups =
            ProjectDetector::groups({c.input}, {}, kHome, [](const std::string&) { return true; });
        EXPECT_EQ(!groups.empty(), c.joins) << c.input.pid;
        if (c.joins && !groups.empty()) {
            // With each folder counting as a root, the nearest one is the working folder itself.
            EXPECT_EQ(groups[0].root, *c.input.cwd);
        }
    }
}

TEST(ProjectDetector, MembersFootprintsPortsAndOrder) {
    const std::string a = kHome + "/a", b = kHome + "/b", c = kHome + "/c";
    // Group a collects pids 11, 13 and 14, the second of them from a subfolder, with 200 + 100 + 0
    // = 300. It therefore precedes b and c with 100 each, although b is first in the input. Its
    // ports are the union of both lists, sorted, with the shared 3000 kept once.
    const auto groups =
        group({in(10, b, 100), in(11, a, 200), in(12, c, 100), in(13, a + "/x", 100), in(14, a, 0)},
              {a, b, c}, {{11, {8080, 3000}}, {13, {3000, 5173}}});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (ProjectGroup{"a", a, {11, 13, 14}, 300, {3000, 5173, 8080}}));
    EXPECT_EQ(groups[1].name, "b");
    EXPECT_EQ(groups[2].name, "c");
    // A process whose folders carry no marker forms no group; it does not fall back to its working
    // folder.
    EXPECT_TRUE(group({in(1, a)}, {}).empty());
}

TEST(ProjectDetector, EachFolderIsTestedOncePerCall) {
    int calls = 0;
    ProjectDetector::groups({in(1, kHome + "/p/q"), in(2, kHome + "/p/q")}, {}, kHome,
                            [&](const std::string&) {
                                ++calls;
                                return false;
                            });
    // Home itself is not asked about, and the second input is answered from what the first one
    // found.
    EXPECT_EQ(calls, 2); // p/q and p, for the first input only
}

TEST(ProjectDetector, HasMarkerLooksForFilesAndFolders) {
    test::TempDir dir;
    EXPECT_FALSE(ProjectDetector::hasMarker(dir.path().string()));
    std::ofstream(dir / "Makefile") << "all:\n";
    EXPECT_TRUE(ProjectDetector::hasMarker(dir.path().string()));
    // A second, empty folder is needed, as the Makefile in the first would hide a failure to
    // recognise .git.
    test::TempDir other;
    std::filesystem::create_directory(other / ".git");
    EXPECT_TRUE(ProjectDetector::hasMarker(other.path().string()));
}

// Another user plants a marker in a shared folder of the home, above the
// user's server: it names no project, whatever its kind, and the walk goes
// on upward. The same marker of the user's (or root's) own does.
TEST(ProjectDetector, AMarkerOfAnotherUserNamesNoProject) {
    // Giving a file to another user takes root, so no variant below can be set up without it.
    if (::geteuid() != 0) HAVLORN_SKIP_OR_FAIL("needs root to plant a file of uid 65534");
    constexpr uid_t stranger = 65534;
    namespace fs = std::filesystem;
    // make receives the path where the marker belongs and creates it there. strangersFolder is set
    // when the folder around the marker changes hands too, which leaves out the second half of the
    // loop body.
    struct Plant {
        std::string what;
        std::function<void(const fs::path& marker)> make;
        bool strangersFolder = false;
    };
    // lchown changes the owner of a symbolic link itself. Plain chown would follow it and give
    // away own.json, and the link case would no longer test a stranger's link to the user's file.
    // A failed assertion here leaves just this function, not the test.
    const auto give = [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), stranger, stranger), 0) << p; };
    const std::vector<Plant> plants = {
        {"a file",
         [&](const fs::path& m) {
             std::ofstream(m) << "{}";
             give(m);
         }},
        {"a FIFO",
         [&](const fs::path& m) {
             ASSERT_EQ(::mkfifo(m.c_str(), 0666), 0);
             give(m);
         }},
        {"a folder",
         [&](const fs::path& m) {
             fs::create_directory(m);
             give(m);
         }},
        {"a link to the user's own file",
         [&](const fs::path& m) {
             // The marker is home/shared/package.json, so two parents up is home. The link text
             // ../own.json is resolved from shared and reaches the same file.
             std::ofstream(m.parent_path().parent_path() / "own.json") << "{}";
             fs::create_symlink("../own.json", m);
             give(m);
         }},
        {"the user's file in a folder of another's",
         [&](const fs::path& m) {
             // The marker keeps the user's ownership and the folder is given away, so checking the
             // owner of the marker alone would accept this case.
             std::ofstream(m) << "{}";
             give(m.parent_path());
         },
         true},
    };
    for (const auto& plant : plants) {
        SCOPED_TRACE(plant.what);
        test::TempDir home;
        // The mode 01777 set below is that of a shared folder such as /tmp: everyone may create
        // entries, and the sticky bit keeps users from removing those of others.
        const fs::path shared = home / "shared";
        fs::create_directories(shared / "app/src");
        ::chmod(shared.c_str(), 01777);
        plant.make(shared / "package.json");
        // No marker lies between app/src and shared, so the planted one is the first the walk
        // meets. The pid need not belong to a real process.
        const std::vector<Input> server = {in(4321, (shared / "app/src").string())};
        EXPECT_FALSE(ProjectDetector::hasMarker(shared.string()));
        EXPECT_TRUE(
            ProjectDetector::groups(server, {}, home.path().string(), &ProjectDetector::hasMarker).empty());

        // The user's own project above the plant is still found.
        std::ofstream(home / "Makefile") << "all:\n"; // home itself never counts
        // Moving shared below work keeps the plant and its owner in place on the path, but now
        // with a real project above it. In the link case ../own.json no longer resolves after the
        // move, and the result must be the same.
        if (!plant.strangersFolder) {
            fs::create_directories(home / "work");
            fs::rename(shared, home / "work/shared");
            std::ofstream(home / "work/Makefile") << "all:\n";
            // The walk goes through src, app and shared, passes over the plant there, and stops at
            // work because of its Makefile.
            const auto groups =
                ProjectDetector::groups({in(4321, (home / "work/shared/app/src").string())}, {},
                                        home.path().string(), &ProjectDetector::hasMarker);
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(groups[0].root, (home / "work").string());
        }
    }
    // The same file as the user's own, or root's, makes the folder a project.
    test::TempDir home;
    fs::create_directories(home / "shared/app/src");
    // The counterpart to the loop: the same name and place with the owner unchanged. Without it, a
    // check that refused every marker would pass the first half of the test.
    std::ofstream(home / "shared/package.json") << "{}";
    const auto groups = ProjectDetector::groups({in(4321, (home / "shared/app/src").string())}, {},
                                                home.path().string(), &ProjectDetector::hasMarker);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "shared");
}

} // namespace
} // namespace havlorn
