/*
 * Builds small data-folder trees in a temporary directory and checks which desktop entries
 * DesktopIndex finds there, under which ID, file and folder number. The Tree fixture supplies
 * three folders in priority order, and index() builds afresh from what a test has written so far,
 * so files must be in place before it is called. The last test needs no disk: it feeds
 * standardFolders a scripted environment and checks the folder list it derives.
 */
#include "HavlornCore/desktop/DesktopIndex.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text = "[Desktop Entry]\nType=Application\n") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// dir must stay the first member, because the three paths are initialised from it in declaration
// order. The fixture names the folders but does not create them, which MissingFoldersAddNothing
// depends on.
struct Tree : ::testing::Test {
    test::TempDir dir;
    fs::path home = dir / "home";
    fs::path local = dir / "local";
    fs::path shared = dir / "shared";
    DesktopIndex index() { return DesktopIndex::build({home, local, shared}); }
};

} // namespace

TEST_F(Tree, FirstFolderWinsPerIDAndSubFoldersPrefixTheID) {
    write(home / "applications/org.example.Editor.desktop");
    write(shared / "applications/org.example.Editor.desktop");
    write(shared / "applications/kde/org.kde.konsole.desktop");
    write(shared / "applications/a/b/deep.desktop");
    write(local / "applications/code.desktop");
    write(shared / "applications/code.desktop");
    write(shared / "applications/readme.txt");
    // A name that is nothing but the suffix would leave an empty ID, so it is expected to be
    // absent from the result, like readme.txt.
    write(shared / "applications/.desktop");
    // A broken higher-priority file still holds its ID: the desktop does the same.
    fs::create_directories(home / "applications");
    fs::create_symlink(dir / "nowhere", home / "applications/gone.desktop");
    write(shared / "applications/gone.desktop");

    const auto idx = index();
    std::map<std::string, std::pair<fs::path, std::size_t>> got;
    // Collecting into a map makes the comparison independent of the order of entries().
    for (const auto& e : idx.entries())
        got[e.id] = {e.file, e.folder};
    // The number is the position in {home, local, shared}. A file under kde/ gets kde- in front of
    // its stem, and a/b/deep.desktop becomes a-b-deep. code exists in local and shared, so local
    // wins with 1.
    const std::map<std::string, std::pair<fs::path, std::size_t>> want{
        {"org.example.Editor", {home / "applications/org.example.Editor.desktop", 0}},
        {"gone", {home / "applications/gone.desktop", 0}},
        {"code", {local / "applications/code.desktop", 1}},
        {"kde-org.kde.konsole", {shared / "applications/kde/org.kde.konsole.desktop", 2}},
        {"a-b-deep", {shared / "applications/a/b/deep.desktop", 2}},
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(idx.contains("kde-org.kde.konsole"));
    EXPECT_FALSE(idx.contains("code.desktop"));
    EXPECT_EQ(idx.find("code")->file, local / "applications/code.desktop");
    EXPECT_EQ(idx.folders(), (std::vector<fs::path>{home, local, shared}));
}

TEST_F(Tree, FollowsFolderLinksButWalksALoopOnce) {
    write(dir / "elsewhere/linked.desktop");
    fs::create_directories(shared / "applications/sub");
    fs::create_directory_symlink(dir / "elsewhere", shared / "applications/ext");
    // sub/loop points back at applications. If it were walked again, x.desktop would also turn up
    // under a longer ID such as sub-loop-sub-x, and the count of two would fail.
    fs::create_directory_symlink(shared / "applications", shared / "applications/sub/loop");
    write(shared / "applications/sub/x.desktop");
    const auto idx = index();
    EXPECT_TRUE(idx.contains("ext-linked"));
    EXPECT_TRUE(idx.contains("sub-x"));
    EXPECT_EQ(idx.entries().size(), 2u); // the loop leads back to a walked folder
}

TEST_F(Tree, MissingFoldersAddNothing) { EXPECT_TRUE(index().entries().empty()); }

TEST(DesktopIndexFolders, DataHomeThenDataDirs) {
    auto lookup = [](std::map<std::string, std::string> values) -> folders::EnvLookup {
        // The map is captured by value because the returned function outlives the parameter it
        // came from.
        return [values](const std::string& n) -> std::optional<std::string> {
            auto it = values.find(n);
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    };
    using P = std::vector<fs::path>;
    EXPECT_EQ(DesktopIndex::standardFolders(lookup({{"HOME", "/h"}})),
              (P{"/h/.local/share", "/usr/local/share", "/usr/share"}));
    // The empty part between the two colons and the relative path are both dropped, leaving /a and
    // /b after the data home.
    EXPECT_EQ(DesktopIndex::standardFolders(
                  lookup({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_DATA_DIRS", "/a::relative:/b"}})),
              (P{"/d", "/a", "/b"}));
}
