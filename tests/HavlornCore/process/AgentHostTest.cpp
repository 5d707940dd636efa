/*
 * Checks how an agent's process is tied to the application that hosts it, using a process tree
 * built by hand. ancestors() climbs parent pids from the nearest up; isFrontmost() and hostApp()
 * take such a list, here written out in the tests, and match it against the front window's process
 * or the running applications.
 */
#include "HavlornCore/process/AgentHost.h"

#include <gtest/gtest.h>

using namespace havlorn;
using Pids = std::vector<std::int32_t>;

namespace {

ProcessRecord rec(std::int32_t pid, std::int32_t ppid, std::string name,
                  std::optional<std::vector<std::string>> argv = std::nullopt) {
    ProcessRecord r;
    r.identity = {pid, 1};
    r.ppid = ppid;
    r.name = std::move(name);
    r.argv = argv;
    return r;
}

// The main chain is 1200, 1100, 1000, 900, 1, where 900 is the user's service manager. 3000 and
// 3001 are each other's parent, and 4000 names a parent that has no record.
const ProcessSnapshot
    kSnap(Timestamp(), {
                           rec(1, 0, "systemd"),
                           rec(900, 1, "systemd", std::vector<std::string>{"/lib/systemd/systemd", "--user"}),
                           rec(1000, 900, "gnome-terminal-"),
                           rec(1100, 1000, "bash"),
                           rec(1200, 1100, "claude"),
                           rec(2000, 1, "kitty"),
                           rec(2100, 2000, "zsh"),
                           rec(3000, 3001, "loop-a"),
                           rec(3001, 3000, "loop-b"),
                           rec(4000, 4444, "parent-gone"),
                       });

TEST(AgentHost, ancestorsStopAtInitAndServiceManager) {
    // The climb ends before 900, so the service manager is left out; the last argument caps how
    // many ancestors are returned.
    EXPECT_EQ(AgentHost::ancestors(1200, kSnap, 64), (Pids{1100, 1000}));
    EXPECT_EQ(AgentHost::ancestors(1200, kSnap, 1), (Pids{1100}));
    EXPECT_EQ(AgentHost::ancestors(1200, kSnap, 0), Pids{});
    EXPECT_EQ(AgentHost::ancestors(2100, kSnap, 64), (Pids{2000}));
    EXPECT_EQ(AgentHost::ancestors(2000, kSnap, 64), Pids{});
    EXPECT_EQ(AgentHost::ancestors(1000, kSnap, 64), Pids{});
    EXPECT_EQ(AgentHost::ancestors(77777, kSnap, 64), Pids{});
    // The loop leads back to 3000, where the climb has to end.
    EXPECT_EQ(AgentHost::ancestors(3000, kSnap, 64), (Pids{3001}));
    // A parent pid is reported even though the snapshot has no record of it.
    EXPECT_EQ(AgentHost::ancestors(4000, kSnap, 64), (Pids{4444}));
}

TEST(AgentHost, frontmostRules) {
    // Without a front process the answer is no, even with a terminal's ID.
    EXPECT_FALSE(AgentHost::isFrontmost(1200, {1100, 1000}, std::nullopt, "org.gnome.Terminal"));
    EXPECT_TRUE(AgentHost::isFrontmost(1200, {}, 1200, std::nullopt));
    EXPECT_TRUE(AgentHost::isFrontmost(1200, {1100, 1000}, 1000, std::nullopt));
    // A terminal that is not among the known ancestors is not the host.
    EXPECT_FALSE(AgentHost::isFrontmost(1200, {1100, 1000}, 2000, "kitty"));
    // With the agent's pid or its ancestors unknown, a known terminal ID is enough; the match is
    // case sensitive.
    EXPECT_TRUE(AgentHost::isFrontmost(std::nullopt, {}, 2000, "kitty"));
    EXPECT_TRUE(AgentHost::isFrontmost(1200, {}, 2000, "org.gnome.Terminal"));
    EXPECT_FALSE(AgentHost::isFrontmost(1200, {}, 2000, std::nullopt));
    EXPECT_FALSE(AgentHost::isFrontmost(1200, {}, 2000, "org.gnome.terminal"));
}

TEST(AgentHost, hostAppIsNearestRunningApplication) {
    // 1000 and 500 are both applications, but 1000 comes first in the ancestor list.
    EXPECT_EQ(AgentHost::hostApp({1100, 1000, 500}, {500, 1000}), 1000);
    EXPECT_EQ(AgentHost::hostApp({}, {500}), std::nullopt);
    EXPECT_EQ(AgentHost::hostApp({1, 2}, {3}), std::nullopt);
}

} // namespace
