/*
 * Checks the disk item model: derived values, the rules for offering and pre-ticking an item, its
 * JSON form, and the path and file identity helpers beside it. Most item tests start from makeItem
 * and change one field, so a failure points at that field. The JSON tests encode such an item,
 * alter or reparse the document and decode it again, expecting a DecodeError for a malformed value
 * and tolerance for null optionals and unknown keys.
 */
#include "HavlornCore/disk/DiskItem.h"
#include "HavlornCore/disk/HomePath.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace havlorn {
namespace {

// The defaults describe an item that is both actionable and pre-tickable, with 5000 bytes in total
// of which 4000 are unique.
DiskItem makeItem(DiskSafety safety = DiskSafety::safe, CleanAction::Kind kind = CleanAction::Kind::trash,
                  DiskCategory category = DiskCategory::safeToClear) {
    CleanAction clean;
    clean.kind = kind;
    return DiskItem("npm-cache", "npm cache", "npm", "/home/u/.npm/_cacache", category, safety, 5000, 4000,
                    12, std::nullopt, std::nullopt, clean, "npm downloads again", {"a reason"}, std::nullopt,
                    true, std::nullopt, std::nullopt, false, false, {DiskChild{"index-v5", 100}},
                    std::nullopt);
}

TEST(DiskItem, InitializerDerivesIdAndAttributedBytesAndLeavesLaterFieldsAbsent) {
    const auto item = makeItem();
    // The id is the rule and the path joined by a colon. Attributed bytes start out equal to the
    // total, and shared bytes are 5000 - 4000 = 1000.
    EXPECT_EQ(item.id, "npm-cache:/home/u/.npm/_cacache");
    EXPECT_EQ(item.attributedBytes, 5000u);
    EXPECT_EQ(item.sharedBytes(), 1000u);
    const Json j = toJson(item);
    EXPECT_FALSE(j.contains("newestSession"));
    EXPECT_FALSE(j.contains("serverKilledAt"));
    EXPECT_FALSE(j.contains("blocked"));
    EXPECT_EQ(j.size(), 18u); // the 26 keys less the eight absent optionals

    auto odd = item;
    // More unique than total bytes must give 0, since an unsigned subtraction would wrap round to
    // a huge number.
    odd.uniqueBytes = 9000;
    EXPECT_EQ(odd.sharedBytes(), 0u);
}

TEST(DiskItem, ActionableAndPreTickable) {
    struct Case {
        DiskSafety safety;
        CleanAction::Kind kind;
        DiskCategory category;
        bool blocked;
        bool actionable;
        bool preTickable;
    };
    using K = CleanAction::Kind;
    // An item is actionable when it is not report-only, has an action and is not blocked.
    // Pre-ticking also asks for the safe level and a category other than agent history, so each
    // row after the first breaks one condition.
    for (const auto& c : {
             Case{DiskSafety::safe, K::trash, DiskCategory::safeToClear, false, true, true},
             Case{DiskSafety::safe, K::none, DiskCategory::safeToClear, false, false, false},
             Case{DiskSafety::safe, K::toolCommand, DiskCategory::agentHistory, false, true, false},
             Case{DiskSafety::review, K::trash, DiskCategory::buildOutput, false, true, false},
             Case{DiskSafety::reportOnly, K::trash, DiskCategory::aiModels, false, false, false},
             Case{DiskSafety::safe, K::trash, DiskCategory::safeToClear, true, false, false},
         }) {
        auto item = makeItem(c.safety, c.kind, c.category);
        if (c.blocked) item.blocked = "npm is running";
        EXPECT_EQ(item.isActionable(), c.actionable) << toString(c.safety) << " " << toString(c.kind);
        EXPECT_EQ(item.isPreTickable(), c.preTickable) << toString(c.safety) << " " << toString(c.kind);
    }
}

TEST(DiskItem, JsonRoundTripKeepsEveryField) {
    auto item = makeItem();
    // A quarter second is exact in binary, so the comparison after the round trip needs no
    // tolerance.
    item.modified = Timestamp::fromSecondsSince2001(800000000.25);
    // A negative device and the largest 64-bit inode check that neither number loses its sign or
    // precision in JSON.
    item.identity = FileIdentity{-5, 18446744073709551615ULL};
    item.clean.argv = std::vector<std::string>{"npm", "cache", "clean"};
    item.clean.terminalOnly = true;
    item.blocked = "blocked";
    item.projectPath = "/home/u/p";
    item.activity = ProjectActivity::stale(Timestamp::fromSecondsSince2001(1.5));
    item.mainRepoPath = "/home/u/main";
    item.newestSession = false;
    item.serverKilledAt = Timestamp::fromSecondsSince2001(-10);
    // These two differ from what the constructor would derive, which proves that decoding keeps
    // the stored values and does not compute them again.
    item.attributedBytes = 7;
    item.id = "kept:as-stored";
    const Json j = toJson(item);
    EXPECT_EQ(j.size(), 26u);
    EXPECT_EQ(j["modified"], 800000000.25);
    EXPECT_EQ(j["activity"], Json::parse(R"({"stale":{"_0":1.5}})"));
    // Going through text, and not just the Json value, also covers number formatting and parsing.
    EXPECT_EQ(diskItemFromJson(Json::parse(j.dump())), item);
}

TEST(DiskItem, DecodingRefusesBadValues) {
    const Json good = toJson(makeItem());
    struct Case {
        const char* key;
        Json value;
    };
    // Each case spoils one key of a valid document: unknown names, a negative size, null for a
    // required field, a string in place of a list, and an activity with two keys or an unknown
    // one.
    for (const auto& c : {
             Case{"safety", "dangerous"},
             Case{"category", "caches"},
             Case{"bytes", -1},
             Case{"verified", nullptr},
             Case{"reasons", "one"},
             Case{"clean", Json::parse(R"({"kind":"delete"})")},
             Case{"activity", Json::parse(R"({"active":{"_0":1},"stale":{"_0":2}})")},
             Case{"activity", Json::parse(R"({"sleeping":{}})")},
         }) {
        Json bad = good;
        bad[c.key] = c.value;
        EXPECT_THROW(diskItemFromJson(bad), DecodeError) << c.key << " " << c.value.dump();
    }
    Json missing = good;
    missing.erase("ruleID");
    EXPECT_THROW(diskItemFromJson(missing), DecodeError);

    Json nulls = good;
    // Null in an optional field reads as absent, and a key the decoder does not know is ignored.
    nulls["blocked"] = nullptr;
    nulls["modified"] = nullptr;
    nulls["unknownKey"] = 1;
    const auto decoded = diskItemFromJson(nulls);
    EXPECT_FALSE(decoded.blocked);
    EXPECT_FALSE(decoded.modified);
}

TEST(ProjectActivity, JsonFormAndKeyCountMessage) {
    EXPECT_EQ(toJson(ProjectActivity::unknown()), Json::parse(R"({"unknown":{}})"));
    EXPECT_EQ(projectActivityFromJson(Json::parse(R"({"active":{"_0":3}})")),
              ProjectActivity::active(Timestamp::fromSecondsSince2001(3)));
    EXPECT_EQ(projectActivityFromJson(Json::parse(R"({"unknown":{}})")).date(), std::nullopt);
    try {
        // An empty object has no activity key at all. FAIL is reached only if decoding does not
        // throw.
        projectActivityFromJson(Json::object());
        FAIL();
    } catch (const DecodeError& e) {
        EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
    // Equal dates do not make activities equal; the kind is compared as well.
    EXPECT_NE(ProjectActivity::active(Timestamp::fromSecondsSince2001(3)),
              ProjectActivity::stale(Timestamp::fromSecondsSince2001(3)));
}

TEST(DiskVocabulary, OrderTitlesAndStrictness) {
    EXPECT_LT(DiskCategory::agentHistory, DiskCategory::yourFiles);
    EXPECT_LT(DiskCategory::safeToClear, DiskCategory::systemAndApps);
    EXPECT_LT(DiskCategory::aiModels, DiskCategory::notScanned);
    ASSERT_EQ(allDiskCategories.size(), 8u);
    // Strictly ascending neighbours prove both the display order of the list and that it holds no
    // duplicates.
    for (std::size_t i = 0; i + 1 < allDiskCategories.size(); ++i)
        EXPECT_LT(allDiskCategories[i], allDiskCategories[i + 1]);
    for (auto c : allDiskCategories)
        EXPECT_EQ(diskCategoryFromString(toString(c)), c);
    EXPECT_EQ(title(DiskCategory::aiModels), "AI models");
    EXPECT_EQ(title(DiskSafety::review), "Review first");
    // One name, one meaning: the caches' category is not called by a safety
    // level's name, so "Safe to clear" is always the safe items' total.
    EXPECT_EQ(title(DiskCategory::safeToClear), "Caches");
    for (auto c : allDiskCategories)
        for (auto s : {DiskSafety::safe, DiskSafety::review, DiskSafety::reportOnly})
            EXPECT_NE(title(c), title(s)) << toString(c);
    // atLeast returns the stricter of the two levels, so it can raise an item's level but never
    // lower it.
    EXPECT_EQ(atLeast(DiskSafety::safe, DiskSafety::review), DiskSafety::review);
    EXPECT_EQ(atLeast(DiskSafety::reportOnly, DiskSafety::review), DiskSafety::reportOnly);
    // Names are matched with their exact letter case.
    EXPECT_EQ(diskSafetyFromString("Safe"), std::nullopt);
    EXPECT_EQ(cleanActionKindFromString("gitWorktreePrune"), CleanAction::Kind::gitWorktreePrune);
    EXPECT_FALSE(CleanAction::none().hasAction());
    EXPECT_EQ(toJson(CleanAction::none()), Json::parse(R"({"kind":"none"})"));
}

TEST(DiskItem, NameIsTheLastComponent) {
    // Trailing slashes are ignored, but a path made only of slashes still has the name "/".
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{{"/home/u/.npm", ".npm"},
                                                                                     {"/home/u/dir/", "dir"},
                                                                                     {"/", "/"},
                                                                                     {"//", "/"},
                                                                                     {"plain", "plain"}}) {
        auto item = makeItem();
        item.path = path;
        EXPECT_EQ(item.name(), name) << path;
    }
}

TEST(HomePath, InsideDisplayExpand) {
    // A folder contains itself, and a trailing slash on it is accepted. The match stops at a
    // component boundary, so /Users/ab is not inside /Users/a.
    EXPECT_TRUE(HomePath::isInside("/Users/a/x", "/Users/a/"));
    EXPECT_TRUE(HomePath::isInside("/Users/a", "/Users/a"));
    EXPECT_FALSE(HomePath::isInside("/Users/ab", "/Users/a"));
    EXPECT_TRUE(HomePath::isInside("/anything", "/"));
    // Once the folder is written with a slash, the bare folder path no longer counts as inside it.
    EXPECT_FALSE(HomePath::isInside("/Users/a", "/Users/a/"));

    EXPECT_EQ(HomePath::display("/Users/a", "/Users/a"), "~");
    EXPECT_EQ(HomePath::display("/Users/a/dev", "/Users/a"), "~/dev");
    EXPECT_EQ(HomePath::display("/Users/ab/x", "/Users/a"), "/Users/ab/x");
    EXPECT_EQ(HomePath::expand("~", "/Users/a"), "/Users/a");
    EXPECT_EQ(HomePath::expand("~/", "/Users/a"), "/Users/a/");
    // Only "~" alone or before a slash stands for the home folder; another user's home is left as
    // it is.
    EXPECT_EQ(HomePath::expand("~user/x", "/Users/a"), "~user/x");
    EXPECT_EQ(HomePath::expand("/tmp/x", "/Users/a"), "/tmp/x");
    // Expanding a displayed path must return the original, whether it is the home folder, below it
    // or elsewhere.
    for (const char* p : {"/Users/a", "/Users/a/dev/x", "/elsewhere"})
        EXPECT_EQ(HomePath::expand(HomePath::display(p, "/Users/a"), "/Users/a"), p);
}

TEST(FileIdentity, ReadsTheLinkItselfAndNothingForMissingPaths) {
    test::TempDir dir;
    const auto target = dir / "target";
    std::ofstream(target) << "x";
    std::filesystem::create_symlink(target, dir / "link");
    // lstat describes the link and stat its target, so the two inodes tell which one
    // FileIdentity::of has read.
    struct stat linkStat {
    }, targetStat{};
    ASSERT_EQ(::lstat((dir / "link").c_str(), &linkStat), 0);
    ASSERT_EQ(::stat((dir / "target").c_str(), &targetStat), 0);

    const auto link = FileIdentity::of((dir / "link").string());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->inode, linkStat.st_ino);
    EXPECT_NE(link->inode, targetStat.st_ino);
    // The identity's device number can be negative, so it is converted to dev_t before the
    // comparison.
    EXPECT_EQ(static_cast<dev_t>(link->device), linkStat.st_dev);
    EXPECT_EQ(FileIdentity::of((dir / "missing").string()), std::nullopt);
}

} // namespace
} // namespace havlorn
