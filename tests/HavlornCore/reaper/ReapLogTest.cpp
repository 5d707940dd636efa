// reap.log: one line per note whatever the text holds, a file that stays
// bounded, cut at a line start, and a lost note that says why.
#include "HavlornCore/reaper/ReapLog.h"

#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace havlorn;

namespace {

TEST(ReapLog, OneLinePerNoteAndBoundedGrowth) {
    test::TempDir dir;
    const ReapLog log(dir / "Havlorn");
    const auto at = Timestamp::fromSecondsSince1970(1'800'000'000);
    // A raw line break would let the text pass for a second, dated note, and a raw escape could
    // drive the terminal that shows the log. Both come out as visible text, \n and \e.
    EXPECT_EQ(log.note("nothing to reap\nforged 2027-01-01T00:00:00Z line \x1B[2J", at), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], at.iso8601() + " nothing to reap\\nforged 2027-01-01T00:00:00Z line \\e[2J");

    const std::string filler(200, 'x');
    // Stops once the file has grown past the limit, so that the next note is the one that has to
    // cut it.
    while (std::filesystem::file_size(log.path()) <= ReapLog::maxBytes)
        log.note(filler, at);
    log.note("the newest", at);
    EXPECT_LE(std::filesystem::file_size(log.path()), ReapLog::maxBytes);
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), at.iso8601() + " the newest");
    // The very first note has been cut away by now. Whole filler text at the front shows that the
    // cut fell on a line start.
    EXPECT_EQ(lines.front(), at.iso8601() + " " + filler) << "cut inside a line";
}

TEST(ReapLog, TheLineOfASessionEndCountsOtherSessionsGhostsInWords) {
    ReapOutcome outcome;
    outcome.result.trigger = ReapTrigger::sessionEnd({4242, 100});
    outcome.otherSessions = 1;
    EXPECT_EQ(ReapLog::summary(outcome),
              "nothing to reap: no ghost was left by that session (1 ghost of another session)");
    outcome.otherSessions = 2;
    EXPECT_EQ(ReapLog::summary(outcome),
              "nothing to reap: no ghost was left by that session (2 ghosts of other sessions)");
}

TEST(ReapLog, ANoteThatCannotBeWrittenSaysWhy) {
    test::TempDir dir;
    // A regular file in the folder's place makes the write fail even for root, which missing
    // permissions would not.
    atomicWrite(dir / "Havlorn", "a file where the folder should be");
    const auto lost = ReapLog(dir / "Havlorn").note("nothing to reap");
    ASSERT_TRUE(lost.has_value());
    EXPECT_NE(lost->find("Havlorn"), std::string::npos) << *lost;
}

} // namespace
