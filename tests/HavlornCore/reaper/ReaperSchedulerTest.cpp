/*
 * Drives the reaper's scheduler and the session watcher with made-up times and process tables. The
 * scheduler is asked with due at rising times and remembers what it has given, so an answer
 * depends on the calls before it. Ended sessions are handed to it and wait for their grace. The
 * watcher keeps the agent roots of its last look and reports those that the next one lacks.
 */
#include "HavlornCore/reaper/ReaperScheduler.h"
#include "HavlornCore/reaper/SessionWatcher.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

const Timestamp t0 = Timestamp::fromSecondsSince1970(1'800'000'000);

ReaperRules enabled() {
    ReaperRules r;
    r.enabled = true;
    return r;
}

TEST(ReaperScheduler, LoginThenSchedule) {
    ReaperScheduler s(t0);
    const auto rules = enabled();
    EXPECT_TRUE(s.due(t0 + 119, rules).empty());
    // Login falls due 120 s after the start, and the interval is then counted from that run: 120 +
    // 1800 = 1920.
    EXPECT_EQ(s.due(t0 + 120, rules), std::vector{ReapTrigger::login()});
    EXPECT_TRUE(s.due(t0 + 1919, rules).empty());
    EXPECT_EQ(s.due(t0 + 1920, rules), std::vector{ReapTrigger::schedule()});

    auto scheduleOnly = rules;
    scheduleOnly.atLogin = false;
    ReaperScheduler s2(t0);
    EXPECT_TRUE(s2.due(t0 + 1799, scheduleOnly).empty());
    // With no login run, the first interval is counted from the start itself.
    EXPECT_EQ(s2.due(t0 + 1800, scheduleOnly), std::vector{ReapTrigger::schedule()});
    EXPECT_EQ(s2.due(t0 + 3600, scheduleOnly), std::vector{ReapTrigger::schedule()});

    auto fast = rules;
    fast.interval = 60;
    ReaperScheduler s3(t0);
    EXPECT_EQ(s3.due(t0 + 120, fast), std::vector{ReapTrigger::login()});
    EXPECT_TRUE(s3.due(t0 + 179, fast).empty());
    EXPECT_EQ(s3.due(t0 + 180, fast), std::vector{ReapTrigger::schedule()});

    auto zero = rules;
    // A zero interval still gives login alone at 120 s; the schedule follows at the next call, not
    // in the same answer.
    zero.interval = 0;
    ReaperScheduler s4(t0);
    EXPECT_EQ(s4.due(t0 + 120, zero), std::vector{ReapTrigger::login()});
    EXPECT_EQ(s4.due(t0 + 121, zero), std::vector{ReapTrigger::schedule()});

    auto nan = rules;
    // A NaN interval never falls due here, even after 1e6 s.
    nan.interval = std::nan("");
    nan.atLogin = false;
    ReaperScheduler s5(t0);
    EXPECT_TRUE(s5.due(t0 + 1e6, nan).empty());
}

TEST(ReaperScheduler, SessionEndsWaitForTheirGrace) {
    const ProcessIdentity root{900, 5};
    auto rules = enabled();
    // With the other two rules off, any trigger below can only come from a session end.
    rules.atLogin = rules.onSchedule = false;
    ReaperScheduler s(t0);
    // Ended at 10 s plus the default grace of 60 s makes it due at 70 s, and it is given once.
    s.sessionEnded(root, t0 + 10);
    EXPECT_TRUE(s.due(t0 + 69, rules).empty());
    EXPECT_EQ(s.due(t0 + 70, rules), std::vector{ReapTrigger::sessionEnd(root)});
    EXPECT_TRUE(s.due(t0 + 200, rules).empty());

    rules.onSessionEnd = false;
    s.sessionEnded(root, t0 + 300);
    EXPECT_TRUE(s.due(t0 + 360, rules).empty());
    rules.onSessionEnd = true;
    EXPECT_TRUE(s.due(t0 + 400, rules).empty()); // forgotten, not brought back

    s.sessionEnded(root, t0 + 500);
    EXPECT_TRUE(s.due(t0 + 501, ReaperRules{}).empty()); // disabled forgets waiting sessions
    EXPECT_TRUE(s.due(t0 + 600, rules).empty());
}

TEST(ReaperScheduler, DisabledKeepsLoginAndScheduleState) {
    ReaperScheduler s(t0);
    // The disabled call comes well after 120 s, yet it neither uses up the login run nor moves the
    // last scheduled run.
    EXPECT_TRUE(s.due(t0 + 500, ReaperRules{}).empty());
    EXPECT_EQ(s.lastScheduledRun(), t0);
    EXPECT_EQ(s.due(t0 + 501, enabled()), std::vector{ReapTrigger::login()}); // given once, late
    EXPECT_TRUE(s.due(t0 + 502, enabled()).empty());
}

// The pid picks the name: below 1000 the process is an agent, from 1000 on it is not.
ProcessSnapshot snapshotOf(std::vector<std::pair<std::int32_t, std::uint64_t>> ids) {
    ProcessSnapshot s;
    for (auto [pid, start] : ids) {
        ProcessRecord r;
        r.identity = {pid, start};
        r.name = pid < 1000 ? "claude" : "node";
        s.processes[pid] = r;
    }
    return s;
}

TEST(SessionWatcher, ReportsRootsThatWentAway) {
    SessionWatcher w;
    const auto agent = [](const ProcessRecord& r) -> std::optional<std::string> {
        if (r.name == "claude") return "Claude Code";
        return std::nullopt;
    };
    // The first look has nothing to compare with, so it reports nothing; in the second, pid 2000
    // has gone but was no agent root.
    EXPECT_TRUE(w.observe(snapshotOf({{500, 1}, {600, 1}, {2000, 1}}), agent).empty());
    EXPECT_TRUE(w.observe(snapshotOf({{500, 1}, {600, 1}}), agent).empty());
    auto ended = w.observe(snapshotOf({{500, 1}, {2000, 1}}), agent);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first, (ProcessIdentity{600, 1}));
    EXPECT_EQ(ended[0].second, "Claude Code");
    // The pid reused by a process that is no agent root: the old identity ends.
    auto reused = snapshotOf({{2000, 1}});
    ProcessRecord other;
    other.identity = {500, 99};
    other.name = "bash";
    reused.processes[500] = other;
    // Pid 500 is still in the table, but its start is 99 instead of 1, so comparing pids alone
    // would miss this end.
    ended = w.observe(reused, agent);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first, (ProcessIdentity{500, 1}));
    // The bash that took pid 500 was never kept as a root, so its going is not reported.
    EXPECT_TRUE(w.observe(snapshotOf({}), agent).empty());
}

} // namespace
