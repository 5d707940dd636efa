// Real processes appending to one kill log at once.
#include "HavlornCore/control/KillLog.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/ForkedWorkers.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace havlorn {
namespace {

// Entries differ only in their command, which is what identifies each record when they are counted
// later.
KillLogEntry entry(std::string command) {
    KillLogEntry e;
    e.pid = 4211;
    e.command = std::move(command);
    e.signal = "SIGTERM";
    e.result = "stopped";
    e.trigger = KillLogEntry::Trigger::cli;
    return e;
}

// Several programs append at once: every record arrives, no line is torn.
TEST(KillLogLiveTest, concurrentProcessesLoseNothingAndInterleaveNoLines) {
    test::TempDir dir;
    KillLog log(dir.path());
    constexpr int writers = 6, perWriter = 150;
    // Each worker makes 50 appends of three entries, so all six add 900 lines. The count per
    // writer has to be a multiple of three, or the last batch would run past it. The long padding
    // makes every line big enough for a torn write to show.
    const auto kids = test::forkWorkers(writers, [&](int w) {
        for (int i = 0; i < perWriter; i += 3) {
            std::vector<KillLogEntry> batch;
            for (int j = i; j < i + 3; ++j)
                batch.push_back(entry(std::to_string(w) + ":" + std::to_string(j) + std::string(300, 'x')));
            log.append(batch);
        }
    });
    ASSERT_EQ(test::failedWorkers(kids), 0);
    const auto bytes = readWholeFile(log.url());
    ASSERT_TRUE(bytes);
    const auto lines = splitLines(*bytes);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(writers * perWriter));
    // The line count alone could hide a lost record behind a doubled one; 900 different commands
    // rule that out.
    std::set<std::string> seen;
    for (const auto line : lines) {
        const auto e = KillLogEntry::decodeLine(line);
        ASSERT_TRUE(e) << line;
        seen.insert(e->command);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(writers * perWriter));
}

} // namespace
} // namespace havlorn
