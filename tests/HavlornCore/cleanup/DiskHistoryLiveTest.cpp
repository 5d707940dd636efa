// Processes appending scans to the disk history while another rotates it:
// rotation reads under the lock, so no appended row is lost or torn.
#include "HavlornCore/cleanup/DiskHistory.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/ForkedWorkers.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace havlorn {
namespace {

// Worker processes append while the parent rotates the same file over and over. A rotation that
// replaced the file with rows read before someone else's append would lose them, and the counts at
// the end would show it.
TEST(DiskHistoryLiveTest, appendsRacingRotationsLoseNothing) {
    test::TempDir dir;
    const DiskHistory history(dir.path());
    const Timestamp now = Timestamp::now();
    {
        // These rows are far past the age limit, so rotation has something to drop and must
        // rewrite the file. The block closes the stream, and so flushes it, before the fork.
        std::ofstream seed(history.url());
        seed << DiskHistory::header << "\n";
        for (int i = 0; i < 200; ++i)
            seed << "ancient,2001-01-01T00:00:00Z,r,,,,1,1,1\n";
    }
    // Four workers with 40 scans each make 160 scans. Each scan writes five item rows and a
    // summary, giving 960 rows.
    constexpr int writers = 4, scansEach = 40, itemsPerScan = 5;
    const auto kids = test::forkWorkers(writers, [&](int w) {
        for (int s = 0; s < scansEach; ++s) {
            DiskScanResult r;
            // Worker and round together make the ID unique, so scans from different processes are
            // not taken for one.
            r.scanID = std::to_string(w) + "-" + std::to_string(s);
            r.finishedAt = now;
            r.home = "/home/u";
            r.complete = true;
            for (int i = 0; i < itemsPerScan; ++i) {
                DiskItem item;
                item.ruleID = "rule" + std::to_string(i);
                item.path = "/home/u/" + std::string(200, 'p');
                r.items.push_back(item);
            }
            history.append(r);
        }
    });
    for (int i = 0; i < 30; ++i)
        history.rotate(now);
    ASSERT_EQ(test::failedWorkers(kids), 0);
    history.rotate(now);
    const auto text = readWholeFile(history.url()).value();
    EXPECT_TRUE(text.starts_with(std::string(DiskHistory::header) + "\n"));
    // Header plus 960 rows is 961 lines, with the 200 seeded ones gone.
    EXPECT_EQ(splitLines(text).size(),
              1u + writers * scansEach * (itemsPerScan + 1)); // no torn or extra line
    // The line count above includes unreadable lines, while this one counts parsed rows; both
    // agreeing means no line was damaged.
    EXPECT_EQ(history.rows().size(), static_cast<std::size_t>(writers * scansEach * (itemsPerScan + 1)));
    EXPECT_EQ(history.scans().size(), static_cast<std::size_t>(writers * scansEach));
}

} // namespace
} // namespace havlorn
