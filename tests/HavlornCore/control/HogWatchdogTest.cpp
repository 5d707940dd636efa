/*
 * Tests the two watchdogs that flag processes using too much. The fuller one weighs CPU, memory
 * and energy, counts consecutive ticks over a limit as strikes, and alerts on the third, then
 * holds back for an hour. The simpler one judges CPU alone against a limit passed in. Both
 * remember strikes between calls, so each test is a timed series of ticks in which one tick more
 * or less changes the result. The snapshot given with each tick supplies the names, commands and
 * parents needed to leave builds out.
 */
#include "HavlornCore/control/HogWatchdog.h"
#include "HavlornCore/control/RunawayCPUWatchdog.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

const Timestamp t0 = Timestamp::fromSecondsSince1970(1'767'225'600);

// The command starts with a full path, as in "/usr/bin/node serve". The allow rule test depends on
// that.
ProcessRecord rec(std::int32_t pid, std::string name = "node", std::int32_t ppid = 1) {
    ProcessRecord r;
    r.identity = {pid, 5'000 + static_cast<std::uint64_t>(pid)};
    r.ppid = ppid;
    r.uid = 1000;
    r.name = name;
    r.argv = SharedTextList{"/usr/bin/" + name, "serve"};
    return r;
}

ResourceUsage use(const ProcessRecord& r, double cpu, std::uint64_t footprint = 0, std::uint64_t energy = 0) {
    return {r.identity, cpu, footprint, energy};
}

// Each fixture has its own watchdog, so a new one starts with no strikes, cooldowns or snoozes.
// The node record must stay declared before the snapshot, which copies it while the members are
// being initialised in order.
struct Fixture {
    ProcessRecord node = rec(500);
    ProcessSnapshot snapshot{Timestamp(), {rec(1, "systemd", 0), node, rec(600, "clang"), rec(700, "cc1plus")}};
    HogWatchdog dog;
    HogRules rules;

    std::vector<HogAlert> tick(std::vector<ResourceUsage> usage, Timestamp now) {
        return dog.evaluate(usage, snapshot, rules, nullptr, now);
    }
};

TEST(HogWatchdogTest, threeConsecutiveTicksThenCooldown) {
    Fixture f;
    EXPECT_TRUE(f.tick({use(f.node, 151)}, t0).empty());
    EXPECT_TRUE(f.tick({use(f.node, 151)}, t0 + 1).empty());
    // This tick breaks the run, so the two strikes before it are lost and three new ones are
    // needed.
    EXPECT_TRUE(f.tick({use(f.node, 150)}, t0 + 2).empty()); // exactly the limit: under
    EXPECT_TRUE(f.tick({use(f.node, 151)}, t0 + 3).empty());
    EXPECT_TRUE(f.tick({use(f.node, 151)}, t0 + 4).empty());
    // Memory is high (5 GiB) in this tick alone, yet it is listed. The reasons describe the tick
    // that alerts, not the whole run.
    const auto alerts = f.tick({use(f.node, 151, 5ull << 30)}, t0 + 5);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].reasons, (std::vector<std::string>{"CPU", "memory"}));
    EXPECT_EQ(alerts[0].command, "/usr/bin/node serve");
    // The alert came at 5 seconds, so the next may come at 3605. It needs only one tick there
    // because the strikes were not reset by the alert.
    EXPECT_TRUE(f.tick({use(f.node, 151)}, t0 + 3604).empty());
    EXPECT_EQ(f.tick({use(f.node, 151)}, t0 + 3605).size(), 1u); // strikes kept counting
}

TEST(HogWatchdogTest, energyReasonNeedsTopRankHighImpactAndOver50) {
    Fixture f;
    const auto other = rec(800, "python3");
    f.snapshot = ProcessSnapshot(Timestamp(), {f.node, other});
    // CPU at 50.1 is far under its own limit, so only the node's 900 of 1000 energy can raise
    // these strikes.
    for (int i = 0; i < 2; ++i) f.tick({use(f.node, 50.1, 0, 900), use(other, 1, 0, 100)}, t0 + i);
    auto alerts = f.tick({use(f.node, 50.1, 0, 900), use(other, 1, 0, 100)}, t0 + 2);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].reasons, (std::vector<std::string>{"energy"}));
    EXPECT_EQ(alerts[0].impact, BatteryImpact::high);
    Fixture g;
    g.snapshot = f.snapshot;
    // Exactly 50 is not enough. Four ticks are run, one more than an alert needs, so the silence
    // is not just a short count.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(g.tick({use(g.node, 50.0, 0, 900), use(other, 1, 0, 100)}, t0 + i).empty());
    // A top rank of 0 lets no process qualify for the energy reason, and 60% CPU is no reason by
    // itself.
    g.rules.thresholds.energyTopRank = 0;
    for (int i = 4; i < 8; ++i) EXPECT_TRUE(g.tick({use(g.node, 60, 0, 900)}, t0 + i).empty());
}

TEST(HogWatchdogTest, buildToolsAllowRulesAndSnoozeLetOff) {
    Fixture f;
    const auto clang = rec(600, "clang");
    const auto cc1plus = rec(700, "cc1plus"); // a Linux toolchain name
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(f.tick({use(clang, 900), use(cc1plus, 900)}, t0 + i).empty());

    Fixture allow;
    // The pattern is matched against the whole command, so it needs the leading star to get past
    // the path.
    allow.rules.allowRules = {"*node*"};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(allow.tick({use(allow.node, 900)}, t0 + i).empty());
    // The three ticks from 4 to 6 are all needed for an alert, which shows that ticks covered by
    // the earlier rule left no strikes behind.
    allow.rules.allowRules = {"node*"}; // the first word is a full path
    for (int i = 4; i < 6; ++i) EXPECT_TRUE(allow.tick({use(allow.node, 900)}, t0 + i).empty());
    EXPECT_EQ(allow.tick({use(allow.node, 900)}, t0 + 6).size(), 1u);

    Fixture snoozed;
    snoozed.dog.snooze(snoozed.node.identity, t0);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(snoozed.tick({use(snoozed.node, 900)}, t0 + i).empty());
    // The snooze ends exactly 3600 seconds after it was set. Strikes went on counting meanwhile,
    // so the first tick after it alerts.
    EXPECT_EQ(snoozed.tick({use(snoozed.node, 900)}, t0 + 3600).size(), 1u);
}

TEST(HogWatchdogTest, missingOrReusedPidKeepsItsCountAndEmptyTickForgets) {
    Fixture f;
    f.tick({use(f.node, 900)}, t0);
    f.tick({use(f.node, 900)}, t0 + 1);
    ResourceUsage reused = use(f.node, 900);
    f.snapshot = ProcessSnapshot(Timestamp(), {rec(1, "systemd", 0)}); // gone from the snapshot
    // No alert is possible without a record to describe the process, but its strikes survive, and
    // it alerts as soon as it is back in the snapshot.
    EXPECT_TRUE(f.tick({reused}, t0 + 2).empty());
    f.snapshot = ProcessSnapshot(Timestamp(), {f.node});
    EXPECT_EQ(f.tick({use(f.node, 900)}, t0 + 3).size(), 1u);
    Fixture g;
    g.tick({use(g.node, 900)}, t0);
    g.tick({use(g.node, 900)}, t0 + 1);
    // A tick with no usage clears all strikes, so the next one counts as the first again.
    g.tick({}, t0 + 2);
    EXPECT_TRUE(g.tick({use(g.node, 900)}, t0 + 3).empty());
}

TEST(RunawayCPUWatchdogTest, onlyCPUCountsAndBuildsAreLeftOut) {
    auto make = rec(900, "make");
    auto child = rec(901, "node", 900); // part of a build
    auto node = rec(500);
    const ProcessSnapshot snap(Timestamp(), {rec(1, "systemd", 0), make, child, node});
    RunawayCPUWatchdog w;
    std::vector<HogAlert> alerts;
    // The node also gets 1 TiB of memory and high energy, neither of which may show up in the
    // reasons. The child runs at 900% but sits below make, so it is left out.
    for (int i = 0; i < 3; ++i)
        alerts = w.evaluate({use(node, 151, 1ull << 40, 1000), use(child, 900)}, snap, 150, nullptr, t0 + i);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].identity, node.identity);
    EXPECT_EQ(alerts[0].reasons, (std::vector<std::string>{"CPU"}));
    EXPECT_EQ(RunawayCPUWatchdog::trigger(alerts[0]), ReapTrigger::runaway(node.identity, false));
    EXPECT_EQ(RunawayCPUWatchdog::logRule, "Runaway CPU");
}

} // namespace
} // namespace havlorn
