// reap.log: one line per note whatever the text holds, and a file that stays
// bounded, cut at a line start.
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
    log.note("nothing to reap\nforged 2027-01-01T00:00:00Z line", at);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], at.iso8601() + " nothing to reap forged 2027-01-01T00:00:00Z line");

    const std::string filler(200, 'x');
    while (std::filesystem::file_size(log.path()) <= ReapLog::maxBytes)
        log.note(filler, at);
    log.note("the newest", at);
    EXPECT_LE(std::filesystem::file_size(log.path()), ReapLog::maxBytes);
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), at.iso8601() + " the newest");
    EXPECT_EQ(lines.front(), at.iso8601() + " " + filler) << "cut inside a line";
}

} // namespace
