// Processes appending to the cleanup log while another clears it: every line
// is whole, and every line written after the last clear is there.
#include "HavlornCore/cleanup/CleanupLog.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/ForkedWorkers.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace havlorn {
namespace {

TEST(CleanupLogLiveTest, appendsRacingAClearAreNeverTornOrLost) {
    test::TempDir dir;
    const CleanupLog log(dir.path());
    constexpr int writers = 4, perWriter = 200;
    const auto kids = test::forkWorkers(writers, [&](int w) {
        for (int i = 0; i < perWriter; ++i) {
            CleanupLogEntry e;
            e.time = Timestamp::now();
            e.planID = std::to_string(w);
            e.ruleID = std::to_string(i);
            e.path = "~/" + std::string(500, 'p');
            e.action = "trash";
            log.append(e);
        }
    });
    for (int i = 0; i < 20; ++i)
        log.clear();
    ASSERT_EQ(test::failedWorkers(kids), 0);
    const auto bytes = readWholeFile(log.url()).value();
    const auto lines = splitLines(bytes);
    EXPECT_EQ(log.entries().size(), lines.size()); // nothing torn
    // Each writer's lines after the last clear form an unbroken run up to its last line.
    std::map<std::string, std::set<std::string>> seen;
    for (const auto& e : log.entries())
        seen[e.planID].insert(e.ruleID);
    for (const auto& [writer, indexes] : seen) {
        int lowest = perWriter;
        for (const auto& i : indexes)
            lowest = std::min(lowest, std::stoi(i));
        EXPECT_EQ(indexes.size(), static_cast<std::size_t>(perWriter - lowest)) << writer;
    }

    // After the writers, a clear and appends leave exactly those appends.
    log.clear();
    CleanupLogEntry e;
    e.planID = "after";
    log.append(e);
    EXPECT_EQ(log.entries().size(), 1u);
}

} // namespace
} // namespace havlorn
