/*
 * Feeds made-up process snapshots to a watchdog that warns when one parent has too many direct
 * children, and checks when it speaks and when it stays silent. The watchdog remembers the run of
 * passes over the threshold, the earlier counts and the last alert between calls, so the order of
 * passes matters and each scenario starts with a new watchdog. The last test covers the separate
 * measure of how full the process table is.
 */
#include "HavlornCore/control/StormWatchdog.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

constexpr std::uint32_t me = 1000;

ProcessRecord rec(std::int32_t pid, std::int32_t ppid, std::string name = "node", std::uint32_t uid = me) {
    ProcessRecord r;
    r.identity = {pid, 7'000 + static_cast<std::uint64_t>(pid)};
    r.ppid = ppid;
    r.uid = uid;
    r.name = name;
    return r;
}

// A parent at pid 500 with `children` direct children.
ProcessSnapshot storm(int children, std::string name = "node", std::int32_t parentPid = 500,
                      std::uint32_t uid = me, std::optional<std::string> path = std::nullopt) {
    std::vector<ProcessRecord> records{rec(1, 0, "systemd", 0)};
    auto parent = rec(parentPid, 1, name, uid);
    parent.path = path;
    // The long argument after --token lets a test check that the alert's command text leaves it
    // out.
    parent.argv = SharedTextList{name, "--token", "abcdefabcdefabcdef"};
    records.push_back(parent);
    for (int i = 0; i < children; ++i)
        records.push_back(rec(10'000 + i, parentPid));
    return ProcessSnapshot(Timestamp(), records);
}

std::vector<StormAlert> pass(StormWatchdog& w, const ProcessSnapshot& s, Timestamp now,
                             StormRules rules = {}) {
    // A footprint of 10 per process keeps sums easy. Only `now` moves time between passes, as each
    // snapshot carries the default Timestamp.
    return w.evaluate(
        s, rules, me, nullptr, [](const ProcessRecord&) { return std::uint64_t{10}; }, now);
}

const Timestamp t0 = Timestamp::fromSecondsSince1970(1'767'225'600);

TEST(StormWatchdogTest, threeConsecutivePassesOverThresholdThenHourlyCooldown) {
    StormWatchdog w;
    EXPECT_TRUE(pass(w, storm(210), t0).empty());
    EXPECT_TRUE(pass(w, storm(230), t0 + 10).empty());
    const auto alerts = pass(w, storm(250), t0 + 20);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].children, 250);
    // The count rose from 210 to 250 in 20 s: 40 / 20 * 60 = 120 a minute. The footprint below
    // includes the parent, hence 251 processes.
    EXPECT_DOUBLE_EQ(alerts[0].perMinute, 120.0);
    EXPECT_EQ(alerts[0].footprint, 10u * 251);
    EXPECT_EQ(alerts[0].command.find("abcdefabcdefabcdef"), std::string::npos);
    // The alert came at t0 + 20, so the hour ends exactly at t0 + 3620.
    EXPECT_TRUE(pass(w, storm(250), t0 + 3619).empty());
    EXPECT_EQ(pass(w, storm(250), t0 + 3620).size(), 1u);
}

TEST(StormWatchdogTest, thresholdIsExclusiveAndABreakRestartsTheCount) {
    StormWatchdog w;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(pass(w, storm(200), t0 + i).empty());
    EXPECT_TRUE(pass(w, storm(201), t0 + 10).empty());
    EXPECT_TRUE(pass(w, storm(200), t0 + 11).empty()); // breaks the run
    EXPECT_TRUE(pass(w, storm(201), t0 + 12).empty());
    EXPECT_TRUE(pass(w, storm(201), t0 + 13).empty());
    // A pass at the same moment as the one before still counts as the third.
    EXPECT_EQ(pass(w, storm(201), t0 + 13).size(), 1u);
}

TEST(StormWatchdogTest, neverAlertsForSystemOtherUsersBuildsOrExcluded) {
    struct Case {
        std::string what;
        ProcessSnapshot snapshot;
    };
    const std::vector<Case> cases = {
        {"pid below 100", storm(300, "node", 99)},
        {"other user", storm(300, "node", 500, 0)},
        {"system name", storm(300, "systemd")},
        {"system path", storm(300, "x", 500, me, "/usr/lib/systemd/x")},
        {"build tool", storm(300, "make")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StormWatchdog w;
        // Four passes are one more than an alert needs, so the silence is not due to too short a
        // run.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(pass(w, c.snapshot, t0 + i).empty());
    }
    StormWatchdog w;
    StormRules noBuildExclusion;
    noBuildExclusion.excludeBuildTools = false;
    for (int i = 0; i < 2; ++i)
        pass(w, storm(300, "make"), t0 + i, noBuildExclusion);
    EXPECT_EQ(pass(w, storm(300, "make"), t0 + 2, noBuildExclusion).size(), 1u);
    StormWatchdog excluded;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(excluded
                        .evaluate(
                            storm(300), {}, me, [](const ProcessRecord&) { return true; }, nullptr, t0 + i)
                        .empty());
}

TEST(StormWatchdogTest, disabledForgetsHistoryButNotCooldown) {
    StormWatchdog w;
    pass(w, storm(300), t0);
    pass(w, storm(300), t0 + 1);
    StormRules off;
    off.enabled = false;
    EXPECT_TRUE(pass(w, storm(300), t0 + 2, off).empty());
    // The two passes before the switch-off no longer count: three new ones are needed.
    EXPECT_TRUE(pass(w, storm(300), t0 + 3).empty());
    EXPECT_TRUE(pass(w, storm(300), t0 + 4).empty());
    const auto same = pass(w, storm(300), t0 + 4);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].perMinute, 0.0); // count unchanged over the three samples
}

TEST(ProcessTableFillTest, fractionIsTheFullerOfBothLimits) {
    // 700 of 1000 gives 0.7, while 400 of 4000 would give only 0.1.
    EXPECT_DOUBLE_EQ((ProcessTableFill{400, 700, 4000, 1000}).fraction(), 0.7);
    EXPECT_FALSE((ProcessTableFill{400, 700, 4000, 1000}).isNearlyFull());
    EXPECT_TRUE((ProcessTableFill{400, 800, 4000, 1000}).isNearlyFull());
    // Limits of zero give a fraction of 0 instead of a division by zero.
    EXPECT_EQ((ProcessTableFill{400, 800, 0, 0}).fraction(), 0.0);
}

} // namespace
} // namespace havlorn
