/*
 * Checks which paths count as the program's own, given the executable that is running. Each test
 * builds a small install and build tree in a temporary folder, makes a HavlornPrograms from one
 * executable in it and asks about other paths.
 */
#include "HavlornCore/protection/HavlornPrograms.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// Each file holds its own name as content, so no two are equal by accident. The names havlorn and
// Havlorn need a file system that tells case apart.
class HavlornProgramsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/havlorn-programs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // Resolves links in the temporary path, so that paths built from root_ match resolved
        // ones.
        root_ = fs::canonical(pattern);
        for (auto dir : {"prefix/bin", "prefix/lib/havlorn", "build/cli", "build/app"})
            fs::create_directories(root_ / dir);
        for (auto file : {"prefix/bin/havlorn", "prefix/bin/Havlorn", "prefix/bin/node",
                          "prefix/lib/havlorn/HavlornHelper", "build/cli/havlorn", "build/cli/other"})
            std::ofstream(root_ / file) << file;
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string at(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
};

} // namespace

TEST_F(HavlornProgramsTest, InstalledInBin) {
    auto programs = HavlornPrograms::forExecutable(root_ / "prefix/bin/havlorn");
    EXPECT_TRUE(programs.contains(at("prefix/bin/havlorn")));
    EXPECT_TRUE(programs.contains(at("prefix/bin/Havlorn")));
    EXPECT_TRUE(programs.contains(at("prefix/lib/havlorn/HavlornHelper")));
    // No such file exists: the private folder counts by path, whatever is put there later.
    EXPECT_TRUE(programs.contains(at("prefix/lib/havlorn/later-added")));
    // Never the whole shared bin folder.
    EXPECT_FALSE(programs.contains(at("prefix/bin/node")));
    EXPECT_FALSE(programs.contains(at("prefix/lib/havlorn")));
    // A folder whose name merely begins the same is outside; the match has to end at a slash.
    EXPECT_FALSE(programs.contains(at("prefix/lib/havlornx/tool")));
    EXPECT_FALSE(programs.contains(std::optional<std::string>()));
}

TEST_F(HavlornProgramsTest, InstalledInLibAndInABuildTree) {
    auto helper = HavlornPrograms::forExecutable(root_ / "prefix/lib/havlorn/HavlornHelper");
    // Started from lib, it still finds its partner in bin.
    EXPECT_TRUE(helper.contains(at("prefix/bin/havlorn")));
    EXPECT_FALSE(helper.contains(at("prefix/bin/node")));

    auto built = HavlornPrograms::forExecutable(root_ / "build/cli/havlorn");
    EXPECT_TRUE(built.contains(at("build/cli/havlorn")));
    EXPECT_FALSE(built.contains(at("build/cli/other")));
}

TEST_F(HavlornProgramsTest, SameFileByInodeOrSymlinkedExecutable) {
    // A second name for the same inode, which no comparison of paths could match.
    fs::create_hard_link(root_ / "build/cli/havlorn", root_ / "build/app/linked");
    fs::create_symlink(root_ / "build/cli/havlorn", root_ / "build/app/havlorn-link");
    auto programs = HavlornPrograms::forExecutable(root_ / "build/app/havlorn-link");
    EXPECT_TRUE(programs.contains(at("build/cli/havlorn"))); // resolved
    EXPECT_TRUE(programs.contains(at("build/app/linked")));  // same inode
    // Made without an executable, it contains nothing.
    EXPECT_FALSE(HavlornPrograms().contains(at("build/cli/havlorn")));
    EXPECT_TRUE(HavlornPrograms::forRunningProgram().contains(fs::read_symlink("/proc/self/exe").string()));
}
