// Signals to an app's members over real processes: every member of a
// two-level tree is reached, a member whose start time no longer matches the
// sample is never signalled, and processes of other users are left alone.
#include "HavlornCore/control/linux/SystemSignaller.h"
#include "HavlornCore/process/SystemProcessInspector.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/vitals/AppSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace havlorn;
using havlorn::test::ChildProcess;

namespace {

// The kernel lists children per thread, and this reads the main thread's list, which is enough for
// single-threaded shells and sleeps. If the process is gone, the file doesn't open, the loop never
// runs and the result is empty.
std::vector<std::int32_t> childrenOf(std::int32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<std::int32_t> out;
    std::int32_t child = 0;
    while (in >> child)
        out.push_back(child);
    return out;
}

// Goes through the tree level by level while the list grows: the leader, then its sh and sleep,
// then the inner sleep. The outer loop uses an index because push_back may move the elements and
// would invalidate an iterator.
std::vector<std::int32_t> treeOf(std::int32_t root) {
    std::vector<std::int32_t> out = {root};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (const auto c : childrenOf(out[i]))
            out.push_back(c);
    return out;
}

// Waits (bounded generously) until the tree has `count` members.
std::vector<std::int32_t> waitForTree(std::int32_t root, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto tree = treeOf(root);
    while (tree.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tree = treeOf(root);
    }
    // After the deadline this is the last tree seen, possibly too small, so callers have to check
    // the count themselves.
    return tree;
}

// A pid counts as ended when it is gone, when another start time shows that the number was given
// to a new process, or when only a zombie is left that its parent hasn't collected yet.
bool ended(const ProcessInspecting& inspector, std::int32_t pid, std::uint64_t startTime) {
    const auto s = inspector.state(pid);
    return !s || s->startTime != startTime || s->status == ProcessStatus::zombie;
}

struct Tree {
    // sh → (sh → sleep), sleep: two levels under the leader.
    ChildProcess leader{{"sh", "-c", "sh -c 'sleep 300 & wait' & sleep 300 & wait"}, "/dev/null"};
    SystemProcessInspector inspector;
    AppUsage app;

    Tree() {
        app.name = "sleeper";
        // Four members: the leader, the inner sh, that one's sleep and the leader's own sleep. The
        // wait at the end of both scripts keeps the shells alive as parents.
        for (const auto pid : waitForTree(leader.pid(), 4)) {
            const auto s = inspector.state(pid);
            // A process that vanished in between is left out, which is why the tests first assert
            // that there are four.
            if (!s) continue;
            ProcUsage p;
            p.pid = pid;
            p.name = "sh";
            p.startTime = s->startTime;
            app.procs.push_back(p);
        }
        app.mainPID = leader.pid();
    }
};

} // namespace

TEST(AppSignalsLiveTest, ForceQuitReachesEveryMemberOfTheTree) {
    Tree tree;
    ASSERT_EQ(tree.app.procs.size(), 4u);
    SystemSignaller signaller;
    const auto reached = AppSignals::signal(tree.app, SIGKILL, signaller, tree.inspector, ::getuid());
    // Counting distinct pids keeps a member reported twice from hiding one that was missed.
    EXPECT_EQ(std::set<std::int32_t>(reached.begin(), reached.end()).size(), 4u);
    // Only the leader is this process's own child and can be waited for. The others are polled by
    // pid and start time below, all under one shared deadline.
    ASSERT_TRUE(tree.leader.wait(60).has_value());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const auto& p : tree.app.procs) {
        while (!ended(tree.inspector, p.pid, p.startTime) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(ended(tree.inspector, p.pid, p.startTime)) << p.pid;
    }
}

TEST(AppSignalsLiveTest, AStaleStartTimeOrAnotherUserSignalsNothing) {
    Tree tree;
    ASSERT_EQ(tree.app.procs.size(), 4u);
    SystemSignaller signaller;
    // The start times are changed in a copy, since tree.app must stay correct for the calls
    // further down.
    AppUsage stale = tree.app;
    for (auto& p : stale.procs)
        p.startTime += 1;
    EXPECT_TRUE(AppSignals::signal(stale, SIGKILL, signaller, tree.inspector, ::getuid()).empty());
    EXPECT_FALSE(AppSignals::stillOurs(*AppSignals::mainProcess(stale), tree.inspector, ::getuid()));
    // The refusals come before the real signal: once the tree had ended, an empty result would
    // prove nothing.
    EXPECT_TRUE(AppSignals::signal(tree.app, SIGKILL, signaller, tree.inspector, ::getuid() + 1).empty());
    EXPECT_TRUE(tree.leader.running());
    for (const auto& p : tree.app.procs)
        EXPECT_FALSE(ended(tree.inspector, p.pid, p.startTime)) << p.pid;
    // Termination reaches the tree once it is ours again.
    EXPECT_EQ(AppSignals::signal(tree.app, SIGTERM, signaller, tree.inspector, ::getuid()).size(), 4u);
    // The leader's end shows that SIGTERM was really delivered and not just counted.
    EXPECT_TRUE(tree.leader.wait(60).has_value());
}
