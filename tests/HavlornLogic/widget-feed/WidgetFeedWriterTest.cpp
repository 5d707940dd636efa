/*
 * Drives WidgetFeedWriter through series of calls with made-up times and checks what reaches the
 * disk. The writer looks up its folder once, then remembers the last snapshot written, the time of
 * the last reload and whether a reload is still owed. Each call may write the snapshot, the reload
 * stamp, both or neither. The tests read both files back and compare them with that state, also
 * after a failed lookup or write.
 */
#include "HavlornLogic/widget-feed/WidgetFeedWriter.h"

#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/shared-files/FileStamp.h"
#include "HavlornLogic/support/TempDir.h"
#include "HavlornLogic/widget-feed/WidgetFeed.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace havlorn {
namespace {

const Timestamp kNow = *Timestamp::parseRfc3339("2025-06-01T12:00:00Z");

// ghosts is the figure the tests vary to make a change that shows; with equal ghosts two results
// differ in time alone.
WidgetSnapshot at(Timestamp t, std::int64_t ghosts = 1) {
    WidgetSnapshot s = WidgetSnapshot::example();
    s.takenAt = t;
    s.ghosts = ghosts;
    return s;
}

// Gives the stamp without its line break, ready to compare with iso8601(), or nothing when there
// is no stamp.
std::optional<std::string> reloadStamp(const std::filesystem::path& folder) {
    std::ifstream in(folder / WidgetFeed::reloadFileName);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(WidgetFeedWriter, WritesOnChangeAndHeartbeatAndReloadsAtMostEveryMinute) {
    test::TempDir dir;
    const auto folder = dir / "group";
    int lookups = 0;
    // Counts its calls, so the end of the test can show that six writes needed one lookup.
    WidgetFeedWriter writer([&] {
        ++lookups;
        std::filesystem::create_directories(folder);
        return folder;
    });

    // First call: written and reloaded at once.
    writer.write(at(kNow), kNow);
    EXPECT_EQ(WidgetFeed::read(folder), at(kNow));
    EXPECT_EQ(reloadStamp(folder), kNow.iso8601());
    EXPECT_FALSE(writer.pendingReload());

    // Same figures 2 s later: the file keeps the old time.
    writer.write(at(kNow + 2), kNow + 2);
    EXPECT_EQ(WidgetFeed::read(folder)->takenAt, kNow);

    // Figures change 20 s after the reload: rewritten now, reloaded at 60 s.
    writer.write(at(kNow + 20, 2), kNow + 20);
    EXPECT_EQ(WidgetFeed::read(folder)->ghosts, 2);
    EXPECT_TRUE(writer.pendingReload());
    EXPECT_EQ(reloadStamp(folder), kNow.iso8601());
    writer.write(at(kNow + 59, 2), kNow + 59);
    EXPECT_EQ(reloadStamp(folder), kNow.iso8601());
    // The figures equal those written at 20 s, so the file keeps that time; just the owed reload
    // goes out, 60 s after the first.
    writer.write(at(kNow + 60, 2), kNow + 60);
    EXPECT_EQ(reloadStamp(folder), (kNow + 60).iso8601()) << "a pending reload goes out without a write";
    EXPECT_EQ(WidgetFeed::read(folder)->takenAt, kNow + 20);

    // Only the time moves, 600 s on: rewritten, no reload.
    writer.write(at(kNow + 620, 2), kNow + 620);
    EXPECT_EQ(WidgetFeed::read(folder)->takenAt, kNow + 620);
    EXPECT_FALSE(writer.pendingReload());
    EXPECT_EQ(reloadStamp(folder), (kNow + 60).iso8601());
    EXPECT_EQ(lookups, 1);
}

TEST(WidgetFeedWriter, AFigureChangeTheTilesDoNotShowWritesNothing) {
    // Changes are judged by the text shown, not by raw bytes: a size that moves too little to
    // alter its rounded text causes no write, while a new ghost count does.
    const struct {
        const char* change;
        std::function<void(WidgetSnapshot&)> apply;
        bool written;
    } cases[] = {
        {"memory moves by a page", [](WidgetSnapshot& s) { s.memoryUsed += 4096; }, false},
        {"memory moves by 2 GB", [](WidgetSnapshot& s) { s.memoryUsed += 2'000'000'000; }, true},
        {"ghost bytes move by one", [](WidgetSnapshot& s) { s.ghostBytes += 1; }, false},
        {"ghost bytes double", [](WidgetSnapshot& s) { s.ghostBytes *= 2; }, true},
        {"freed bytes move by a kilobyte", [](WidgetSnapshot& s) { s.freedThisWeek += 1000; }, false},
        {"one more ghost", [](WidgetSnapshot& s) { ++s.ghosts; }, true},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto folder = dir / "group";
        WidgetFeedWriter writer([&] {
            std::filesystem::create_directories(folder);
            return folder;
        });
        writer.write(at(kNow), kNow);
        auto changed = at(kNow + 10);
        c.apply(changed);
        writer.write(changed, kNow + 10);
        // takenAt tells whether the file was rewritten, as the second snapshot carries the later
        // time.
        EXPECT_EQ(WidgetFeed::read(folder)->takenAt, c.written ? kNow + 10 : kNow) << c.change;
        // A written change leaves its reload pending here, since the first reload was just 10 s
        // ago.
        EXPECT_EQ(writer.pendingReload(), c.written) << c.change;
    }
}

TEST(WidgetFeedWriter, AFailedWriteKeepsTheOldBaseAndAnUnwrittenStampStaysPending) {
    test::TempDir dir;
    const auto folder = dir / "group";
    std::filesystem::create_directories(folder);
    WidgetFeedWriter writer([&] { return folder; });
    writer.write(at(kNow), kNow);
    ASSERT_TRUE(writer.last());

    // The snapshot's name taken by a folder: the write throws.
    std::filesystem::remove(folder / WidgetFeed::fileName);
    std::filesystem::create_directory(folder / WidgetFeed::fileName);
    // The failure does not leave write(). 100 s have passed, so a reload would have been due had
    // the snapshot been written.
    writer.write(at(kNow + 100, 5), kNow + 100);
    // The base stays at what was really written, so the next call still sees five ghosts as a
    // change and tries again.
    EXPECT_EQ(writer.last(), at(kNow));
    EXPECT_EQ(writer.lastReload(), kNow) << "no reload after a failed write";
    std::filesystem::remove(folder / WidgetFeed::fileName);

    // The stamp's name taken by a folder: the write works, the reload stays pending.
    std::filesystem::remove(folder / WidgetFeed::reloadFileName);
    std::filesystem::create_directory(folder / WidgetFeed::reloadFileName);
    writer.write(at(kNow + 110, 5), kNow + 110);
    EXPECT_EQ(writer.last(), at(kNow + 110, 5));
    EXPECT_TRUE(writer.pendingReload());
    // The reload time moves on only with a written stamp; otherwise the retry 2 s later would have
    // to wait out a new minute.
    EXPECT_EQ(writer.lastReload(), kNow);
    std::filesystem::remove(folder / WidgetFeed::reloadFileName);
    writer.write(at(kNow + 112, 5), kNow + 112);
    EXPECT_FALSE(writer.pendingReload());
    EXPECT_EQ(reloadStamp(folder), (kNow + 112).iso8601());
}

TEST(WidgetFeedWriter, NoFolderMeansNoFeedForTheRun) {
    test::TempDir dir;
    int lookups = 0;
    // The return type must be spelled out: the body only throws, so it would be deduced as void.
    WidgetFeedWriter writer([&]() -> std::filesystem::path {
        ++lookups;
        throw HavlornError(ErrorCode::System, "no group folder");
    });
    writer.write(at(kNow), kNow);
    // Both the changed figure and the 700 s would call for a write, yet the failed lookup is not
    // tried again.
    writer.write(at(kNow + 700, 3), kNow + 700);
    EXPECT_EQ(lookups, 1);
    EXPECT_FALSE(writer.last());
    EXPECT_FALSE(writer.lastReload());
}

} // namespace
} // namespace havlorn
