// Git's layout read from disk: hand-made pointer files for the odd cases, a
// real repository with `git worktree add` for what git itself writes, and the
// activity rule's dating on folders with set modification times.
#include "HavlornCore/disk/ActivityRule.h"
#include "HavlornCore/disk/WorktreeIndex.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Creates the missing parent folders first, so a test can name a deep path in one call. Binary
// mode writes the text byte for byte, so the newlines and stray spaces the tests rely on reach the
// disk as given.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Sets access and modification time alike, splitting microseconds into seconds and nanoseconds:
// 1,750,000,000,250,000 µs becomes 1,750,000,000 s and 250,000,000 ns. A link would be dated
// itself, not its target. A failed ASSERT leaves only this helper, and the calling test runs on.
void setMtime(const fs::path& path, Timestamp at) {
    const std::int64_t us = at.microsSince1970();
    const timespec times[2] = {{us / 1'000'000, (us % 1'000'000) * 1000}, {us / 1'000'000, (us % 1'000'000) * 1000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(WorktreeIndex, PointerFilesAndCommondir) {
    TempDir tmp;
    const std::string src = (tmp / "src").string();
    fs::create_directories(tmp / "src/main/.git/worktrees/w1");
    // Blank lines, tabs and trailing spaces must be skipped. The relative target is resolved
    // against src/w1, so it ends at src/main/.git/worktrees/w1.
    write(tmp / "src/w1/.git", "\n  \ngitdir: \t../main/.git/worktrees/w1 \n");
    // Two levels up from .git/worktrees/w1 is src/main/.git, and since that folder is named .git,
    // its parent src/main is the main repository.
    write(tmp / "src/main/.git/worktrees/w1/commondir", "../..\n");

    EXPECT_EQ(WorktreeIndex::gitDir(src + "/main"), src + "/main/.git"); // as built
    // A .git that is a folder marks a main checkout, which has no other repository to point to.
    EXPECT_EQ(WorktreeIndex::mainRepo(src + "/main"), std::nullopt);
    EXPECT_EQ(WorktreeIndex::gitDir(src + "/w1"), src + "/main/.git/worktrees/w1");
    EXPECT_EQ(WorktreeIndex::mainRepo(src + "/w1"), src + "/main");

    // A common git folder not named .git is the answer itself (a bare repository).
    fs::create_directories(tmp / "bare.git/worktrees/w2");
    write(tmp / "src/w2/.git", "gitdir: " + (tmp / "bare.git/worktrees/w2").string());
    write(tmp / "bare.git/worktrees/w2/commondir", "../..");
    EXPECT_EQ(WorktreeIndex::mainRepo(src + "/w2"), (tmp / "bare.git").string());

    // Unusable pointers: no gitdir line, too big, a link, nothing there.
    write(tmp / "src/noline/.git", "worktree: x\n");
    // The first line alone would be a valid pointer. The padding puts the file 11 bytes over
    // gitFileLimit, so size is the only reason to refuse it.
    write(tmp / "src/big/.git", "gitdir: /x\n" + std::string(gitFileLimit, '#'));
    fs::create_directories(tmp / "src/linked");
    fs::create_symlink(tmp / "src/main/.git", tmp / "src/linked/.git");
    fs::create_directories(tmp / "src/none");
    // Here the pointer itself is usable and only the commondir text is blank, so this case stays
    // out of the loop and only mainRepo is checked for it.
    write(tmp / "src/emptycommon/.git", "gitdir: ../main/.git/worktrees/empty\n");
    write(tmp / "src/main/.git/worktrees/empty/commondir", " \n");
    for (const char* name : {"noline", "big", "linked", "none", "missing"}) {
        EXPECT_EQ(WorktreeIndex::gitDir(src + "/" + name), std::nullopt) << name;
        EXPECT_EQ(WorktreeIndex::mainRepo(src + "/" + name), std::nullopt) << name;
    }
    EXPECT_EQ(WorktreeIndex::mainRepo(src + "/emptycommon"), std::nullopt);
}

TEST(WorktreeIndex, RegisteredWorktrees) {
    TempDir tmp;
    const std::string git = (tmp / "repo/.git").string();
    fs::create_directories(tmp / "trees/b");
    write(tmp / "repo/.git/worktrees/b/gitdir", (tmp / "trees/b/.git").string() + "\n");
    // The folder trees/a-gone is never made, so this entry must still be listed, but with exists
    // false. It also lacks the final newline that b has.
    write(tmp / "repo/.git/worktrees/a/gitdir", (tmp / "trees/a-gone/.git").string());
    write(tmp / "repo/.git/worktrees/c/gitdir", "relative/.git");
    fs::create_directories(tmp / "repo/.git/worktrees/d"); // no gitdir file

    const auto entries = WorktreeIndex::worktrees(git);
    const std::string repo = (tmp / "repo").string();
    // Entries come back ordered a then b, although b was written first. The relative pointer in c
    // and the missing file in d drop those two without failing the rest. For b, the existing
    // folder is enough: trees/b/.git was never created.
    EXPECT_EQ(entries, (std::vector<WorktreeIndex::Entry>{
                           {(tmp / "trees/a-gone").string(), repo, git + "/worktrees/a", false},
                           {(tmp / "trees/b").string(), repo, git + "/worktrees/b", true},
                       }));
    EXPECT_TRUE(WorktreeIndex::worktrees((tmp / "nowhere/.git").string()).empty());
}

// std::system returns a wait status, not an exit code. A command that did not exit normally gives
// -1, so it can't pass for success.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WorktreeIndex, WhatGitWrites) {
    TempDir tmp;
    const std::string repo = (tmp / "main").string();
    const std::string quiet = " >/dev/null 2>&1";
    // Identity and branch name are passed on the command line, so the commit works on a machine
    // with no git configuration.
    const std::string git = "git -c user.name=t -c user.email=t@t -c init.defaultBranch=main -C '" + repo + "' ";
    fs::create_directories(repo);
    ASSERT_EQ(run(git + "init" + quiet), 0);
    ASSERT_EQ(run(git + "commit --allow-empty -m x" + quiet), 0);
    ASSERT_EQ(run(git + "worktree add '" + (tmp / "wt-one").string() + "'" + quiet), 0);
    ASSERT_EQ(run(git + "worktree add '" + (tmp / "wt-two").string() + "'" + quiet), 0);
    // Deleting the folder without telling git leaves its record under main/.git/worktrees, which
    // must then be listed as not existing.
    fs::remove_all(tmp / "wt-two");

    // Git records resolved paths, so a temp folder reached through a link would not compare equal
    // without this.
    const std::string real = fs::canonical(tmp.path()).string();
    EXPECT_EQ(WorktreeIndex::mainRepo(real + "/wt-one"), real + "/main");
    EXPECT_EQ(WorktreeIndex::gitDir(real + "/wt-one"), real + "/main/.git/worktrees/wt-one");
    const auto entries = WorktreeIndex::worktrees(real + "/main/.git");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, real + "/wt-one");
    EXPECT_TRUE(entries[0].exists);
    EXPECT_EQ(entries[1].path, real + "/wt-two");
    EXPECT_FALSE(entries[1].exists);
    EXPECT_EQ(entries[1].mainRepoPath, real + "/main");
}

TEST(WorktreeIndex, Standardize) {
    const std::pair<const char*, const char*> cases[] = {
        {"/src/w1/../main/./.git/", "/src/main/.git"}, {"/..", "/"}, {"/a//b", "/a/b"}, {"/", "/"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(WorktreeIndex::standardize(in), out) << in;
}

TEST(ActivityRule, DatesAndClassifies) {
    TempDir tmp;
    const Timestamp now = Timestamp::fromSecondsSince1970(1'750'000'000);
    const Timestamp old = now - 91 * 86400.0;
    const fs::path project = tmp / "proj";
    write(project / "src/deep/new-but-deep", "x"); // below the first level: never read
    write(project / ".git/HEAD", "ref");
    write(project / ".git/FETCH_HEAD", "");
    // Dates are set after all writing, because creating an entry renews its folder's time. The
    // file new-but-deep is left out and keeps its real, recent time, which would spoil the stale
    // result if it were read.
    for (const fs::path& p : {project / ".git/HEAD", project / ".git/FETCH_HEAD", project / ".git",
                              project / "src", project / "src/deep", project})
        setMtime(p, old);

    EXPECT_EQ(ActivityRule::classify(project, 90, std::nullopt, now), ProjectActivity::stale(old));
    // A date handed in by the caller competes with those on disk, and the later one wins: one day
    // ago beats 91 days ago.
    const Timestamp yesterday = now - 86400.0;
    EXPECT_EQ(ActivityRule::classify(project, 90, yesterday, now), ProjectActivity::active(yesterday));
    EXPECT_EQ(ActivityRule::classify(project, 91, std::nullopt, now), ProjectActivity::active(old)); // exactly the limit

    const Timestamp fetched = now - 3600.0;
    // Changing a file's time leaves its folder's time alone, so this date can only be found by
    // looking at FETCH_HEAD itself.
    setMtime(project / ".git/FETCH_HEAD", fetched);
    EXPECT_EQ(ActivityRule::classify(project, 90, std::nullopt, now), ProjectActivity::active(fetched));

    // With no folder to date, the answer is unknown unless the caller supplies a date, which then
    // decides alone.
    EXPECT_EQ(ActivityRule::classify((tmp / "gone").string(), 90, std::nullopt, now), ProjectActivity::unknown());
    EXPECT_EQ(ActivityRule::classify((tmp / "gone").string(), 90, yesterday, now), ProjectActivity::active(yesterday));
}

TEST(ActivityRule, ReadsAtMostTheFirstThousandEntries) {
    TempDir tmp;
    const Timestamp now = Timestamp::fromSecondsSince1970(1'750'000'000);
    const fs::path project = tmp / "big";
    fs::create_directories(project);
    for (int i = 0; i < 1001; ++i)
        write(project / ("f" + std::to_string(i)), "");
    // Date every entry with its own time, then see which ones counted.
    std::vector<std::string> order;
    // The cap counts in listing order, which is unspecified, so the order is read from the disk
    // instead of assumed from the names.
    for (const auto& e : fs::directory_iterator(project))
        order.push_back(e.path().string());
    ASSERT_EQ(order.size(), 1001u);
    // Each later entry is one day newer: index 0 is 2000 days old, index 999 is 1001 and index
    // 1000 is 1000.
    for (std::size_t i = 0; i < order.size(); ++i)
        setMtime(order[i], now - (2000.0 - static_cast<double>(i)) * 86400.0);
    // Creating the files renewed the folder's own time, so it is pushed far back to keep it from
    // being the newest date.
    setMtime(project, now - 5000 * 86400.0);
    // The newest is the 1001st listed, which is never dated.
    const Timestamp thousandth = now - (2000.0 - 999.0) * 86400.0;
    EXPECT_EQ(ActivityRule::lastTouched(project, std::nullopt), thousandth);
}

} // namespace
} // namespace havlorn
