/*
 * Checks the file that carries a snapshot to its reader: the timing rules for writing, reloading
 * and staleness, then the writing and reading itself. The timing functions get the current time as
 * an argument, so their limits are tested to the second without waiting. File tests work in a
 * TempDir and look at the bytes, permissions and folder entries left on disk.
 */
#include "HavlornLogic/widget-feed/WidgetFeed.h"

#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace havlorn {
namespace {

const Timestamp kNow = *Timestamp::parseRfc3339("2025-06-01T12:00:00Z");

// Two results differ in takenAt alone, so without further edits they count as the same content.
WidgetSnapshot snapshotAt(Timestamp takenAt) {
    WidgetSnapshot s = WidgetSnapshot::example();
    s.takenAt = takenAt;
    return s;
}

TEST(WidgetFeed, ShouldWriteOnChangeOrHeartbeat) {
    const auto previous = snapshotAt(kNow);
    EXPECT_TRUE(WidgetFeed::shouldWrite(snapshotAt(kNow + 1), std::nullopt, kNow + 1));
    // Unchanged figures are written again once the previous snapshot is 600 s old: 599 is too
    // early, 600 is due. A changed figure does not wait.
    EXPECT_FALSE(WidgetFeed::shouldWrite(snapshotAt(kNow + 599), previous, kNow + 599));
    EXPECT_TRUE(WidgetFeed::shouldWrite(snapshotAt(kNow + 600), previous, kNow + 600));
    auto changed = snapshotAt(kNow + 1);
    changed.working = 1;
    EXPECT_TRUE(WidgetFeed::shouldWrite(changed, previous, kNow + 1));
}

// A reload needs both a change and a last reload at least 60 s back; with no earlier reload, the
// change is enough.
TEST(WidgetFeed, ShouldReloadAtMostEverySixtySeconds) {
    EXPECT_FALSE(WidgetFeed::shouldReload(false, std::nullopt, kNow));
    EXPECT_FALSE(WidgetFeed::shouldReload(false, kNow - 3600, kNow));
    EXPECT_TRUE(WidgetFeed::shouldReload(true, std::nullopt, kNow));
    EXPECT_FALSE(WidgetFeed::shouldReload(true, kNow - 59, kNow));
    EXPECT_TRUE(WidgetFeed::shouldReload(true, kNow - 60, kNow));
}

TEST(WidgetFeed, StaleJustAfterHalfAnHour) {
    const auto s = snapshotAt(kNow);
    // The limit itself still counts as fresh; staleness starts past 1800 s.
    EXPECT_FALSE(WidgetFeed::isStale(s, kNow + 1800));
    EXPECT_TRUE(WidgetFeed::isStale(s, kNow + 1800.000001));
}

TEST(WidgetFeed, WriteCreatesTheFolderAndReadsBack) {
    test::TempDir temp;
    // Two levels are missing, so write has to create the parent as well.
    const auto folder = temp / "a" / "group";
    auto s = snapshotAt(Timestamp::now());
    s.plan->resets = s.takenAt + 3600.5;
    WidgetFeed::write(s, folder);

    const auto file = folder / "widget-snapshot.json";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // File and folder are open to their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto bytes = readWholeFile(file);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, WidgetFeed::encode(s));
    EXPECT_EQ(bytes->find('\n'), std::string::npos);

    const auto back = WidgetFeed::read(folder);
    ASSERT_TRUE(back);
    // sameContent leaves takenAt out, so the time is compared separately below, within a
    // millisecond because it passes through a JSON number.
    EXPECT_TRUE(back->sameContent(s));
    EXPECT_LT(std::abs(back->takenAt - s.takenAt), 0.001);
}

TEST(WidgetFeed, ReadGivesNothingForMissingOrBrokenFiles) {
    test::TempDir temp;
    EXPECT_EQ(WidgetFeed::read(temp.path()), std::nullopt);
    EXPECT_EQ(WidgetFeed::read(temp / "missing"), std::nullopt);
    const std::string whole = WidgetFeed::encode(snapshotAt(kNow));
    // Valid JSON without the needed keys, a text cut in half and an empty file all read as no
    // snapshot and don't throw.
    for (const std::string& content : {std::string("{}"), whole.substr(0, whole.size() / 2), std::string()}) {
        atomicWrite(temp / "widget-snapshot.json", content);
        EXPECT_EQ(WidgetFeed::read(temp.path()), std::nullopt) << content;
    }
    // The uncut text decodes, so the failure of its half above comes from the cut.
    EXPECT_EQ(WidgetFeed::decode(whole), snapshotAt(kNow));
}

TEST(WidgetFeed, NonFiniteFigureLeavesThePreviousFileWhole) {
    test::TempDir temp;
    const auto good = snapshotAt(kNow);
    WidgetFeed::write(good, temp.path());
    const auto before = readWholeFile(temp / "widget-snapshot.json");

    auto bad = good;
    // JSON has no form for NaN, so encoding throws, and this must happen before the old file is
    // touched: a reader keeps getting the last good snapshot.
    bad.plan->used = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(WidgetFeed::write(bad, temp.path()), HavlornError);
    EXPECT_EQ(readWholeFile(temp / "widget-snapshot.json"), before);
    EXPECT_EQ(WidgetFeed::read(temp.path()), good);
    // No temporary file is left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(temp.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(WidgetFeed, WriteFailsWhenTheFolderCannotBeMade) {
    test::TempDir temp;
    // A plain file stands where a parent folder is needed, so the folder can't be created.
    atomicWrite(temp / "plain-file", "x");
    EXPECT_THROW(WidgetFeed::write(snapshotAt(kNow), temp / "plain-file" / "group"), HavlornError);
}

TEST(WidgetFeed, ReloadRequestReplacesTheStamp) {
    test::TempDir temp;
    WidgetFeed::requestReload(temp.path(), kNow);
    EXPECT_EQ(readWholeFile(temp / "widget-reload"), "2025-06-01T12:00:00Z\n");
    // Taken before the second request, so the permissions checked at the end are those of the
    // first stamp.
    const auto first = std::filesystem::status(temp / "widget-reload");
    WidgetFeed::requestReload(temp.path(), kNow + 60);
    // One line is left, not two: the new time replaces the old one and is not appended.
    EXPECT_EQ(readWholeFile(temp / "widget-reload"), "2025-06-01T12:01:00Z\n");
    EXPECT_EQ(first.permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

} // namespace
} // namespace havlorn
