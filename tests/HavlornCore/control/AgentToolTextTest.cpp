/*
 * Checks the English sentences built for durations, byte counts, disk write alerts, process
 * storms, the process table, misplaced servers and unloaded models. Most tests run a table of
 * inputs against the exact text, chosen to sit on both sides of a rounding step. The alert
 * sentences are built from the same kind of duration and byte wording that the first tests pin
 * down, so a change in rounding there can show up in the later ones. Optional fields decide
 * whether a clause appears at all.
 */
#include "HavlornCore/control/AgentToolText.h"

#include <gtest/gtest.h>

#include <vector>

namespace havlorn::AgentToolText {
namespace {

TEST(AgentToolText, Durations) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are rounded to whole minutes before the unit is chosen: 3569 s is 59.48 and stays
    // "59 min", while 3570 s is 59.5, becomes 60 and reads "1 h". Larger units are then cut, not
    // rounded, so 119 minutes is still "1 h". In the same way 1439.4 minutes gives 23 h and 1439.5
    // gives a full day. Negative times read like very short ones.
    const std::vector<Case> cases = {
        {29, "under a minute"}, {30, "1 min"},      {-600, "under a minute"}, {12 * 60, "12 min"},
        {3569, "59 min"},       {3570, "1 h"},      {119 * 60, "1 h"},        {1439.4 * 60, "23 h"},
        {1439.5 * 60, "1 d"},   {3 * 86400, "3 d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
}

TEST(AgentToolText, BytesCountWholeNonNegativeFigures) {
    struct Case {
        double bytes;
        const char* text;
    };
    // Negative figures count as 0. 1999.9 is cut to 1999 and only then rounded by the formatter to
    // "2 KB". Units are decimal, so 3.2e9 bytes is 3.2 GB.
    const std::vector<Case> cases = {
        {-5, "0 KB"},
        {0, "0 KB"},
        {1999.9, "2 KB"},
        {3.2e9, "3.2 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(byteText(c.bytes), c.text) << c.bytes;
    // Truncated before it is formatted: 999.9 is 999 bytes, not 1 KB.
    EXPECT_EQ(byteText(999.9), byteText(999));
}

TEST(AgentToolText, DiskWriteDetail) {
    const Timestamp now = Timestamp::fromSecondsSince1970(2'000'000'000);
    DiskWriteAlert alert;
    alert.written = 3'200'000'000;
    alert.since = now - 4 * 60;
    EXPECT_EQ(detailText(alert, now), "3.2 GB written in 4 min.");
    // The second sentence depends on this field being set; 120 minutes is worded as a duration, "2
    // h".
    alert.minutesToFull = 120;
    EXPECT_EQ(detailText(alert, now), "3.2 GB written in 4 min. Free space drops to 0 in about 2 h.");
}

TEST(AgentToolText, StormDetailGroupsInTheGivenLocale) {
    struct Case {
        std::int64_t children;
        double perMinute;
        std::optional<ProcessTableFill> table;
        const char* locale;
        const char* text;
    };
    // 830 of 1000 entries gives the 83%. The per-user maximum of 0 means there is no such limit to
    // measure against, so the user count of 10 plays no part.
    const ProcessTableFill fill{.total = 830, .user = 10, .maxProc = 1000, .maxPerUser = 0};
    // The growth clause appears only for a rate above zero, tested before rounding: 0.4 still
    // prints "0 more a minute", while 0 and -3 drop the clause. 1500.5 rounds up to 1501. The
    // locale changes the grouping mark, not the words.
    const std::vector<Case> cases = {
        {1204, 310, fill, "en_US", "1,204 children, 310 more a minute. Process table is 83% full."},
        {1204, 310, fill, "de_DE", "1.204 children, 310 more a minute. Process table is 83% full."},
        {250, 0, std::nullopt, "en_US", "250 children."},
        {250, -3, std::nullopt, "en_US", "250 children."},
        {250, 0.4, std::nullopt, "en_US", "250 children, 0 more a minute."},
        {2000, 1500.5, std::nullopt, "de_DE", "2.000 children, 1.501 more a minute."},
    };
    for (const auto& c : cases) {
        StormAlert storm;
        storm.children = c.children;
        storm.perMinute = c.perMinute;
        EXPECT_EQ(stormDetailText(storm, c.table, c.locale), c.text) << c.text;
    }
}

TEST(AgentToolText, ProcessTableFill) {
    struct Case {
        std::int64_t total, user, maxProc, maxPerUser;
        const char* text;
    };
    // The fuller of the two shares is reported: 500 of 1000 is 50%, but 270 of 300 for the user is
    // 90%, so 90% wins. A maximum of 0 takes its share out of the comparison, which also avoids
    // dividing by zero; with both at 0 the text says 0%.
    const std::vector<Case> cases = {
        {900, 5, 1000, 0, "The process table is 90% full"},
        {0, 0, 0, 0, "The process table is 0% full"},
        {500, 270, 1000, 300, "The process table is 90% full"},
        {4000, 10, 5000, 0, "The process table is 80% full"},
        {10, 100, 0, 200, "The process table is 50% full"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processTableText(c.total, c.user, c.maxProc, c.maxPerUser), c.text) << c.text;
}

TEST(AgentToolText, WrongServerAndUnloadedModel) {
    WrongServerWarning w;
    w.port = 5173;
    w.agent = "Claude Code";
    w.agentWorktree = "app-feature";
    w.serverWorktree = "app";
    EXPECT_EQ(wrongServerText(w), "Claude Code is working in app-feature, but 5173 is served from app.");
    // Until the branch is set, the sentence ends after the worktree, with no dangling "on".
    w.serverBranch = "main";
    EXPECT_EQ(wrongServerText(w),
              "Claude Code is working in app-feature, but 5173 is served from app on main.");

    LoadedModel m;
    m.name = "llama3:8b";
    EXPECT_EQ(unloadedModelText(m), "Unloaded llama3:8b. It loads again on the next request.");
    // The freed amount is named only when the model's size is known.
    m.sizeBytes = 4'700'000'000;
    EXPECT_EQ(unloadedModelText(m), "Unloaded llama3:8b, freed 4.7 GB. It loads again on the next request.");
}

} // namespace
} // namespace havlorn::AgentToolText
