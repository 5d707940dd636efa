// The reaper against live processes: the system tree killer, a kill log in a
// temporary folder, and ghosts made from children this test starts.
#include "HavlornCore/reaper/Reaper.h"

#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace havlorn;

namespace {

// The session whose end triggers the runs below. Ghosts with this origin are selected, others are
// left out.
const ProcessIdentity session{4242, 7};

// Keeps the log in a temporary folder and builds ghosts from real child processes. Their records
// come from a snapshot, so a test must start its children before it takes one.
struct ReaperLive : ::testing::Test {
    test::TempDir dir;
    ProcessEnumerator enumerator;

    // Uses the real user and pid, so the children count as the current user's processes and the
    // test itself as Havlorn's own.
    ProtectionContext context() const {
        ProtectionContext c;
        c.currentUID = static_cast<std::uint32_t>(::getuid());
        c.ownPID = static_cast<std::int32_t>(::getpid());
        return c;
    }
    Reaper reaper(ProtectedList list = {}) const {
        return Reaper(TreeKiller::system(list, context(), dir.path()), KillLog(dir.path()), KillOptions(1.0));
    }
    // The pid must be in the snapshot, because the record is dereferenced without a check. The
    // footprint is made up by the caller, which makes the sums predictable.
    Ghost ghostOf(const ProcessSnapshot& snapshot, pid_t pid, std::uint64_t footprint) {
        const ProcessRecord& root = *snapshot[pid];
        Ghost g(root, {root.identity}, "sleep", std::nullopt, Origin::exact("Claude Code", session), {});
        g.footprint = footprint;
        return g;
    }
    Reaper::Run request(std::vector<Ghost> ghosts, const ProcessSnapshot& snapshot, bool dryRun) {
        Reaper::Run r;
        r.ghosts = std::move(ghosts);
        // Only a pointer is stored, so the snapshot has to outlive the run.
        r.snapshot = &snapshot;
        r.trigger = ReapTrigger::sessionEnd(session);
        r.dryRun = dryRun;
        r.now = Timestamp::now();
        return r;
    }
    // Signal 0 delivers nothing and only asks whether the pid exists. A child that has exited but
    // was not waited for still counts, so tests that stop a child ask running() instead.
    static bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }
};

TEST_F(ReaperLive, DryRunRecordsAndSignalsNothing) {
    test::ChildProcess a({"sleep", "300"}, (dir / "a.log").string());
    test::ChildProcess b({"sleep", "301"}, (dir / "b.log").string());
    const auto snapshot = enumerator.snapshot(Timestamp::now(), true);
    auto run = request({ghostOf(snapshot, a.pid(), 100), ghostOf(snapshot, b.pid(), 200)}, snapshot, true);
    run.cpuPercent = {{snapshot[a.pid()]->identity, 120}, {snapshot[a.pid()]->identity, 120}};
    const auto result = reaper().run(run);
    EXPECT_TRUE(result.reports.empty());
    EXPECT_EQ(result.caught(), 0);
    EXPECT_EQ(result.freedBytes(), 0u);
    // The two footprints, 100 and 200, are added up although nothing was freed.
    EXPECT_EQ(result.wouldFree(), 300u);
    EXPECT_TRUE(alive(a.pid()) && alive(b.pid()));
    const auto lines = KillLog(dir.path()).entries();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].result, "dry run");
    EXPECT_EQ(lines[0].signal, "");
    EXPECT_EQ(lines[0].command, "sleep 300");
    EXPECT_EQ(lines[0].origin, "Claude Code");
    EXPECT_EQ(lines[0].trigger, KillLogEntry::Trigger::reaper);
    EXPECT_EQ(lines[0].cpuPercent, 120);
    EXPECT_EQ(lines[1].wouldFreeBytes, 200u);
    // No reading was passed for the second process, so its entry leaves the value out and does not
    // claim 0.
    EXPECT_FALSE(lines[1].cpuPercent);
    EXPECT_FALSE(lines[1].repoPath);
}

TEST_F(ReaperLive, RealReapStopsRecordsAndSkipsGoneRoots) {
    // Ignores SIGTERM, so only the step up to SIGKILL can end it. The loop of short sleeps keeps
    // the shell itself running.
    test::ChildProcess stubborn({"sh", "-c", "trap '' TERM; while :; do sleep 0.1; done"},
                                (dir / "s.log").string());
    test::ChildProcess plain({"sleep", "300"}, (dir / "p.log").string());
    test::ChildProcess brief({"true"}, (dir / "t.log").string());
    // Both run their programs, and the shell ignores SIGTERM, before the look.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto look = enumerator.snapshot(Timestamp::now(), false);
            const ProcessRecord* plainLook = look[plain.pid()];
            std::ifstream status("/proc/" + std::to_string(stubborn.pid()) + "/status");
            bool ignoresTerm = false;
            // SigIgn is a hexadecimal mask in which signal n has bit n - 1. SIGTERM is 15 on
            // Linux, so bit 14 (0x4000) must be set. If the line is missing, for instance because
            // the process is gone, the flag stays false and the wait goes on.
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("SigIgn:"))
                    ignoresTerm = (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
            // Until the child has started its program it still bears the test's own name, and a
            // snapshot taken then would record the wrong command.
            return plainLook && plainLook->name == "sleep" && ignoresTerm;
        },
        std::chrono::seconds(30)));
    const auto snapshot = enumerator.snapshot(Timestamp::now(), true);
    Ghost gone = ghostOf(snapshot, plain.pid(), 5);
    gone.root.identity = {static_cast<std::int32_t>(brief.pid()), 1}; // exited and reaped below
    // Waiting collects the child, so its pid no longer belongs to a process when the reaper looks
    // for it.
    brief.wait(5);
    Ghost other = ghostOf(snapshot, plain.pid(), 7);
    other.origin = Origin::exact("Codex", {1, 1}); // another session: not taken

    auto run =
        request({ghostOf(snapshot, plain.pid(), 10), gone, other, ghostOf(snapshot, stubborn.pid(), 20)},
                snapshot, false);
    // Replaces the trigger written to the log, while the session end still decides which ghosts
    // are selected.
    run.logAs = KillLogEntry::Trigger::cli;
    const auto result = reaper().run(run);
    // The ghost of the other session is dropped before the run. The one that is already gone stays
    // among the selected and gets a report.
    ASSERT_EQ(result.ghosts.size(), 3u);
    ASSERT_EQ(result.reports.size(), 3u);
    // 10 + 5 + 20: the gone ghost counts here because the sum covers what was selected, while
    // caught() below counts the two that were stopped.
    EXPECT_EQ(result.wouldFree(), 35u);
    EXPECT_EQ(result.caught(), 2);
    EXPECT_FALSE(plain.running());
    EXPECT_FALSE(stubborn.running());
    const auto lines = KillLog(dir.path()).entries();
    // The gone root leaves no entry, so the log holds the plain child first and the stubborn one
    // second.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].result, "stopped");
    EXPECT_EQ(lines[0].trigger, KillLogEntry::Trigger::cli);
    EXPECT_EQ(lines[1].signal, "SIGTERM, SIGKILL");
}

TEST_F(ReaperLive, RepositoryRuleProtectsAGhostFromTheReaper) {
    test::ChildProcess child({"sleep", "300"}, (dir / "c.log").string());
    const auto snapshot = enumerator.snapshot(Timestamp::now(), true);
    Ghost g = ghostOf(snapshot, child.pid(), 10);
    RepoInfo info;
    info.repoName = "shop";
    // This folder is never created, so the rule can match only through the path carried by the
    // ghost.
    info.mainRepoPath = (dir / "shop").string();
    g.repo = RepoStatus::repo(info);
    ProtectedList list;
    list.userRules = {{ProtectedUserRule::Kind::repoPath, info.mainRepoPath}};
    const auto result = reaper(list).run(request({g}, snapshot, false));
    ASSERT_EQ(result.reports.size(), 1u);
    // The protection is applied again at the moment of stopping: the ghost was selected, yet the
    // killer refuses it, and the refusal is logged.
    EXPECT_EQ(result.reports[0].status.kind(), KillReport::Status::Kind::refused);
    EXPECT_TRUE(child.running());
    const auto lines = KillLog(dir.path()).entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].result, "refused");
    EXPECT_EQ(lines[0].repo, "shop");
}

TEST_F(ReaperLive, NothingSelectedLeavesTheLogUntouched) {
    const ProcessSnapshot snapshot;
    const auto result = reaper().run(request({}, snapshot, false));
    EXPECT_TRUE(result.ghosts.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "killlog.jsonl"));
    // Not even the lock file may appear, so a run with nothing to do must not open the log at all.
    EXPECT_FALSE(std::filesystem::exists(dir / "killlog.jsonl.lock"));
}

TEST_F(ReaperLive, UnwritableLogStillReaps) {
    test::ChildProcess child({"sleep", "300"}, (dir / "c.log").string());
    const auto snapshot = enumerator.snapshot(Timestamp::now(), true);
    std::filesystem::create_directories(dir / "log");
    // Opening a folder for writing fails even for root, so the log cannot be locked whichever user
    // runs the test.
    std::filesystem::create_directory(dir /
                                      "log/killlog.jsonl.lock"); // a folder: cannot be opened for writing
    Reaper r(TreeKiller::system({}, context(), dir / "log"), KillLog(dir / "log"), KillOptions(1.0));
    const auto result = r.run(request({ghostOf(snapshot, child.pid(), 1)}, snapshot, false));
    // Losing the log must not keep the ghost alive: the stop is still carried out and counted.
    EXPECT_EQ(result.caught(), 1);
    EXPECT_FALSE(child.running());
}

} // namespace
