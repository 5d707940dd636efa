/*
 * Checks the short texts and percentages made from a WidgetSnapshot. Each test starts from base(),
 * sets the fields its text depends on and compares the result. Plan texts also depend on a time
 * zone, a locale and the current time, which are passed in, so the results don't vary with the
 * machine's own settings.
 */
#include "HavlornLogic/widget-feed/WidgetCopy.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

// The fixed time is a Tuesday noon in Los Angeles; the clock times and the weekday expected in
// PlanDetail are counted from it.
WidgetSnapshot base() {
    WidgetSnapshot s;
    s.takenAt = *Timestamp::parseRfc3339("2025-06-03T12:00:00-07:00");
    return s;
}

TEST(WidgetCopy, GhostsDetail) {
    // Taken from WidgetCopy itself, so the cases below check how the parts are joined and not how
    // a size is written.
    const std::string bytes = WidgetCopy::bytes(1'200'000'000);
    struct Case {
        std::int64_t ghosts;
        std::vector<std::uint16_t> ports;
        std::string text;
    };
    // A count of zero or less wins over listed ports. At most three ports are named, and "port" or
    // "ports" follows the length of the list, not the ghost count.
    for (const Case& c :
         {Case{0, {3000}, "All clear"}, Case{-1, {}, "All clear"},
          Case{3, {3000, 5173}, bytes + ", ports 3000, 5173"}, Case{1, {8080}, bytes + ", port 8080"},
          Case{5, {1, 2, 3, 4, 5}, bytes + ", ports 1, 2, 3"}, Case{2, {}, bytes}}) {
        auto s = base();
        s.ghosts = c.ghosts;
        s.ghostBytes = 1'200'000'000;
        s.ghostPorts = c.ports;
        EXPECT_EQ(WidgetCopy::ghostsDetail(s), c.text);
    }
}

TEST(WidgetCopy, AgentsDetail) {
    struct Case {
        std::int64_t agents;
        std::vector<std::string> names;
        std::int64_t working;
        const char* text;
    };
    // Repeated names are dropped before the list is cut to three: A, B, A, C, D gives A, B, C. A
    // working count other than 0, even -1, reads as working.
    for (const Case& c : {Case{0, {"Codex"}, 1, "None running"},
                          Case{3, {"Codex", "Codex", "Claude Code"}, 0, "Codex, Claude Code idle"},
                          Case{4, {"A", "B", "A", "C", "D"}, 1, "A, B, C working"},
                          Case{1, {"Codex"}, -1, "Codex working"}}) {
        auto s = base();
        s.agents = c.agents;
        s.agentNames = c.names;
        s.working = c.working;
        EXPECT_EQ(WidgetCopy::agentsDetail(s), c.text);
    }
}

TEST(WidgetCopy, MemoryFigures) {
    auto s = base();
    EXPECT_EQ(WidgetCopy::memoryPercent(s), 0);
    EXPECT_EQ(WidgetCopy::memoryDetail(s), "");
    s.memoryUsed = 21'000'000'000;
    s.memoryTotal = 32'000'000'000;
    // 21 / 32 is 65.6 percent, rounded to 66. The detail counts in steps of 1024, so
    // 32'000'000'000 reads as 29.8 GB.
    EXPECT_EQ(WidgetCopy::memoryPercent(s), 66);
    EXPECT_EQ(WidgetCopy::memoryDetail(s), "19.56 GB of 29.8 GB");
    s.memoryUsed = 1;
    s.memoryTotal = 200;
    EXPECT_EQ(WidgetCopy::memoryPercent(s), 1); // 0.5 rounds away from zero
    // The true percentage would not fit the signed result, so it is held at the maximum and does
    // not wrap.
    s.memoryUsed = std::numeric_limits<std::uint64_t>::max();
    s.memoryTotal = 1;
    EXPECT_EQ(WidgetCopy::memoryPercent(s), std::numeric_limits<std::int64_t>::max());
}

TEST(WidgetCopy, PlanDetail) {
    const Timestamp now = base().takenAt;
    const std::string zone = "America/Los_Angeles";
    auto s = base();
    EXPECT_EQ(WidgetCopy::planDetail(s, zone, "en_US", now), "Turn on in Havlorn Settings");
    // The steps below take away one field at a time to show the order of choice: the time it runs
    // empty, then on pace, then the reset time, then no text.
    s.plan = WidgetSnapshot::Plan{"Claude", 80, now + 7200, now + 3600, true};
    EXPECT_EQ(WidgetCopy::planDetail(s, zone, "en_US", now), "empty 1:00 pm");
    s.plan->emptyAt.reset();
    EXPECT_EQ(WidgetCopy::planDetail(s, zone, "en_US", now), "on pace");
    s.plan->onPace = false;
    EXPECT_EQ(WidgetCopy::planDetail(s, zone, "en_US", now), "resets 2:00 pm");
    // A reset on another day gets the weekday as well, since the clock time alone would be
    // unclear.
    s.plan->resets = now + 86400;
    EXPECT_EQ(WidgetCopy::planDetail(s, zone, "en_US", now), "resets Wed 12:00 pm");
    s.plan->resets.reset();
    EXPECT_EQ(WidgetCopy::planDetail(s, zone, "en_US", now), "");
}

TEST(WidgetCopy, FreedDetail) {
    for (const auto& [count, text] : std::vector<std::pair<std::int64_t, std::string>>{
             {1, "1 process"}, {0, "0 processes"}, {208, "208 processes"}}) {
        auto s = base();
        s.freedProcesses = count;
        EXPECT_EQ(WidgetCopy::freedDetail(s), text);
    }
}

} // namespace
} // namespace havlorn
