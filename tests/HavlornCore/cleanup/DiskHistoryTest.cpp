// The disk history file: rows written per scan, what reading accepts, growth
// since the previous scan, and rotation.
#include "HavlornCore/cleanup/DiskHistory.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace havlorn {
namespace {

const std::string home = "/home/ann";
// The same instant is written below as 06:13:20Z and as 17:13:20+11:00.
const Timestamp t0 = Timestamp::fromSecondsSince1970(1772000000);

// Unique bytes are half of bytes, so a test notices if the two columns are swapped. The division
// is whole: 1 byte gives 0 unique.
DiskItem item(std::string rule, std::string path, std::uint64_t bytes) {
    DiskItem i;
    i.ruleID = std::move(rule);
    i.path = std::move(path);
    i.bytes = bytes;
    i.uniqueBytes = bytes / 2;
    i.fileCount = 3;
    i.category = DiskCategory::buildOutput;
    i.safety = DiskSafety::review;
    return i;
}

// The free space of 777 is a value no item uses, which makes it easy to recognise in the summary
// row.
DiskScanResult scan(std::string id, Timestamp at, std::vector<DiskItem> items, bool complete = true) {
    DiskScanResult r;
    r.scanID = std::move(id);
    r.finishedAt = at;
    r.home = home;
    r.complete = complete;
    r.items = std::move(items);
    r.freeBytes = 777;
    return r;
}

class DiskHistoryTest : public ::testing::Test {
  protected:
    // The C library reads TZ again on tzset, so the call has to follow the change.
    void SetUp() override {
        // A fixed zone with an offset, so appended times carry one.
        ::setenv("TZ", "Australia/Sydney", 1);
        ::tzset();
    }
    // Removes the zone again so that later tests in the same process do not run on Sydney time.
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
    // The directory must be declared before the history, whose initializer uses it.
    test::TempDir dir;
    DiskHistory history{dir / "support"};
};

TEST_F(DiskHistoryTest, appendWritesItemRowsThenASummaryAndReadsThemBack) {
    // Without a file, reading gives no rows, export gives just the header, and rotation must not
    // create the file.
    EXPECT_TRUE(history.rows().empty());
    EXPECT_EQ(history.exportData(), std::string(DiskHistory::header) + "\n");
    history.rotate(t0);
    EXPECT_FALSE(std::filesystem::exists(history.url()));

    history.append(scan("s0", t0, {item("x", "/home/ann/.x", 1)}, false)); // partial: nothing
    EXPECT_FALSE(std::filesystem::exists(history.url()));
    // The three paths are the home folder itself, one below it, and one that merely begins with
    // the same letters. The first two are shortened to "~" and "~/Library/Caches/x"; "/home/ann2"
    // is another folder and stays whole.
    history.append(scan("s1", t0,
                        {item("a,b", home, 100), item("c", home + "/Library/Caches/x", 200),
                         item("d", "/home/ann2/\"y\"", 300)}));
    // Fields with a comma or quote are quoted, and inner quotes are doubled. The summary row
    // reuses the columns: free space 777 under bytes, 50 + 100 + 150 = 300 unique bytes, and the
    // number of items, 3.
    EXPECT_EQ(history.exportData(),
              std::string(DiskHistory::header) +
                  "\n"
                  "s1,2026-02-25T17:13:20+11:00,\"a,b\",buildOutput,review,~,100,50,3\n"
                  "s1,2026-02-25T17:13:20+11:00,c,buildOutput,review,~/Library/Caches/x,200,100,3\n"
                  "s1,2026-02-25T17:13:20+11:00,d,buildOutput,review,\"/home/ann2/\"\"y\"\"\",300,150,3\n"
                  "s1,2026-02-25T17:13:20+11:00,_total,,,,777,300,3\n");
    // The lock file next to the history is readable and writable by its owner alone.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "support" / "disk-history.csv.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto rows = history.rows();
    // Three items and the summary; the summary is an ordinary row to this reader.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].ruleID, "a,b");
    EXPECT_EQ(rows[0].time, t0);
    EXPECT_EQ(rows[2].path, "/home/ann2/\"y\"");
    ASSERT_EQ(history.scans().size(), 1u);
    EXPECT_EQ(history.scans()[0].items, 3);

    // A complete scan that found nothing still writes its summary row, so it counts as a scan with
    // zero bytes.
    history.append(scan("s2", t0 + 60, {}));
    EXPECT_EQ(history.scans().size(), 2u);
    EXPECT_EQ(history.scans()[1].uniqueBytes, 0u);

    // After clearing, export is empty and has no header, unlike before the first append. The next
    // append has to write the header again.
    history.clear();
    EXPECT_EQ(history.exportData(), "");
    history.append(scan("s3", t0, {}));
    EXPECT_TRUE(history.exportData().starts_with(std::string(DiskHistory::header) + "\n"));
}

// Each line but the accepted ones breaks one rule: a fractional second, a space for the T, eight
// or ten fields instead of nine, a negative or empty size, or letters after a number. One bad line
// must not stop the reading of those after it.
TEST_F(DiskHistoryTest, readingSkipsRowsThatDoNotParse) {
    std::filesystem::create_directories(history.url().parent_path());
    // The first line would parse as a row, yet it is skipped because of its position. The second
    // shows what is tolerated: unknown category and safety words, a CRLF ending and a negative
    // last number.
    std::ofstream(history.url()) << "s,2026-02-25T06:13:20Z,first line is always the header,,,,1,1,1\n"
                                 << "s,2026-02-25T06:13:20Z,ok,weird,odd,~/p,1,2,-3\r\n"
                                 << "s,2026-02-25T17:13:20+11:00,offset,,,,1,2,3\n"
                                 << "s,2026-02-25T06:13:20.5Z,fraction,,,,1,2,3\n"
                                 << "s,2026-02-25 06:13:20Z,space,,,,1,2,3\n"
                                 << "s,2026-02-25T06:13:20Z,eight,,,1,2,3\n"
                                 << "s,2026-02-25T06:13:20Z,ten,,,,,1,2,3\n"
                                 << "s,2026-02-25T06:13:20Z,negative,,,,-1,2,3\n"
                                 << "s,2026-02-25T06:13:20Z,empty,,,,,2,3\n"
                                 << "s,2026-02-25T06:13:20Z,letters,,,,1,2,3x\n";
    const auto rows = history.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (DiskHistory::Row{"s", t0, "ok", "weird", "odd", "~/p", 1, 2, -3}));
    // A time with an offset is read as the same instant as its UTC form: 17:13:20 less eleven
    // hours is 06:13:20.
    EXPECT_EQ(rows[1].time, t0);
}

TEST_F(DiskHistoryTest, growthComparesWithTheLatestEarlierScan) {
    // The much larger figure here would change every result if growth looked further back than the
    // scan just before.
    history.append(scan("old", t0 - 7200, {item("r", home + "/a", 999)}));
    // Two items share rule and path, so their sizes are added: 60 + 40 = 100 for "~/a".
    history.append(scan("prev", t0 - 60,
                        {item("r", home + "/a", 60), item("r", home + "/a", 40), item("r", home + "/b", 150),
                         item("r", home + "/c", 10)}));
    const auto now = scan(
        "now", t0, {item("r", home + "/a", 150), item("r", home + "/b", 100), item("r", home + "/new", 5)});
    // The current scan is already in the file when growth is asked for, so its own rows must not
    // be taken as the earlier scan.
    history.append(now);
    const auto g = history.growth(now);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->since, t0 - 60);
    // Totals of bytes, not unique bytes: 150 + 100 + 5 now against 60 + 40 + 150 + 10 before, a
    // change of -5.
    EXPECT_EQ(g->delta, 255 - 260);
    // Keys join the rule and the shortened path. "~/a" grew from 100 to 150. "~/b" shrank, "~/c"
    // is gone and "~/new" has no earlier size to compare with, so none of them is listed.
    EXPECT_EQ(g->grown, (std::map<std::string, std::int64_t>{{"r|~/a", 50}}));
    // The home folder is passed along because the item holds the full path while the keys hold the
    // "~" form.
    EXPECT_EQ(g->grew(now.items[0], home), 50);
    EXPECT_EQ(g->grew(now.items[1], home), std::nullopt);

    // With no earlier scan there is no growth at all, which is different from a growth of zero.
    DiskHistory alone(dir / "other");
    const auto first = scan("first", t0, {item("r", home + "/a", 1)});
    alone.append(first);
    EXPECT_EQ(alone.growth(first), std::nullopt);
}

TEST_F(DiskHistoryTest, rotationDropsOldRowsKeepsTheNewestAndWritesUtc) {
    // Exactly the maximum age already counts as too old; a row has to be younger to stay.
    history.append(scan("ancient", t0 - DiskHistory::maxAge, {item("r", home + "/a", 1)}));
    history.append(scan("recent", t0 - 10, {item("r", home + "/a", 2)}));
    history.append(scan("future", t0 + 10, {}));
    history.rotate(t0);
    const auto rows = history.rows();
    // Two rows of "recent", item and summary, and the single summary of "future". A time ahead of
    // the clock is no reason to drop a row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].scanID, "recent");
    // Dropping rows rewrites the file, and the kept times change from +11:00 to UTC: t0 less ten
    // seconds is 06:13:10Z.
    EXPECT_EQ(history.exportData().find("+11:00"), std::string::npos);
    EXPECT_NE(history.exportData().find("2026-02-25T06:13:10Z"), std::string::npos);

    // Nothing dropped: the file stays byte for byte, unreadable lines included.
    std::ofstream(history.url(), std::ios::app) << "garbage\n";
    const auto before = history.exportData();
    history.rotate(t0);
    EXPECT_EQ(history.exportData(), before);

    // Two age limits later every row has expired, and the header remains.
    history.rotate(t0 + 2 * DiskHistory::maxAge);
    EXPECT_EQ(history.exportData(), std::string(DiskHistory::header) + "\n");
}

// The rows all carry the time of the rotation, so age removes none of them and the row limit acts
// alone.
TEST_F(DiskHistoryTest, rotationTrimsToTheRowLimit) {
    std::string text = std::string(DiskHistory::header) + "\n";
    // The "<=" writes one row more than the limit allows.
    for (int i = 0; i <= DiskHistory::maxRows; ++i)
        text += "s" + std::to_string(i) + ",2026-02-25T06:13:20Z,r,,,,1,1,1\n";
    std::filesystem::create_directories(history.url().parent_path());
    std::ofstream(history.url()) << text;
    history.rotate(t0);
    const auto rows = history.rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(DiskHistory::maxRows));
    // The row dropped is "s0", the first in the file, so trimming takes from the front and keeps
    // the latest appended rows.
    EXPECT_EQ(rows.front().scanID, "s1");
}

} // namespace
} // namespace havlorn
