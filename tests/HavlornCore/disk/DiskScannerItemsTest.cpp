// Item building: shared hard-link bytes, safety and its texts, project
// activity and killed dev servers, worktree actions, protection, order, and
// the scan identifier. Projects are real folders with set times.
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <filesystem>
#include <regex>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using RawItem = DiskScanner::RawItem;

// A fixed scan time, passed to the scanner through the options, so every age in these tests is an
// exact offset from it and no expected text depends on the day the tests run.
const Timestamp kNow = Timestamp::fromSecondsSince1970(1'800'000'000);

// The defaults give a rule that adds nothing of its own: safe and verified, so an item built from
// it stays safe with no reasons until a test changes a field. The tool value matters, since it
// appears word for word in the expected text "Couldn't ask tool where its cache is".
LeftoverRule rule(std::string id, DiskSafety safety = DiskSafety::safe, bool verified = true) {
    LeftoverRule r;
    r.id = std::move(id);
    r.label = "Label";
    r.tool = "tool";
    r.safety = safety;
    r.verified = verified;
    r.clean.kind = CleanAction::Kind::trash;
    return r;
}

// Unique bytes start equal to the whole size and no hard links are recorded, so the full size is
// attributed unless a test fills multiLinks. Nothing is created on disk; a test that needs the
// path to exist makes it itself.
RawItem raw(LeftoverRule r, std::string path, std::uint64_t bytes = 100) {
    RawItem item;
    item.rule = std::move(r);
    item.path = std::move(path);
    item.measurement.bytes = bytes;
    item.measurement.uniqueBytes = bytes;
    return item;
}

// Sets access and modification time to the same whole second. lutimes changes a symbolic link
// itself rather than its target.
void setTimes(const fs::path& path, Timestamp at) {
    const double s = at.secondsSince1970();
    const timeval times[2] = {{static_cast<time_t>(s), 0}, {static_cast<time_t>(s), 0}};
    ::lutimes(path.c_str(), times);
}

// A project folder whose every sign of life is at `touched`.
fs::path project(const fs::path& home, const std::string& name, Timestamp touched) {
    const fs::path dir = home / name;
    fs::create_directories(dir / "node_modules");
    // Times are set only once both folders exist, because creating node_modules updates the
    // modification time of its parent and would make an old project look fresh.
    setTimes(dir / "node_modules", touched);
    setTimes(dir, touched);
    return dir;
}

// Member order matters: home is read from temp, and protection is built from home, so each must be
// declared after the one it uses.
struct ItemsFixture : ::testing::Test {
    test::TempDir temp;
    std::string home = temp.path().string();
    DiskProtectedList protection =
        DiskProtectedList::forHomes(RealHomes{home, home + "/.local/share", home + "/.config"}, {});

    // Lookups are off, and the minimum size of 1'000'000 does not filter here: the tests hand over
    // items as small as 1 byte and expect them back from buildItems.
    DiskScanOptions options(DiskRules rules = {}, std::map<std::string, Timestamp> kills = {}) const {
        return DiskScanOptions(home, rules, false, {}, 1'000'000, kNow, std::move(kills));
    }
    // Calls the item building step directly, without any walk. With nothing running and an empty
    // cache, the protected list is what can block an item in these tests.
    std::vector<DiskItem> build(std::vector<RawItem> items, const DiskScanOptions& o) const {
        return DiskScanner::buildItems(std::move(items), o, LivenessInput::nothingRunning(), DiskCache{},
                                       protection);
    }
    std::vector<DiskItem> build(std::vector<RawItem> items) const {
        return build(std::move(items), options());
    }
};

// The owner of shared bytes is chosen by path order, not input order: /b is handed in first, yet
// /a keeps all 1000. /b then gets 1000 - 400 = 600.
TEST_F(ItemsFixture, TheFirstPathKeepsBytesSharedThroughHardLinks) {
    const FileIdentity shared{1, 42};
    auto a = raw(rule("r"), home + "/b", 1000);
    auto b = raw(rule("r"), home + "/a", 1000);
    a.measurement.multiLinks[shared] = 400;
    b.measurement.multiLinks[shared] = 400;
    auto c = raw(rule("r"), home + "/c", 100);
    c.measurement.multiLinks[shared] = 400; // more than it measured: floored at 0
    const auto items = build({a, b, c});
    std::map<std::string, std::uint64_t> attributed;
    for (const auto& item : items)
        attributed[item.path] = item.attributedBytes;
    EXPECT_EQ(attributed[home + "/a"], 1000u);
    EXPECT_EQ(attributed[home + "/b"], 600u);
    EXPECT_EQ(attributed[home + "/c"], 0u);
}

// Each case changes one aspect of a plain safe item and checks the safety, texts and partial flag
// that follow. Doubt raises safe to review, while an old chat or a stale entry only adds a text. A
// cancelled measurement is partial and needs review but gives no reason.
TEST_F(ItemsFixture, FlagsRaiseSafetyAndExplainThemselves) {
    struct Case {
        std::string name;
        std::function<void(RawItem&)> change;
        DiskSafety safety;
        std::vector<std::string> reasons;
        bool partial;
    };
    const std::vector<Case> cases = {
        {"plain", [](RawItem&) {}, DiskSafety::safe, {}, false},
        {"unverified",
         [](RawItem& r) { r.rule.verified = false; },
         DiskSafety::review,
         {"Rule not verified on Linux yet"},
         false},
        {"lookup failed",
         [](RawItem& r) { r.lookupFailed = true; },
         DiskSafety::review,
         {"Couldn't ask tool where its cache is"},
         false},
        {"no access",
         [](RawItem& r) { r.measurement.noAccess = true; },
         DiskSafety::review,
         {"Some folders couldn't be read, so the size is at least this"},
         true},
        {"cancelled", [](RawItem& r) { r.measurement.cancelled = true; }, DiskSafety::review, {}, true},
        {"report only stays",
         [](RawItem& r) {
             // Report only is already stricter than review, so the failed lookup adds its text but
             // must not bring the safety down to review.
             r.rule.safety = DiskSafety::reportOnly;
             r.lookupFailed = true;
         },
         DiskSafety::reportOnly,
         {"Couldn't ask tool where its cache is"},
         false},
        {"old chat",
         [](RawItem& r) {
             r.rule.category = DiskCategory::agentHistory;
             r.rule.olderThan = LeftoverRule::Age::agentHistory;
             // Ten seconds past 40 full days, so the age is clear of the boundary and reads as 40
             // days.
             r.measurement.newest = kNow - 40 * 86400.0 - 10;
         },
         DiskSafety::safe,
         {"Newest chat is 40 days old"},
         false},
        {"a day-old chat",
         [](RawItem& r) {
             r.rule.category = DiskCategory::agentHistory;
             r.rule.olderThan = LeftoverRule::Age::agentHistory;
             // 86410 seconds is one day and a little, which checks the singular "day" in the text.
             r.measurement.newest = kNow - 86400.0 - 10;
         },
         DiskSafety::safe,
         {"Newest chat is 1 day old"},
         false},
        {"stale entry",
         [](RawItem& r) { r.staleEntry = true; },
         DiskSafety::safe,
         {"Its folder is already gone"},
         false},
    };
    for (const auto& c : cases) {
        // A new item for each case, so that changes do not pile up from one case to the next.
        auto item = raw(rule("r"), home + "/cache");
        c.change(item);
        const auto built = build({item});
        ASSERT_EQ(built.size(), 1u) << c.name;
        EXPECT_EQ(built[0].safety, c.safety) << c.name;
        EXPECT_EQ(built[0].reasons, c.reasons) << c.name;
        EXPECT_EQ(built[0].partial, c.partial) << c.name;
        EXPECT_EQ(built[0].identity.has_value(), false) << c.name; // the folder does not exist
    }
}

// Without a main repository there is nothing to run the worktree removal from, so the item falls
// back to report only and loses its clean action.
TEST_F(ItemsFixture, WorktreeActionsNeedTheirMainRepository) {
    auto r = rule("git-worktree", DiskSafety::review);
    r.clean.kind = CleanAction::Kind::gitWorktreeRemove;
    auto linked = raw(r, home + "/wt");
    linked.mainRepoPath = home + "/repo";
    auto alone = raw(r, home + "/other");
    const auto items = build({linked, alone});
    ASSERT_EQ(items.size(), 2u);
    // Fixed positions work here because review sorts before report only, and the unlinked worktree
    // has become report only.
    EXPECT_EQ(items[0].path, home + "/wt");
    EXPECT_EQ(items[0].reasons, std::vector<std::string>{"Worktree of ~/repo"});
    EXPECT_EQ(items[0].clean.kind, CleanAction::Kind::gitWorktreeRemove);
    EXPECT_EQ(items[1].safety, DiskSafety::reportOnly);
    EXPECT_EQ(items[1].clean, CleanAction::none());
    EXPECT_EQ(items[1].reasons,
              std::vector<std::string>{"Not a linked git worktree, so Havlorn leaves it alone"});
}

TEST_F(ItemsFixture, ProjectActivityDecidesRuleIDSafetyAndTexts) {
    auto r = rule("node-modules-stale");
    // The rule's own id and safety apply to a stale project; these two replace them when the
    // project was touched recently.
    r.activeID = "node-modules";
    r.activeSafety = DiskSafety::review;
    // Ages on both sides of the stale limit: 100 days keeps the stale rule, while 5 hours and 30
    // hours switch to the active one and read as "today" and "1 day ago".
    const auto stale = project(home, "old", kNow - 100 * 86400.0);
    const auto fresh = project(home, "new", kNow - 5 * 3600.0);
    const auto yesterday = project(home, "mid", kNow - 30 * 3600.0);
    std::vector<RawItem> raws;
    for (const auto& dir : {stale, fresh, yesterday}) {
        auto item = raw(r, (dir / "node_modules").string());
        // Activity is judged from the project folder, not from the item's own path, so the item
        // has to name its project.
        item.projectPath = dir.string();
        raws.push_back(item);
    }
    // Looked up by path, since the differing safeties change the order of the result.
    std::map<std::string, DiskItem> byPath;
    for (auto& item : build(raws))
        byPath[item.path] = item;
    const auto& old = byPath.at((stale / "node_modules").string());
    EXPECT_EQ(old.ruleID, "node-modules-stale");
    EXPECT_EQ(old.safety, DiskSafety::safe);
    EXPECT_EQ(old.reasons, std::vector<std::string>{"Untouched for 100 days"});
    EXPECT_EQ(old.activity->kind, ProjectActivity::Kind::stale);
    const auto& now = byPath.at((fresh / "node_modules").string());
    EXPECT_EQ(now.ruleID, "node-modules");
    EXPECT_EQ(now.safety, DiskSafety::review);
    EXPECT_EQ(now.reasons, std::vector<std::string>{"Project touched today"});
    EXPECT_EQ(byPath.at((yesterday / "node_modules").string()).reasons,
              std::vector<std::string>{"Project touched 1 day ago"});
}

// A kill is matched to the project by folder, in either direction: the killed server may have run
// in a folder above the project or below it. It is then dropped if the project shows a later
// touch.
TEST_F(ItemsFixture, AKillCountsOnlyWhenNothingWasTouchedAfterIt) {
    const auto touched = kNow - 100 * 86400.0;
    const auto dir = project(home, "app", touched);
    auto item = raw(rule("node-modules-stale"), (dir / "node_modules").string());
    item.projectPath = dir.string();
    struct Case {
        std::map<std::string, Timestamp> kills;
        // The text expected ahead of the idle one, or nothing when the kill must be ignored.
        std::optional<std::string> first;
    };
    // Matching goes by whole path components: "/ap" is a string prefix of "/app" but a different
    // folder, so its recent kill does not count.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{{dir.string(), kNow - 3 * 86400.0}}, "Its dev server was killed 3 days ago"},
        {{{home, kNow - 86400.0 - 5}}, "Its dev server was killed 1 day ago"},      // a folder holding it
        {{{(dir / "web").string(), kNow - 60}}, "Its dev server was killed today"}, // a folder inside it
        {{{dir.string(), touched - 121}}, std::nullopt},                            // touched after the kill
        {{{home + "/ap", kNow - 60}}, std::nullopt},                                // a sibling name
    };
    for (const auto& c : cases) {
        const auto items = build({item}, options({}, c.kills));
        ASSERT_EQ(items.size(), 1u);
        if (c.first) {
            ASSERT_EQ(items[0].reasons.size(), 2u);
            EXPECT_EQ(items[0].reasons[0], *c.first);
            EXPECT_EQ(items[0].reasons[1], "Untouched for 100 days");
            EXPECT_TRUE(items[0].serverKilledAt);
        } else {
            EXPECT_EQ(items[0].reasons, std::vector<std::string>{"Untouched for 100 days"});
            EXPECT_FALSE(items[0].serverKilledAt);
        }
    }
}

TEST_F(ItemsFixture, ProtectionBlocksBeforeLiveness) {
    // The folders must really exist, because an item's identity is read from the file system and
    // is empty for a missing path.
    fs::create_directories(temp / ".ssh");
    fs::create_directories(temp / "cache");
    const auto items = build({raw(rule("r"), home + "/.ssh"), raw(rule("r"), home + "/cache")});
    ASSERT_EQ(items.size(), 2u);
    std::map<std::string, std::optional<std::string>> blocked;
    for (const auto& item : items)
        blocked[item.path] = item.blocked;
    EXPECT_EQ(blocked[home + "/.ssh"], std::string(DiskProtectedList::keysOrSettings));
    EXPECT_EQ(blocked[home + "/cache"], std::nullopt);
    for (const auto& item : items)
        EXPECT_TRUE(item.identity); // both exist
}

// Within review, the killed project leads with only 1 byte, then sizes fall from 8 to 5, and the
// two items of 8 bytes are settled by path, /8ga before /8gb. The single safe item comes first and
// the report only one last, although it is the largest.
TEST_F(ItemsFixture, OrdersBySafetyThenKillThenSizeThenPath) {
    const auto dir = project(home, "app", kNow - 100 * 86400.0);
    auto killed = raw(rule("k", DiskSafety::review), (dir / "node_modules").string(), 1);
    killed.projectPath = dir.string();
    const auto items =
        build({raw(rule("a", DiskSafety::review), home + "/5gb", 5), killed,
               raw(rule("b", DiskSafety::review), home + "/8gb", 8), raw(rule("c"), home + "/1gb", 1),
               raw(rule("d", DiskSafety::reportOnly), home + "/9", 9),
               raw(rule("e", DiskSafety::review), home + "/8ga", 8)},
              options({}, {{dir.string(), kNow - 60}}));
    std::vector<std::string> order;
    for (const auto& item : items)
        order.push_back(item.path.substr(home.size()));
    EXPECT_EQ(order, (std::vector<std::string>{"/1gb", "/app/node_modules", "/8ga", "/8gb", "/5gb", "/9"}));
}

// The children measure 0 to 69 bytes, so keeping the largest 50 leaves 69 down to 20, in falling
// order. Both items have equal safety and size, so path order puts /c at index 0.
TEST_F(ItemsFixture, KeepsTheFiftyLargestChildrenAndMarksOnlyTheNewest) {
    auto item = raw(rule("r"), home + "/c");
    for (int i = 0; i < 70; ++i)
        item.measurement.children["d" + std::to_string(i)] = static_cast<std::uint64_t>(i);
    item.isNewest = true;
    auto other = raw(rule("r"), home + "/d");
    const auto items = build({item, other});
    ASSERT_EQ(items[0].children.size(), 50u);
    EXPECT_EQ(items[0].children.front(), (DiskChild{"d69", 69}));
    EXPECT_EQ(items[0].children.back(), (DiskChild{"d20", 20}));
    EXPECT_EQ(items[0].newestSession, true);
    // An item that is not the newest has no value here rather than false.
    EXPECT_EQ(items[1].newestSession, std::nullopt);
}

TEST(DiskScannerScanID, IsTheLocalSecondAndARandomHexNumber) {
    const std::string a = DiskScanner::scanID(kNow);
    const std::string b = DiskScanner::scanID(kNow);
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9]{8}T[0-9]{6}-[0-9a-f]{1,8}"))) << a;
    // The first 16 characters are eight date digits, the T, six time digits and the dash, which
    // one timestamp fixes. The random parts are not compared, as two draws may be equal.
    EXPECT_EQ(a.substr(0, 16), b.substr(0, 16));
}

} // namespace
} // namespace havlorn
