// The repository resolver against layouts made by real git (plain, linked
// worktree, worktree of a bare repository, submodule, detached HEAD), plus
// small hand-made .git entries for the odd cases git does not make.
#include "HavlornCore/devservices/RepoResolver.h"

#include "HavlornCore/support/GitFixture.h"
#include "HavlornCore/support/PlantedGit.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/EndsWithin.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

// The resolver takes the time as an argument, so tests move the cache clock by adding seconds to
// this value and never have to wait.
const Timestamp t0 = Timestamp::fromSecondsSince1970(1'800'000'000);

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Gives the file a distinct modification time, so a change is seen even
// within the file system's time granularity.
void setModified(const fs::path& file, long seconds) {
    // The first element is the access time and the second the modification time; both get the same
    // whole second.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Each test gets its own folder and a new resolver, so no cached answer carries over from one test
// to the next. The home does not exist and matters only for paths that begin with a tilde.
class RepoResolverGit : public ::testing::Test {
  protected:
    test::TempDir tmp;
    RepoResolver resolver{"/nonexistent-home"};
    std::string path(const std::string& child) const { return (tmp / child).string(); }
};

TEST_F(RepoResolverGit, PlainRepositoryFromADeepSubfolder) {
    test::makeRepository(tmp / "app");
    fs::create_directories(tmp / "app/src/components");
    const auto status = resolver.resolve(path("app/src/components"), t0);
    ASSERT_NE(status.info(), nullptr);
    // The values are, in order, repository name, main repository path, worktree name, branch,
    // short commit of a detached HEAD, and work tree path. Here the main path and the work tree
    // are the same folder, so there is no worktree name.
    EXPECT_EQ(*status.info(),
              (RepoInfo{"app", path("app"), std::nullopt, "main", std::nullopt, path("app")}));
    EXPECT_EQ(status.info()->headLabel(), "main");
    EXPECT_EQ(status.folderName(), "app");
    EXPECT_EQ(status.repoPath(), path("app"));
}

TEST_F(RepoResolverGit, LinkedWorktreeNamesItsMainRepository) {
    test::makeRepository(tmp / "app");
    // The command runs inside app, so ../app-fix becomes its sibling in the temporary folder. Its
    // .git is a file that points into the git folder of app.
    test::git(tmp / "app", "worktree add -q -b fix ../app-fix");
    const auto status = resolver.resolve(path("app-fix"), t0);
    ASSERT_NE(status.info(), nullptr);
    EXPECT_EQ(*status.info(),
              (RepoInfo{"app", path("app"), "app-fix", "fix", std::nullopt, path("app-fix")}));
    EXPECT_EQ(status.folderName(), "app-fix");
    // folderName() follows the worktree while repoPath() follows the main repository, so several
    // worktrees share one repository path.
    EXPECT_EQ(status.repoPath(), path("app"));
}

TEST_F(RepoResolverGit, WorktreeOfABareRepositoryNamesTheBareFolder) {
    test::makeRepository(tmp / "src");
    // A bare repository has no work tree and no .git folder inside it, so there is no parent
    // folder to name. The bare folder itself stands as the main repository, and its name keeps the
    // .git ending.
    test::git(tmp.path(), "clone -q --bare src app.git");
    test::git(tmp / "app.git", "worktree add -q -b wt ../bare-wt");
    const auto status = resolver.resolve(path("bare-wt"), t0);
    ASSERT_NE(status.info(), nullptr);
    EXPECT_EQ(status.info()->repoName, "app.git");
    EXPECT_EQ(status.info()->mainRepoPath, path("app.git"));
    EXPECT_EQ(status.info()->worktreeName, "bare-wt");
    EXPECT_EQ(status.info()->branch, "wt");
}

TEST_F(RepoResolverGit, SubmoduleIsItsOwnMainRepository) {
    test::makeRepository(tmp / "lib");
    test::makeRepository(tmp / "super");
    test::git(tmp / "super", "submodule add -q ../lib lib");
    // Makes sure that git produced the layout under test. A submodule, like a linked worktree, has
    // a .git file, yet it must be reported without a worktree name and with itself as the main
    // repository.
    ASSERT_TRUE(fs::is_regular_file(tmp / "super/lib/.git")); // a relative gitdir: line
    const auto status = resolver.resolve(path("super/lib"), t0);
    ASSERT_NE(status.info(), nullptr);
    EXPECT_EQ(status.info()->repoName, "lib");
    EXPECT_EQ(status.info()->mainRepoPath, path("super/lib"));
    EXPECT_EQ(status.info()->worktreeName, std::nullopt);
    EXPECT_EQ(status.info()->workTreePath, path("super/lib"));
}

TEST_F(RepoResolverGit, DetachedHeadGivesTheShortCommitAndNoBranch) {
    test::makeRepository(tmp / "app");
    // Read before detaching; the commit stays the same, and its first seven characters are the
    // expected label.
    const std::string sha = test::git(tmp / "app", "rev-parse HEAD");
    test::git(tmp / "app", "checkout -q --detach");
    const auto status = resolver.resolve(path("app"), t0);
    ASSERT_NE(status.info(), nullptr);
    EXPECT_EQ(status.info()->branch, std::nullopt);
    EXPECT_EQ(status.info()->detachedSHA, sha.substr(0, 7));
    EXPECT_EQ(status.info()->headLabel(), sha.substr(0, 7));
}

TEST_F(RepoResolverGit, HeadTexts) {
    struct Case {
        std::string head;
        std::optional<std::string> branch, detached;
    };
    // Only refs/heads/ is cut from a reference, so a remote one keeps its full name, and the tab
    // and the trailing spaces around it are trimmed. Text without ref: counts as a commit cut to
    // seven characters; abc is shorter and stays whole. An empty HEAD gives an empty commit, not a
    // missing one.
    const Case cases[] = {
        {"ref: refs/heads/main\n", "main", std::nullopt},
        {"ref:\trefs/remotes/origin/x  \n", "refs/remotes/origin/x", std::nullopt},
        {"0123456789abcdef0123456789abcdef01234567\n", std::nullopt, "0123456"},
        {"abc", std::nullopt, "abc"},
        {"", std::nullopt, ""},
    };
    int i = 0;
    for (const auto& c : cases) {
        // A new folder for each case, since the resolver would otherwise answer from the cache at
        // the same t0.
        const std::string dir = "r" + std::to_string(i++);
        write(tmp / dir / ".git/HEAD", c.head);
        const auto status = resolver.resolve(path(dir), t0);
        ASSERT_NE(status.info(), nullptr) << c.head;
        EXPECT_EQ(status.info()->branch, c.branch) << c.head;
        EXPECT_EQ(status.info()->detachedSHA, c.detached) << c.head;
    }
}

TEST_F(RepoResolverGit, OddGitEntries) {
    test::makeRepository(tmp / "outer");
    // A .git file without a gitdir: line ends the search, even inside a repository.
    write(tmp / "outer/a/.git", "nothing here\n");
    // The folder x does not exist. The path is shortened as text to outer/a before the search,
    // which is also why the status carries the name a.
    EXPECT_EQ(resolver.resolve(path("outer/a/x/.."), t0), RepoStatus::noRepo("a"));
    // A .git symbolic link is passed over.
    fs::create_directories(tmp / "outer/b");
    // The link leads to a working repository, so following it would report outer/b. The expected
    // path is outer, found one level further up.
    fs::create_directory_symlink(tmp / "outer/.git", tmp / "outer/b/.git");
    EXPECT_EQ(resolver.resolve(path("outer/b"), t0).repoPath(), path("outer"));
    // A .git folder without HEAD cannot be read.
    fs::create_directories(tmp / "outer/c/.git");
    // The search ends here with accessDenied and does not go on to the readable repository in
    // outer.
    EXPECT_EQ(resolver.resolve(path("outer/c"), t0), RepoStatus::accessDenied("c"));
    // A gitdir: pointing nowhere has no readable HEAD.
    write(tmp / "outer/d/.git", "gitdir: ../missing\n");
    EXPECT_EQ(resolver.resolve(path("outer/d"), t0), RepoStatus::accessDenied("d"));
    // Nothing up to the root.
    fs::create_directories(tmp / "plain");
    EXPECT_EQ(resolver.resolve(path("plain"), t0), RepoStatus::noRepo("plain"));
}

TEST_F(RepoResolverGit, CachedAnswersLastTenSecondsOrUntilHeadChanges) {
    fs::create_directories(tmp / "app");
    EXPECT_EQ(resolver.resolve(path("app"), t0).kind(), RepoStatus::Kind::noRepo);
    write(tmp / "app/.git/HEAD", "ref: refs/heads/main\n");
    setModified(tmp / "app/.git/HEAD", 1000);
    // No HEAD was read for noRepo: the answer holds for the full lifetime.
    EXPECT_EQ(resolver.resolve(path("app"), t0 + 9.9).kind(), RepoStatus::Kind::noRepo);
    // The lifetime excludes its end: 9.9 seconds still gives the old answer and exactly 10 gives a
    // new one. This answer is cached from t0 + 10, and from now on there is a HEAD whose
    // modification time can be compared.
    EXPECT_EQ(resolver.resolve(path("app"), t0 + 10).info()->branch, "main");

    // An unchanged HEAD keeps the cached answer, even when its content moved.
    write(tmp / "app/.git/HEAD", "ref: refs/heads/other\n");
    // Writing the file changed its time, so it is set back to 1000. The resolver then sees the
    // time it remembers and keeps main.
    setModified(tmp / "app/.git/HEAD", 1000);
    EXPECT_EQ(resolver.resolve(path("app"), t0 + 11).info()->branch, "main");
    // A touched HEAD is read again at once.
    setModified(tmp / "app/.git/HEAD", 2000);
    EXPECT_EQ(resolver.resolve(path("app"), t0 + 12).info()->branch, "other");

    // The same trick at the new time 2000: the cached other remains until clearCache() drops it,
    // and third is then read at the very same moment, t0 + 13.
    write(tmp / "app/.git/HEAD", "ref: refs/heads/third\n");
    setModified(tmp / "app/.git/HEAD", 2000);
    EXPECT_EQ(resolver.resolve(path("app"), t0 + 13).info()->branch, "other");
    resolver.clearCache();
    EXPECT_EQ(resolver.resolve(path("app"), t0 + 13).info()->branch, "third");
}

// A .git someone else put above the folder: the answer comes at once, holds
// nothing of it and names no repository. Another user's .git is none of
// this user's, as for git itself.
TEST_F(RepoResolverGit, PlantedGitNamesNoRepository) {
    // Opening a FIFO for reading can block until something opens it for writing, so these paths
    // are collected for the time-limited run below.
    std::vector<fs::path> fifos;
    for (const auto kind : test::plantableGits()) {
        const fs::path folder = tmp / test::folderName(kind);
        // Stops the test if a plant could not be made; otherwise a missing .git could be mistaken
        // for a correct refusal.
        ASSERT_NO_FATAL_FAILURE(test::plantGit(folder, kind));
        fs::create_directories(folder / "web");
        if (kind == test::PlantedGit::fifoHead) fifos.push_back(folder / ".git/HEAD");
    }
    std::vector<RepoStatus> answers;
    ASSERT_TRUE(test::endsWithin(
        [&] {
            // Asks from web, one level below the plant, so the resolver has to walk up into it.
            // The answers are stored in the order of plantableGits(), which the comparison loop
            // uses to match them to their kind.
            for (const auto kind : test::plantableGits())
                answers.push_back(resolver.resolve(path(test::folderName(kind) + "/web"), t0));
        },
        fifos, std::chrono::seconds(20)))
        << "the lookup waited on the FIFO";
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const auto kind = test::plantableGits()[i];
        // A repository of another user is passed over as if it were not there, hence noRepo. The
        // other kinds end the search with accessDenied. In both cases the name is that of the
        // folder asked about, not of the plant.
        EXPECT_EQ(answers[i], kind == test::PlantedGit::strangersRepository ? RepoStatus::noRepo("web")
                                                                            : RepoStatus::accessDenied("web"))
            << test::describe(kind);
    }
}

TEST_F(RepoResolverGit, ARepositoryIsTheUsersWhenItsFoldersAreTheirsOrRoots) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    constexpr uid_t nobody = 65534;
    // The child process below runs as nobody and must be able to pass through the temporary folder
    // to reach the repositories.
    fs::permissions(tmp.path(), fs::perms(0755));
    const auto give = [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), nobody, nobody), 0) << p; };
    // Root's repository, and one in a folder of another user.
    write(tmp / "roots/.git/HEAD", "ref: refs/heads/main\n");
    write(tmp / "theirs/.git/HEAD", "ref: refs/heads/main\n");
    // Only the outer folder changes hands and the .git inside stays root's. That alone must be
    // enough for root to get noRepo.
    give(tmp / "theirs");
    // A worktree whose git folder belongs to another user.
    write(tmp / "admin/HEAD", "ref: refs/heads/main\n");
    give(tmp / "admin");
    // The reverse case: the folder and its .git file are root's, and only the git folder they
    // point to belongs to someone else.
    write(tmp / "tree/.git", "gitdir: " + path("admin") + "\n");
    // Nobody's own repository.
    write(tmp / "nobodys/.git/HEAD", "ref: refs/heads/main\n");
    for (const char* p : {"nobodys", "nobodys/.git", "nobodys/.git/HEAD"})
        give(tmp / p);

    // These four run as root, for whom nothing but root's own repository counts.
    EXPECT_EQ(resolver.resolve(path("roots"), t0).repoPath(), path("roots"));
    EXPECT_EQ(resolver.resolve(path("theirs"), t0), RepoStatus::noRepo("theirs"));
    EXPECT_EQ(resolver.resolve(path("tree"), t0), RepoStatus::noRepo("tree"));
    EXPECT_EQ(resolver.resolve(path("nobodys"), t0), RepoStatus::noRepo("nobodys"));

    // As that user: its own and root's are named, root's worktree of its git folder too.
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: the groups and the gid must be changed while the process is still
        // root, because setuid takes away the right to do so. Exit code 2 marks a failed change of
        // user, 1 a wrong answer.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
        // A new resolver, because the fixture's one was copied by the fork with its cached noRepo
        // answers, which would still hold at the same t0.
        RepoResolver asNobody("/nonexistent-home");
        // theirs mixes a folder of nobody with a .git of root, and tree is a folder of root with a
        // git folder of nobody. Both are refused to root above and accepted here, since each part
        // belongs to the asking user or to root.
        const bool named = asNobody.resolve(path("nobodys"), t0).repoPath() == path("nobodys") &&
                           asNobody.resolve(path("roots"), t0).repoPath() == path("roots") &&
                           asNobody.resolve(path("theirs"), t0).repoPath() == path("theirs") &&
                           asNobody.resolve(path("tree"), t0).info() != nullptr;
        ::_exit(named ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code may be read only after a normal exit, so WIFEXITED is tested first. The raw
    // status is printed on failure and also shows death by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(RepoResolverPaths, StandardizeParentAndLastComponent) {
    struct Case {
        std::string in, standard;
    };
    // Going up from the root stays at the root. A relative path keeps its .. because what lies
    // above it is unknown, but it still loses a leading ./ and a trailing slash.
    const Case cases[] = {
        {"/a//b/./c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/..", "/"}, {"~/x", "/home/u/x"},
        {"~", "/home/u"},         {"a/../b", "a/../b"},  {"/", "/"},   {"./a/", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RepoResolver::standardize(c.in, "/home/u"), c.standard) << c.in;
    // The root is its own parent, so a loop that climbs with parent() has to notice when the path
    // stops changing. A single relative name ends in an empty string instead.
    EXPECT_EQ(RepoResolver::parent("/"), "/");
    EXPECT_EQ(RepoResolver::parent("/a"), "/");
    EXPECT_EQ(RepoResolver::parent("/a/b"), "/a");
    EXPECT_EQ(RepoResolver::parent("a"), "");
    EXPECT_EQ(RepoResolver::lastComponent("/src/app.git"), "app.git");
    EXPECT_EQ(RepoResolver::lastComponent("/"), "/");
}

TEST(RepoResolverPaths, HomeFolderTildeExpandsBeforeTheSearch) {
    test::TempDir home;
    test::makeRepository(home / "code");
    // The home given here is the temporary folder, so ~/code must lead to home/code and not to the
    // real home of whoever runs the tests.
    RepoResolver resolver(home.path().string());
    EXPECT_EQ(resolver.resolve("~/code", t0).repoPath(), (home / "code").string());
}

} // namespace
} // namespace havlorn
