// The session waiter's system side against real processes and files: the
// kernel's child lists, the waiters' private folder, one lock per session,
// stale locks, and the bounded wait.
#include "HavlornCore/reaper/SessionExit.h"

#include "HavlornCore/process/SystemProcessInspector.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

ProcessIdentity identityOf(pid_t pid) {
    const auto state = SystemProcessInspector().state(pid);
    return {static_cast<std::int32_t>(pid), state ? state->startTime : 0};
}

TEST(SessionExitLive, ChildrenOfEveryThreadAndNoneOnceGone) {
    test::TempDir dir;
    test::ChildProcess parent({"sh", "-c", "sleep 300 & sleep 301 & wait"}, (dir / "p.log").string());
    std::optional<std::vector<std::int32_t>> kids;
    for (const test::Deadline deadline(std::chrono::seconds(60));
         !(kids && kids->size() == 2) && !deadline.passed();) {
        kids = SessionExit::children(parent.pid());
        if (!kids) GTEST_SKIP() << "this kernel keeps no child lists";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(kids->size(), 2u);
    for (const auto kid : *kids)
        EXPECT_EQ(SystemProcessInspector().state(kid).has_value(), true);
    parent.stop(1);
    EXPECT_EQ(SessionExit::children(parent.pid()), std::vector<std::int32_t>{});
}

TEST(SessionExitLive, OneLockPerSessionInAPrivateFolder) {
    test::TempDir dir;
    const fs::path folder = dir / "app/reap-waiters";
    const ProcessIdentity session{4242, 99};
    {
        auto held = SessionExit::tryLock(folder, session);
        ASSERT_TRUE(held);
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_FALSE(SessionExit::tryLock(folder, session)) << "a second waiter for the same session";
        EXPECT_TRUE(SessionExit::tryLock(folder, {4242, 100})) << "another session";
        // A held lock is no stale one.
        EXPECT_EQ(SessionExit::removeStaleLocks(folder), 0);
        EXPECT_TRUE(fs::exists(folder / "reap-4242@99.lock"));
    }
    EXPECT_FALSE(fs::exists(folder / "reap-4242@99.lock")) << "the holder removes its file";

    // A folder left wider by an older version is narrowed.
    fs::permissions(folder, fs::perms(0755));
    EXPECT_TRUE(SessionExit::tryLock(folder, session));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // A link in the folder's place is not followed.
    fs::remove_all(folder);
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", folder);
    EXPECT_FALSE(SessionExit::tryLock(folder, session));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(SessionExitLive, StaleLocksGoHeldOnesStay) {
    test::TempDir dir;
    const fs::path folder = dir / "reap-waiters";
    auto held = SessionExit::tryLock(folder, {1, 2});
    ASSERT_TRUE(held);
    std::ofstream(folder / "reap-7@8.lock"); // its waiter was killed
    std::ofstream(folder / "notes.txt");     // not a lock
    fs::create_symlink("/etc/hostname", folder / "reap-9@9.lock");
    EXPECT_EQ(SessionExit::removeStaleLocks(folder), 1);
    EXPECT_FALSE(fs::exists(folder / "reap-7@8.lock"));
    EXPECT_TRUE(fs::exists(folder / "reap-1@2.lock"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::is_symlink(folder / "reap-9@9.lock"));
    EXPECT_EQ(SessionExit::removeStaleLocks(dir / "missing"), 0);
}

TEST(SessionExitLive, TheWaitIsBoundedAndSeesTheExit) {
    test::TempDir dir;
    // pid 1 never ends: the wait gives up at its bound.
    EXPECT_EQ(SessionExit::waitForExit(identityOf(1), 0.3), SessionExit::Wait::stillRunning);
    test::ChildProcess brief({"sh", "-c", "read line"}, (dir / "b.log").string(), {}, std::nullopt, true);
    const auto id = identityOf(brief.pid());
    brief.closeInput();
    EXPECT_EQ(SessionExit::waitForExit(id, 300), SessionExit::Wait::exited);
    // An identity whose pid now holds another process counts as ended.
    EXPECT_EQ(SessionExit::waitForExit({1, 12345}, 300), SessionExit::Wait::exited);
}

} // namespace
