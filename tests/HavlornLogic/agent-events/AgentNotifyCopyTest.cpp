/*
 * Pins the exact wording of the notification texts: durations, titles, bodies and memory sizes.
 * The body tables pass raw seconds and byte counts, so they also depend on how durations and sizes
 * are spelled; a change in rounding can fail a body case as well as a duration case. The cases
 * share no state beyond the constant kNone, which stands for an absent project name or detail.
 */
#include "HavlornLogic/agent-events/AgentNotifyCopy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace havlorn {
namespace {

using namespace AgentNotifyCopy;
const std::optional<std::string> kNone;

TEST(AgentNotifyCopy, DurationGoldens) {
    // Seconds round to the nearest minute before hours are split off: 3570 s is 59.5 min, which
    // becomes 60 and so "1 h", not "60 min". Likewise 5430 s is 90.5 min, rounded to 91 and
    // written "1 h 31 min". Below 30 s, negative or NaN, the text is "under a minute".
    const std::pair<double, const char*> cases[] = {
        {-5, "under a minute"},  {0, "under a minute"},
        {29, "under a minute"},  {29.99, "under a minute"},
        {30, "1 min"},           {89, "1 min"},
        {90, "2 min"},           {3569, "59 min"},
        {3570, "1 h"},           {5430, "1 h 31 min"},
        {7200, "2 h"},           {90000, "25 h"},
        {-30, "under a minute"}, {std::nan(""), "under a minute"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(duration(seconds), expected) << seconds;
    // Out of range only must not crash or overflow.
    EXPECT_FALSE(duration(std::numeric_limits<double>::infinity()).empty());
    EXPECT_EQ(duration(-std::numeric_limits<double>::infinity()), "under a minute");
}

TEST(AgentNotifyCopy, Titles) {
    EXPECT_EQ(approvalTitle("Codex"), "Codex needs your approval");
    EXPECT_EQ(finishedTitle("Claude Code"), "Claude Code finished");
    EXPECT_EQ(waitingTitle("Codex"), "Codex is waiting for you");
    EXPECT_EQ(guessTitle("Cursor"), "Cursor looks done (a guess)");
    EXPECT_EQ(finishedTitle(""), " finished");
}

TEST(AgentNotifyCopy, BodyGoldens) {
    const std::optional<std::string> api = "api";
    const std::optional<std::string> empty = "";
    // An absent project drops the prefix, while an empty one still leaves the separator. A period
    // is added only when the detail does not already end in one, so "main?" becomes "main?." but
    // "Run the tests." stays. An empty detail falls back to "a prompt" in the approval body, yet
    // gives a bare "." in the waiting body.
    const std::pair<std::string, std::string> cases[] = {
        {approvalBody(api, "Allow edits to main?", 90), "api \u00B7 Allow edits to main?. Waiting 2 min."},
        {approvalBody(kNone, "Run the tests.", 10), "Run the tests. Waiting under a minute."},
        {approvalBody(kNone, kNone, 60), "Waiting on a prompt. Waiting 1 min."},
        {approvalBody(kNone, "", 60), "Waiting on a prompt. Waiting 1 min."},
        {turnBody(kNone, std::nullopt), "Your turn."},
        {turnBody(api, std::nullopt), "api \u00B7 Your turn."},
        {turnBody(kNone, 3900), "Your turn. Session open 1 h 5 min."},
        {turnBody(empty, std::nullopt), " \u00B7 Your turn."},
        {waitingBody(kNone, kNone), "Waiting for your input."},
        {waitingBody(kNone, ""), "."},
        {waitingBody(api, "Pick a branch"), "api \u00B7 Pick a branch."},
        {waitingBody(kNone, "Done."), "Done."},
        {guessBody(api, 125), "api \u00B7 Quiet for 2 min, so it may be finished or waiting on you. Install "
                              "hooks for an exact alert."},
        {endedBody(kNone, 720, 0, 5'000'000), "12 min, nothing left behind."},
        {endedBody(kNone, 720, -1, 0), "12 min, nothing left behind."},
        {endedBody(kNone, 60, 1, 0), "1 min, 1 process left behind."},
        {endedBody(api, 3720, 3, 1'234'567'890), "api \u00B7 1 h 2 min, 3 processes left behind (1.15 GB)."},
        {endedBody(kNone, 10, 2, 52'000'000), "under a minute, 2 processes left behind (49.6 MB)."},
    };
    for (const auto& [got, expected] : cases)
        EXPECT_EQ(got, expected);
    EXPECT_EQ(bytes(9'568'256), "9.1 MB") << "memory in units of 1,024, as the ghost rows write it";
    EXPECT_EQ(cleanUpRule, "Session finished");
}

} // namespace
} // namespace havlorn
