// One read of the group folder: the entry is dated before the read, holds the
// snapshot as written (however old), and holds nothing for no folder, no
// file or a file that does not decode; what the widget then shows follows
// from the entry's date alone.
#include "HavlornLogic/support/TempDir.h"
#include "HavlornLogic/widget-feed/WidgetFeed.h"
#include "HavlornWidgets/SnapshotFeed.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace havlorn;

namespace {

const Timestamp entryDate = Timestamp::fromSecondsSince1970(1'780'000'000);

WidgetSnapshot takenAt(Timestamp when) {
    WidgetSnapshot s;
    s.takenAt = when;
    s.ghosts = 4;
    s.memoryTotal = 100;
    s.memoryUsed = 25;
    return s;
}

enum class Shows { figures, openHavlorn, notRunning };

Shows shows(const SnapshotEntry& entry) {
    const auto content = widgetContent(DesktopWidget::leftBehind, entry, {"UTC", "en_US"});
    if (!std::holds_alternative<NotRunning>(content)) return Shows::figures;
    return std::get<NotRunning>(content).stale ? Shows::notRunning : Shows::openHavlorn;
}

} // namespace

TEST(SnapshotEntry, readsTheFolderAndLeavesTheVerdictToTheEntryDate) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> prepare;
        bool hasSnapshot;
        Shows expected;
    };
    const auto write = [](double age) {
        return [age](const std::filesystem::path& folder) {
            WidgetFeed::write(takenAt(entryDate - age), folder);
        };
    };
    const auto raw = [](std::string text) {
        return [text](const std::filesystem::path& folder) {
            std::ofstream(folder / std::string(WidgetFeed::fileName)) << text;
        };
    };
    const Case cases[] = {
        {"missing file", [](const std::filesystem::path&) {}, false, Shows::openHavlorn},
        {"not JSON", raw("{\"ghosts\": 4,"), false, Shows::openHavlorn},
        {"a field of the wrong type", raw(R"({"takenAt":1,"ghosts":"four"})"), false, Shows::openHavlorn},
        {"empty file", raw(""), false, Shows::openHavlorn},
        {"fresh", write(5), true, Shows::figures},
        {"exactly 1800 s old", write(1800), true, Shows::figures},
        {"just over 1800 s old", write(1801), true, Shows::notRunning},
        {"taken in the future", write(-7200), true, Shows::figures},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        c.prepare(folder.path());
        int clockReads = 0;
        const auto entry = currentEntry(folder.path(), [&] {
            ++clockReads;
            return entryDate;
        });
        EXPECT_EQ(clockReads, 1);
        EXPECT_EQ(entry.date, entryDate);
        ASSERT_EQ(entry.snapshot.has_value(), c.hasSnapshot);
        if (c.hasSnapshot) {
            EXPECT_EQ(entry.snapshot->ghosts, 4); // handed on as written, old or not
        }
        EXPECT_EQ(shows(entry), c.expected);
    }
}

TEST(SnapshotEntry, noGroupFolderGivesAnEmptyEntry) {
    const auto entry = currentEntry(std::nullopt, [] { return entryDate; });
    EXPECT_EQ(entry.date, entryDate);
    EXPECT_FALSE(entry.snapshot);
}

TEST(SnapshotEntry, theDateIsTakenBeforeTheRead) {
    // A snapshot written while the clock is read must not look newer than its entry.
    test::TempDir folder;
    const auto entry = currentEntry(folder.path(), [&] {
        WidgetFeed::write(takenAt(entryDate), folder.path());
        return entryDate;
    });
    ASSERT_TRUE(entry.snapshot);
    EXPECT_EQ(entry.snapshot->takenAt, entryDate);
}
