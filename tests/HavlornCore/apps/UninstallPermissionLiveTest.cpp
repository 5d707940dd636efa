// Moves refused by the file system, as an ordinary user (uid 65534) meets
// them: root may rename anything, so the runner runs in a child that drops
// its rights.
#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/apps/UninstallPlanner.h"
#include "HavlornCore/apps/UninstallRunner.h"
#include "HavlornCore/support/ContinuousIntegration.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// Reports no apps and no processes, so the runner has no reason to hold an item back as in use and
// the refusals below come from the file system.
struct NothingRuns : RunningAppChecking {
    std::vector<RunningAppInfo> runningApps() override { return {}; }
    bool terminate(const RunningAppInfo&) override { return false; }
    LivenessInput processes() override { return LivenessInput::nothingRunning(); }
};

constexpr uid_t kNobody = 65534;

// The iterator doesn't yield the root itself, so that is changed first. lchown acts on a link and
// not on what it points to. A failed ASSERT here leaves this helper but not the test that called
// it.
void chownTree(const std::filesystem::path& root) {
    ASSERT_EQ(::lchown(root.c_str(), kNobody, kNobody), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
}

} // namespace

TEST(UninstallPermission, ReadOnlyFoldersGiveNeedsAdminForAppsAndFailedForFiles) {
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root to run a child as uid 65534");
    }
    AppsFixture f;
    ASSERT_EQ(::chmod(f.root.c_str(), 0755), 0);
    const auto image = f.appImage("Applications/Editor.AppImage");
    const std::string orphan = f.env.configHome + "/org.gone.App";
    writeFile(orphan + "/state", "x");
    // The folder's time is set after its file's, as creating the file inside would have made the
    // folder look new again.
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (orphan + "/state").c_str(), old, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, orphan.c_str(), old, 0), 0);
    std::filesystem::create_directories(f.env.dataHome);
    chownTree(f.home);
    std::filesystem::create_directories(f.root + "/support");
    // The child writes its cleanup log here after giving up root, so it must own the folder.
    chownTree(f.root + "/support");
    f.env.userID = kNobody;

    InstalledApp app;
    app.path = app.resolvedPath = image;
    app.name = "Editor";
    app.bundleID = "appimage:Editor.AppImage";
    app.identity = FileIdentity::of(image);
    AppLeftover leftover{orphan,
                         LibraryFolder::config,
                         AppLeftover::Confidence::orphan,
                         "org.gone.App",
                         FileIdentity::of(orphan),
                         std::nullopt,
                         std::nullopt};
    const UninstallPlanner planner(f.env);
    UninstallPlan plan = planner.plan({{app, {}, {}, std::nullopt}}, Timestamp::now());
    const UninstallPlan orphans = planner.planOrphans({leftover}, Timestamp::now());
    ASSERT_EQ(plan.targets.size(), 1u);
    ASSERT_EQ(orphans.targets.size(), 1u);
    // One run then covers both kinds. The orphan has no link to the app, so it is still tried
    // after the app's move is refused.
    plan.targets.push_back(orphans.targets[0]);
    // A rename needs write permission on the parent folder, not on the item. uid 65534 owns both
    // folders, so taking away the owner's write bit is enough to refuse it.
    ASSERT_EQ(::chmod((f.home + "/Applications").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(f.env.configHome.c_str(), 0555), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // The group goes first, since a process that has given up root may no longer change it.
        // The child leaves through _exit on each path, so it never runs the fixture's destructor
        // or the rest of the test; codes 2 and 3 tell a failed drop from a failed write.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const UninstallRunner runner(CleanupLog(f.root + "/support"), UninstallRunner::systemTrash(f.env), nullptr,
                                     std::make_shared<NothingRuns>(), f.env);
        std::string out;
        for (const auto& [path, r] : runner.run(plan, true, false, [](const UninstallRunner::Event&) {}))
            out += path + "\t" + r.logText() + "\n";
        const bool wrote = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(wrote ? 0 : 3);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    // Read to the end before waiting, so the child can't block on a full pipe. The end is seen
    // because the parent has closed its own write end.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // A needs-admin result is logged with the word "skipped", so the advice text is what tells it
    // from other skips.
    EXPECT_NE(got.find(image + "\tskipped: No permission to move Editor: remove it with administrator rights\n"),
              std::string::npos)
        << got;
    // What follows the prefix is left open, as it isn't fixed by this test.
    EXPECT_NE(got.find(orphan + "\tfailed: "), std::string::npos) << got;
    EXPECT_TRUE(std::filesystem::exists(image));
    EXPECT_TRUE(std::filesystem::exists(orphan));
    ::chmod((f.home + "/Applications").c_str(), 0755);
    ::chmod(f.env.configHome.c_str(), 0755);
}
