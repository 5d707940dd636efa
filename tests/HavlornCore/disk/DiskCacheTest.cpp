/*
 * Exercises the disk cache, which remembers when folders were last seen live and holds the last
 * scan result. Noting live folders stamps them with the given time and also prunes the map by age
 * and count. The later tests pass the cache through a JSONStore in a temporary directory and check
 * that unreadable content falls back to empty values without an error.
 */
#include "HavlornCore/disk/DiskCache.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace havlorn {
namespace {

const Timestamp kNow = Timestamp::fromSecondsSince2001(800'000'000);

TEST(DiskCache, NoteLiveRecordsOnlyAbsoluteFoldersButRoot) {
    DiskCache cache;
    // Paths are stored as given: "/a/b" and "/a/b/" become two keys, with no trimming of the
    // slash.
    cache.noteLive({"/", "", "relative/dir", "/a/b", "/a/b/"}, kNow);
    EXPECT_EQ(cache.lastSeenLive.size(), 2u);
    EXPECT_TRUE(cache.lastSeenLive.contains("/a/b"));
    EXPECT_TRUE(cache.lastSeenLive.contains("/a/b/"));
}

TEST(DiskCache, NoteLiveDropsEntriesAYearOld) {
    DiskCache cache;
    // The limit is exclusive: an entry exactly liveLifetime old goes, one a second younger stays,
    // and one dated in the future is kept.
    cache.lastSeenLive = {{"/old", kNow - DiskCache::liveLifetime},
                          {"/young", kNow - (DiskCache::liveLifetime - 1)},
                          {"/tomorrow", kNow + 86400}};
    cache.noteLive({}, kNow);
    EXPECT_FALSE(cache.lastSeenLive.contains("/old"));
    EXPECT_TRUE(cache.lastSeenLive.contains("/young"));
    EXPECT_TRUE(cache.lastSeenLive.contains("/tomorrow"));
}

TEST(DiskCache, NoteLiveKeepsTheNewestTwoThousand) {
    DiskCache cache;
    // Fills the map to its limit with entries 0.1 seconds apart, /p0 being the oldest. Adding /new
    // makes one too many, so exactly /p0 has to go.
    for (int i = 0; i < DiskCache::maxLiveEntries; ++i)
        cache.lastSeenLive["/p" + std::to_string(i)] = kNow - 1000.0 + i * 0.1;
    cache.noteLive({"/new"}, kNow);
    EXPECT_EQ(cache.lastSeenLive.size(), 2000u);
    EXPECT_TRUE(cache.lastSeenLive.contains("/new"));
    EXPECT_FALSE(cache.lastSeenLive.contains("/p0")); // the oldest
    EXPECT_TRUE(cache.lastSeenLive.contains("/p1"));
}

TEST(DiskCache, LastSeenLiveInsideAFolder) {
    DiskCache cache;
    // /a/bc is the newest entry but only shares leading text with /a/b. It must not count as
    // inside, so the answer is the time of /a/b/c.
    cache.lastSeenLive = {{"/a/b", kNow - 50}, {"/a/b/c", kNow - 10}, {"/a/bc", kNow}};
    EXPECT_EQ(cache.lastSeenLiveInside("/a/b"), kNow - 10);
    EXPECT_EQ(cache.lastSeenLiveInside("/a/b/"), kNow - 10);
    cache.lastSeenLive.erase("/a/b/c");
    EXPECT_EQ(cache.lastSeenLiveInside("/a/b"), kNow - 50);
    // With a trailing slash the folder's own entry "/a/b" no longer matches, only entries below
    // it, and none are left.
    EXPECT_EQ(cache.lastSeenLiveInside("/a/b/"), std::nullopt);
    EXPECT_EQ(cache.lastSeenLiveInside("/z"), std::nullopt);
}

TEST(DiskCache, SavesThroughTheStoreAndLoadsBack) {
    test::TempDir dir;
    const JSONStore store(dir / "support");
    DiskCache empty;
    empty.save(store);
    const Json saved = *store.loadDocument(DiskCache::file);
    // An absent result is left out of the document, while an empty live map is still written as an
    // object.
    EXPECT_FALSE(saved.contains("lastResult"));
    EXPECT_EQ(saved["lastSeenLive"], Json::object());

    DiskCache cache;
    DiskScanResult result;
    result.scanID = "S";
    result.home = "/home/u";
    result.rulesVersion = 2;
    cache.lastResult = result;
    cache.noteLive({"/home/u/p"}, kNow);
    cache.save(store);
    EXPECT_EQ(DiskCache::load(store), cache);
}

TEST(DiskCache, LoadForgivesWhatItCannotRead) {
    test::TempDir dir;
    const JSONStore store(dir.path());
    const auto write = [&](const std::string& text) { std::ofstream(dir / DiskCache::file) << text; };

    EXPECT_EQ(DiskCache::load(store), DiskCache{}); // missing
    write("[1, 2]");
    EXPECT_EQ(DiskCache::load(store), DiskCache{});
    write("not json");
    EXPECT_EQ(DiskCache::load(store), DiskCache{});

    // The two fields are decoded independently, so a result in an unknown form is dropped without
    // losing the live times beside it.
    write(R"({"lastResult": {"format": "older"}, "lastSeenLive": {"/p": 5.5}})");
    const auto kept = DiskCache::load(store);
    EXPECT_FALSE(kept.lastResult);
    ASSERT_EQ(kept.lastSeenLive.size(), 1u);
    EXPECT_EQ(kept.lastSeenLive.at("/p"), Timestamp::fromSecondsSince2001(5.5));

    write(R"({"lastSeenLive": {"/p": "yesterday"}})");
    EXPECT_TRUE(DiskCache::load(store).lastSeenLive.empty());
}

} // namespace
} // namespace havlorn
