// The task-table fill: the counts are threads, as the kernel's limits are;
// fixture trees for the limits and the cgroup levels, the live /proc for the
// counts.
#include "HavlornCore/control/StormWatchdog.h"
#include "HavlornCore/control/linux/ProcessLimits.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <latch>
#include <thread>
#include <unordered_map>
#include <vector>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

TEST(ProcessLimits, SystemFillIsTheFullestOfKernelAndCgroups) {
    test::TempDir dir;
    const auto proc = dir / "proc", cg = dir / "cg";
    write(proc / "loadavg", "0.50 0.40 0.30 3/1500 12345\n");
    write(proc / "sys/kernel/pid_max", "4194304\n");
    write(proc / "sys/kernel/threads-max", "120000\n");
    write(proc / "self/cgroup", "0::/user.slice/app.scope\n");
    write(cg / "user.slice/app.scope/pids.max", "max\n");
    write(cg / "user.slice/app.scope/pids.current", "40\n");
    EXPECT_EQ(ProcessLimits::systemFill(proc, cg), (ProcessLimits::Fill{1500, 120000}));

    // A slice limit: its own tasks against it, when that is fuller.
    write(cg / "user.slice/pids.max", "5000\n");
    write(cg / "user.slice/pids.current", "20\n");
    EXPECT_EQ(ProcessLimits::systemFill(proc, cg), (ProcessLimits::Fill{1500, 120000}));
    write(cg / "user.slice/pids.current", "4500\n");
    EXPECT_EQ(ProcessLimits::systemFill(proc, cg), (ProcessLimits::Fill{4500, 5000}));
    // v1 keeps it in the pids hierarchy.
    write(proc / "self/cgroup", "5:pids:/user.slice\n3:memory:/elsewhere\n");
    write(cg / "pids/user.slice/pids.max", "300\n");
    write(cg / "pids/user.slice/pids.current", "290\n");
    EXPECT_EQ(ProcessLimits::systemFill(proc, cg), (ProcessLimits::Fill{290, 300}));

    EXPECT_EQ(ProcessLimits::systemFill(dir / "nothing", dir / "nothing"), ProcessLimits::Fill{});
    const auto live = ProcessLimits::systemFill();
    EXPECT_GT(live.used, 0);
    // A running machine is never past the limit that binds it (a limit read
    // as its first digit was).
    EXPECT_LE(live.used, live.limit);
}

TEST(ProcessLimits, ThreadsOfFixtureProcesses) {
    test::TempDir dir;
    // A name with spaces and parentheses: the count is found after the last ')'.
    write(dir / "100/stat", "100 (a) b (c) S 1 100 100 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 7 0 50 0 0\n");
    write(dir / "101/stat", "101 (short) S 1\n"); // cut short: the process itself
    fs::create_directories(dir / "102");          // stat unreadable: the process itself
    EXPECT_EQ(ProcessLimits::threadsOf({100, 101, 102, 103}, dir.path()), 9); // 103 has gone
}

// The snapshot's stat read already counted the threads: the fill takes its
// counters and asks the kernel only for the processes it has no count of.
TEST(ProcessTableFill, UserThreadsComeFromTheSnapshotsCounters) {
    const auto uid = static_cast<std::uint32_t>(::getuid());
    const std::int32_t self = ::getpid();
    // Pids that no process holds: only the counters know them.
    const std::int32_t gone1 = 4'000'001, gone2 = 4'000'002;
    std::vector<ProcessRecord> records(4);
    records[0].identity = {gone1, 1};
    records[1].identity = {gone2, 2};
    records[2].identity = {self, 3}; // no counters: read from the kernel
    records[3].identity = {gone1 + 5, 4};
    for (auto& r : records)
        r.uid = uid;
    records[3].uid = uid + 1; // another user's
    std::unordered_map<std::int32_t, ProcessCounters> counters;
    counters[gone1].threads = 7;
    counters[gone2].threads = 3;
    counters[gone1 + 5].threads = 11;
    const ProcessSnapshot snapshot(Timestamp::now(), records, counters);

    const std::int64_t own = ProcessLimits::threadsOf({self});
    ASSERT_GE(own, 1);
    EXPECT_EQ(ProcessTableFill::read(snapshot, uid).user, 7 + 3 + own);
}

// Forty more threads in this process: the user's count grows by forty, where
// a count of processes would not move.
TEST(ProcessTableFillLive, CountsThreadsAsTheLimitsDo) {
    std::latch release(1);
    std::vector<std::jthread> threads;
    for (int i = 0; i < 40; ++i)
        threads.emplace_back([&release] { release.wait(); });

    const auto uid = static_cast<std::uint32_t>(::getuid());
    ProcessEnumerator enumerator;
    const ProcessSnapshot snapshot = enumerator.snapshot(Timestamp::now(), false);
    std::int64_t processes = 0;
    for (const auto& [pid, record] : snapshot.processes)
        if (record.uid == uid) ++processes;
    const ProcessTableFill fill = ProcessTableFill::read(snapshot, uid);
    release.count_down();

    EXPECT_GE(fill.user, processes + 40);
    EXPECT_GT(fill.total, 0);
    EXPECT_LT(fill.fraction(), 1.0) << fill.total << " of " << fill.maxProc;
}

} // namespace
} // namespace havlorn
