/*
 * Checks the process records and the snapshot that indexes them. A snapshot takes a list of
 * records, or a map already keyed by pid, and builds a pid lookup and child lists from it;
 * descendants() walks down those lists, while depth() climbs the parent pids. Counters are held
 * beside the records under the same pid. Several trees here contain loops or missing parents,
 * which both walks must survive.
 */
#include "HavlornCore/process/ProcessSnapshot.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

// Records made with the default start time differ by pid, so a test about reused pids has to pass
// its own.
ProcessRecord rec(std::int32_t pid, std::int32_t ppid, std::uint64_t start = 1) {
    ProcessRecord r;
    r.identity = {pid, start};
    r.ppid = ppid;
    r.name = "p" + std::to_string(pid);
    return r;
}

// Keeps the order, which the breadth-first test relies on.
std::vector<std::int32_t> pids(const std::vector<ProcessRecord>& records) {
    std::vector<std::int32_t> out;
    for (const auto& r : records)
        out.push_back(r.pid());
    return out;
}

} // namespace

TEST(ProcessIdentity, TextDateEqualityAndHash) {
    EXPECT_EQ((ProcessIdentity{4211, 1767225600123456}.description()), "4211@1767225600123456");
    EXPECT_EQ((ProcessIdentity{7, 0}.description()), "7@0");
    EXPECT_EQ((ProcessIdentity{-1, 5}.description()), "-1@5");
    // The start time is in microseconds since 1970, so 1500000 is 1.5 seconds.
    EXPECT_EQ((ProcessIdentity{1, 1500000}.startDate().microsSince1970()), 1500000);
    const ProcessIdentity a{10, 1}, b{10, 2};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (ProcessIdentity{10, 1}));
    EXPECT_EQ(std::hash<ProcessIdentity>{}(a), std::hash<ProcessIdentity>{}(ProcessIdentity{10, 1}));
    // The two share pid 10, so the start time has to feed the hash as well.
    EXPECT_NE(std::hash<ProcessIdentity>{}(a), std::hash<ProcessIdentity>{}(b));
}

TEST(ProcessRecord, CommandLineUptimeAndEquality) {
    ProcessRecord r = rec(5, 1, 10'000'000);
    EXPECT_EQ(r.commandLine(), "p5"); // argv absent: the name
    r.argv = SharedTextList(std::vector<std::string>{});
    EXPECT_EQ(r.commandLine(), "");
    r.argv = SharedTextList({"node", "server.js", "--port", "3000"});
    EXPECT_EQ(r.commandLine(), "node server.js --port 3000");

    EXPECT_DOUBLE_EQ(r.uptime(Timestamp::fromMicrosSince1970(25'000'000)), 15.0);
    // A time before the start gives a negative uptime: 4 s - 10 s = -6 s, with no clamping to
    // zero.
    EXPECT_DOUBLE_EQ(r.uptime(Timestamp::fromMicrosSince1970(4'000'000)), -6.0);

    // Shared lists compare by content; absent differs from empty.
    ProcessRecord copy = r;
    // A separately built list, so equality can't come from sharing the same storage.
    copy.argv = SharedTextList({"node", "server.js", "--port", "3000"});
    EXPECT_EQ(copy, r);
    copy.environment = SharedTextList(std::vector<std::string>{});
    EXPECT_NE(copy, r);
    copy = r;
    copy.footprint = 1;
    EXPECT_NE(copy, r);
}

TEST(ProcessSnapshot, BuildsChildrenInGivenOrderAndLaterDuplicateWins) {
    ProcessRecord dupe = rec(3, 1);
    dupe.name = "second";
    ProcessSnapshot s(Timestamp::fromMicrosSince1970(42), {rec(1, 0), rec(3, 1), rec(2, 1), dupe});
    EXPECT_EQ(s.takenAt.microsSince1970(), 42);
    EXPECT_EQ(s[0], nullptr);
    EXPECT_EQ(s[99], nullptr);
    ASSERT_NE(s[3], nullptr);
    EXPECT_EQ(s[3]->name, "second");
    EXPECT_EQ(s.children.at(0), (std::vector<std::int32_t>{1}));
    // The duplicate replaces the earlier record but not its place among the children, so pid 3 is
    // listed twice under pid 1 while processes holds three records.
    EXPECT_EQ(s.children.at(1), (std::vector<std::int32_t>{3, 2, 3}));
    EXPECT_EQ(s.processes.size(), 3u);
}

// Records handed over already keyed by pid make the snapshot that the same
// records given in pid order make.
TEST(ProcessSnapshot, KeyedRecordsMatchRecordsGivenInPidOrder) {
    const std::vector<ProcessRecord> inOrder = {rec(1, 0), rec(3, 1), rec(5, 1), rec(7, 3), rec(9, 42)};
    std::map<std::int32_t, ProcessRecord> keyed;
    // Inserted in reverse, so the match can't come from the order of insertion. Pid 9 has a parent
    // without a record, which must still get a child list.
    for (auto it = inOrder.rbegin(); it != inOrder.rend(); ++it)
        keyed.emplace(it->pid(), *it);
    ProcessCounters busy;
    busy.cpuTicks = 4;
    const std::unordered_map<std::int32_t, ProcessCounters> counters = {{3, busy}};
    const auto at = Timestamp::fromMicrosSince1970(100);
    const ProcessSnapshot given(at, inOrder, counters);
    const ProcessSnapshot made = ProcessSnapshot::keyed(at, keyed, counters);
    EXPECT_EQ(made.takenAt, given.takenAt);
    EXPECT_EQ(made.processes, given.processes);
    EXPECT_EQ(made.children, given.children);
    EXPECT_EQ(made.counters, given.counters);
}

TEST(ProcessSnapshot, DescendantsBreadthFirstSkippingMissingAndCycles) {
    // 10 -> 11, 12; 11 -> 13; 12 -> 77 (no record) ; 20 <-> 21 cycle
    ProcessSnapshot s(Timestamp(),
                      {rec(10, 1), rec(11, 10), rec(12, 10), rec(13, 11), rec(20, 21), rec(21, 20)});
    // Added by hand because a child list built from records can't name a pid that has no record.
    s.children[12].push_back(77);
    EXPECT_EQ(pids(s.descendants(10)), (std::vector<std::int32_t>{11, 12, 13}));
    EXPECT_TRUE(s.descendants(13).empty());
    EXPECT_TRUE(s.descendants(555).empty());
    // The walk from 20 meets 20 again below 21 and must not list it as its own descendant.
    EXPECT_EQ(pids(s.descendants(20)), (std::vector<std::int32_t>{21}));
}

TEST(ProcessSnapshot, Depth) {
    ProcessSnapshot s(Timestamp(),
                      {rec(1, 0), rec(5, 1), rec(6, 5), rec(7, 6), rec(9, 9), rec(30, 31), rec(31, 30)});
    struct Case {
        std::int32_t pid, below;
        std::optional<int> want;
    };
    // Depth counts the steps up to the given ancestor: 7, 6, 5, 1 is three steps, and a process is
    // at depth 0 below itself. A chain that never meets the ancestor gives no value.
    const Case cases[] = {
        {5, 5, 0},
        {6, 5, 1},
        {7, 5, 2},
        {7, 1, 3},
        {7, 42, std::nullopt},  // chain reaches pid 0 without meeting it
        {9, 1, std::nullopt},   // own parent
        {30, 1, std::nullopt},  // loop
        {404, 1, std::nullopt}, // unknown
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.depth(c.pid, c.below), c.want) << c.pid << " below " << c.below;
}

TEST(ProcessSnapshot, CountersStayOutsideRecords) {
    ProcessCounters c;
    c.cpuTicks = 9;
    c.rssAnon = 3 * 1024;
    c.vmSwap = 1024;
    c.vmRSS = 8 * 1024;
    c.memoryKnown = true;
    ProcessSnapshot s(Timestamp(), {rec(1, 0)}, {{1, c}});
    ASSERT_NE(s.countersOf(1), nullptr);
    // Footprint is anonymous memory plus swap, 3 KiB + 1 KiB; resident size comes from vmRSS
    // instead.
    EXPECT_EQ(s.countersOf(1)->footprint(), 4u * 1024);
    EXPECT_EQ(s.countersOf(1)->residentSize(), 8u * 1024);
    EXPECT_EQ(s.countersOf(2), nullptr);
    // Handing in counters doesn't fill the record's own footprint.
    EXPECT_EQ(s[1]->footprint, 0u);
}
