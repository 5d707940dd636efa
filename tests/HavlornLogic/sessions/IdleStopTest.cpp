/*
 * Checks the choice of idle processes to stop and the question asked before stopping them.
 * IdleStop::select splits candidates into a stop list and a skipped list, and the resulting plan
 * sums up freed memory and ports. StopConfirm::decide then maps a typed answer to a decision.
 * Everything works on plain values, so no process is touched.
 */
#include "HavlornLogic/sessions/IdleStop.h"
#include "HavlornLogic/sessions/StopConfirm.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

// The defaults describe a process that qualifies: owned, unprotected and, at 5000 s, older than
// the 2700 s used here. A test spells out what should disqualify it.
IdleCandidate candidate(std::int32_t pid, std::vector<std::uint16_t> ports, double uptime = 5000,
                        std::optional<std::string> protectedReason = std::nullopt, bool owned = true,
                        std::uint64_t footprint = 1000) {
    return IdleCandidate{pid,    std::move(ports), "node", std::nullopt,
                         uptime, footprint,        owned,  std::move(protectedReason)};
}

std::vector<std::int32_t> pids(const std::vector<IdleCandidate>& list) {
    std::vector<std::int32_t> out;
    for (const auto& c : list)
        out.push_back(c.pid);
    return out;
}

TEST(IdleStop, OtherUsersAndYoungProcessesTakeNoPart) {
    // The age limit is inclusive: 2700 is taken and 2699.9 is not. Candidate 4 is protected but
    // foreign, and does not even appear among the skipped.
    const auto plan =
        IdleStop::select({candidate(1, {}, 1e9, std::nullopt, false), candidate(2, {}, 2699.9),
                          candidate(3, {}, 2700), candidate(4, {}, 1e9, "Protected by your rule", false)},
                         IdleStop::defaultMinimumAge);
    EXPECT_EQ(pids(plan.stop), std::vector<std::int32_t>{3});
    EXPECT_TRUE(plan.skipped.empty());
}

TEST(IdleStop, StopOrderIsFirstPortThenPidAndSkippedByPid) {
    const auto plan = IdleStop::select({candidate(500, {8080}), candidate(900, {}), candidate(700, {3000}),
                                        candidate(650, {3000, 1}), candidate(800, {9000, 80}),
                                        candidate(901, {}, 5000, "Protected by default: Local databases"),
                                        candidate(501, {5432}, 5000, "Protected by your rule")},
                                       2700);
    // No port sorts first (900), then the first listed port, then pid: 650 and 700 share 3000. 800
    // comes last because its first port is 9000; its lower port 80 is not considered.
    EXPECT_EQ(pids(plan.stop), (std::vector<std::int32_t>{900, 650, 700, 500, 800}));
    EXPECT_EQ(pids(plan.skipped), (std::vector<std::int32_t>{501, 901}));
}

TEST(IdleStop, FreedBytesAndPortsCountOnlyTheStopped) {
    const auto plan = IdleStop::select({candidate(1, {5173}, 5000, std::nullopt, true, 100),
                                        candidate(2, {3000}, 5000, std::nullopt, true, 20),
                                        candidate(3, {3000}, 5000, std::nullopt, true, 3),
                                        candidate(4, {4000}, 5000, "Protected", true, 1'000'000)},
                                       2700);
    // 100 + 20 + 3; the protected million is left out, as is its port 4000 below. The shared port
    // 3000 is listed once.
    EXPECT_EQ(plan.freedBytes(), 123u);
    EXPECT_EQ(plan.ports(), (std::vector<std::uint16_t>{3000, 5173}));
    // A sum past 64 bits stays at the top instead of wrapping round.
    IdlePlan huge{
        {candidate(1, {}, 1, std::nullopt, true, UINT64_MAX), candidate(2, {}, 1, std::nullopt, true, 2)},
        {}};
    EXPECT_EQ(huge.freedBytes(), UINT64_MAX);
}

// Without a terminal even "yes" is not accepted.
TEST(StopConfirm, Decisions) {
    using D = StopConfirm::Decision;
    EXPECT_EQ(StopConfirm::decide(false, "yes"), D::needsTTY);
    EXPECT_EQ(StopConfirm::decide(false, std::nullopt), D::needsTTY);
    // Case and surrounding white space are ignored, line ends included. Inner blanks are kept, so
    // "y es" is declined below.
    for (const char* yes : {"Y", "yes\n", "  YES  ", "y\r\n"})
        EXPECT_EQ(StopConfirm::decide(true, yes), D::proceed) << yes;
    for (const char* no : {"yep", "n", "", "no", "y es"})
        EXPECT_EQ(StopConfirm::decide(true, no), D::declined) << no;
    // No answer at all counts as a refusal.
    EXPECT_EQ(StopConfirm::decide(true, std::nullopt), D::declined);
}

} // namespace
} // namespace havlorn
