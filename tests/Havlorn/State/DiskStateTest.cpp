// The storage state on its own: what show() keeps of ticks, the inspected
// item and the drill-down; ticks, search and treemap navigation over results
// built here; and scans of a temporary home with the real scanner: the
// cache, the history, a stopped scan, a history that cannot be written, live
// folders, a missing rule file and clearing everything.
#include "Havlorn/State/support/StorageHome.h"

#include "HavlornCore/disk/DiskGrouping.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

namespace havlorn {
namespace {

using test::DiskFieldLog;
using test::DiskHarness;
namespace fs = std::filesystem;

const std::string kHome = "/home/dev";

// The defaults, safe and moved to Trash, make an item that tickRecommended() takes. The id joins
// rule and path, so equal arguments give the same id each time. Every item gets the tool "npm",
// whatever its rule, which is why the search for "npm" below finds the pip item. All three byte
// counts are equal, so expected sums do not depend on which one is added up.
DiskItem makeItem(std::string rule, std::string path, DiskSafety safety = DiskSafety::safe,
                  CleanAction::Kind kind = CleanAction::Kind::trash,
                  DiskCategory category = DiskCategory::buildOutput, std::uint64_t bytes = 1000) {
    DiskItem item;
    item.ruleID = std::move(rule);
    item.path = kHome + "/" + path;
    item.id = item.ruleID + ":" + item.path;
    item.label = fs::path(item.path).filename().string();
    item.tool = "npm";
    item.safety = safety;
    item.category = category;
    item.clean.kind = kind;
    item.bytes = item.uniqueBytes = item.attributedBytes = bytes;
    return item;
}

// The scan id is fixed, so two results built from the same items compare equal. The test that
// shows the same result twice depends on this.
DiskScanResult resultOf(std::vector<DiskItem> items) {
    DiskScanResult r;
    r.scanID = "scan";
    r.home = kHome;
    r.complete = true;
    r.items = std::move(items);
    return r;
}

// The sizes are chosen for the sums below: web 3000 and pip 2000 make 5000, and api's default 1000
// brings the total to 6000.
const DiskItem kWeb = makeItem("node-modules-stale", "code/web/node_modules", DiskSafety::safe,
                               CleanAction::Kind::trash, DiskCategory::buildOutput, 3000);
const DiskItem kApi = makeItem("node-modules-stale", "code/api/node_modules");
const DiskItem kPip = makeItem("pip-cache", ".cache/pip", DiskSafety::safe, CleanAction::Kind::toolCommand,
                               DiskCategory::safeToClear, 2000);
// This item is safe and can be trashed, so its agentHistory category is what keeps
// tickRecommended() from ticking it.
const DiskItem kChats = makeItem("claude-projects", ".claude/projects", DiskSafety::safe,
                                 CleanAction::Kind::trash, DiskCategory::agentHistory);
// This and the next item are refused for different reasons: here the safety is reportOnly although
// the action would be allowed, there the action is none although the safety is review. blocked()
// supplies the third reason.
const DiskItem kReport = makeItem("docker-images", ".docker", DiskSafety::reportOnly);
const DiskItem kNoAction = makeItem("venv", "code/web/.venv", DiskSafety::review, CleanAction::Kind::none);
DiskItem blocked(DiskItem item) {
    item.blocked = "In use by node";
    return item;
}

std::string nodeOf(const DiskItem& item) { return "item:" + item.id; }
std::string categoryNode(const DiskItem& item) { return "category:" + std::string(toString(item.category)); }

// One row gives the result shown second and what should be left of the ticks, the inspected item
// and the drill-down set under the first.
struct ShowCase {
    std::string name;
    std::optional<DiskScanResult> next;
    std::set<std::string> ticked;
    std::optional<std::string> focused;
    bool drillKept;
};

TEST(DiskState, ShowKeepsOnlyTicksFocusAndDrillThatTheNewResultStillHas) {
    // When web goes, api still keeps the category alive, yet the drill path becomes empty instead
    // of being cut back to that category. Showing no result clears ticks and focus but leaves the
    // path as it was.
    const std::vector<ShowCase> cases = {
        {"nothing on display", std::nullopt, {}, std::nullopt, true},
        {"the same items", resultOf({kWeb, kApi, kPip}), {kWeb.id, kPip.id}, kWeb.id, true},
        {"web gone", resultOf({kApi, kPip}), {kPip.id}, std::nullopt, false},
        {"pip gone", resultOf({kWeb, kApi}), {kWeb.id}, kWeb.id, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiskHarness h;
        DiskState& disk = h.start();
        disk.show(resultOf({kWeb, kApi, kPip}));
        disk.setTicked({kWeb.id, kPip.id});
        disk.setFocusedID(kWeb.id);
        const std::vector<std::string> drill = {categoryNode(kWeb), nodeOf(kWeb)};
        disk.setDrillPath(drill);
        disk.show(c.next);
        EXPECT_EQ(disk.ticked(), c.ticked);
        EXPECT_EQ(disk.focusedID(), c.focused);
        EXPECT_EQ(disk.drillPath(), c.drillKept ? drill : std::vector<std::string>{});
        EXPECT_EQ(disk.tree().has_value(), c.next.has_value());
        EXPECT_FALSE(disk.growth().has_value()) << "no earlier scan in the history";
    }
}

TEST(DiskState, ShowingTheResultOnDisplayAgainTellsNobody) {
    DiskHarness h;
    DiskState& disk = h.start();
    disk.show(resultOf({kWeb, kPip}));
    DiskFieldLog log(disk);
    // This is a separately built but equal result, so the state has to compare by value to stay
    // silent.
    disk.show(resultOf({kWeb, kPip}));
    EXPECT_TRUE(log.fields.empty());
}

TEST(DiskState, TicksTakeOnlyActionableItemsAndListInResultOrder) {
    DiskHarness h;
    DiskState& disk = h.start();
    disk.show(resultOf({kWeb, kApi, kPip, kChats, kReport, kNoAction, blocked(makeItem("x", "x"))}));
    DiskFieldLog log(disk);

    for (const DiskItem& refused : {kReport, kNoAction, blocked(makeItem("x", "x"))})
        disk.toggle(refused);
    EXPECT_TRUE(disk.ticked().empty());
    EXPECT_EQ(log.count(DiskField::ticked), 0);

    disk.toggleAll({kReport, kNoAction});
    EXPECT_TRUE(disk.ticked().empty()) << "a group with nothing actionable changes nothing";

    // Pip is ticked before web on purpose: tickedItems() must follow the order of the result,
    // where web comes first.
    disk.toggle(kPip);
    disk.toggle(kWeb);
    EXPECT_EQ(disk.tickedItems(), (std::vector<DiskItem>{kWeb, kPip})) << "result order, not tick order";
    EXPECT_EQ(disk.tickedBytes(), 5000u);

    // kReport takes no part in a group toggle: it neither gets ticked nor counts as the item still
    // missing a tick.
    disk.toggleAll({kWeb, kApi, kReport}); // one not ticked: all ticked
    EXPECT_EQ(disk.ticked(), (std::set<std::string>{kWeb.id, kApi.id, kPip.id}));
    disk.toggleAll({kWeb, kApi}); // all ticked: all unticked, pip stays
    EXPECT_EQ(disk.ticked(), (std::set<std::string>{kPip.id}));

    disk.untickAll();
    disk.toggle(kApi);
    disk.tickRecommended();
    EXPECT_EQ(disk.ticked(), (std::set<std::string>{kWeb.id, kApi.id, kPip.id}))
        << "pre-tickable added, agent history never, the user's tick kept";

    // The second call finds the recommended items ticked already and leaves the set equal, but it
    // still emits one change.
    const int before = log.count(DiskField::ticked);
    disk.tickRecommended();
    EXPECT_EQ(log.count(DiskField::ticked), before + 1) << "an in-place change always tells";
    EXPECT_EQ(disk.tickedBytes(), 6000u);
    disk.untickAll();
    EXPECT_EQ(disk.tickedBytes(), 0u);
    EXPECT_FALSE(disk.item(std::nullopt)) << "an absent id finds nothing";
    EXPECT_EQ(disk.item(kPip.id), kPip);
}

TEST(DiskState, SearchMatchesLabelToolAndEitherPathForm) {
    DiskHarness h;
    DiskState& disk = h.start();
    // Case is ignored, and spaces and tabs around the query are cut off, so a blank query matches.
    // A newline is not cut off, so "pip\n" finds nothing. "~/code/api" matches the shortened path
    // and "/home/dev/.cache" the full one; the home passed to matchesSearch() links the two forms.
    const struct {
        std::string query;
        const DiskItem* item;
        bool matches;
    } cases[] = {
        {"   \t", &kWeb, true},      {"NODE_MODULES", &kWeb, true}, {"npm", &kPip, true},
        {"~/code/api", &kApi, true}, {"~/code/api", &kWeb, false},  {"/home/dev/.cache", &kPip, true},
        {"  pip  ", &kPip, true},    {"cargo", &kPip, false},       {"pip\n", &kPip, false},
    };
    for (const auto& c : cases) {
        disk.setSearch(c.query);
        EXPECT_EQ(disk.matchesSearch(*c.item, kHome), c.matches) << "'" << c.query << "' on " << c.item->id;
    }
}

TEST(DiskState, OpenAndDrillUpWalkTheTreeAndCrumbsFollow) {
    DiskHarness h;
    DiskState& disk = h.start();
    EXPECT_EQ(disk.currentNode(), nullptr);
    EXPECT_TRUE(disk.breadcrumbs().empty());
    disk.show(resultOf({kWeb, kPip}));
    DiskFieldLog log(disk);
    EXPECT_FALSE(disk.drillUp());
    EXPECT_TRUE(log.fields.empty()) << "nothing to go up to tells nobody";

    const DiskTreeNode* category = disk.tree()->node({categoryNode(kWeb)});
    ASSERT_NE(category, nullptr);
    disk.open(*category);
    EXPECT_EQ(disk.currentNode()->id, categoryNode(kWeb));
    EXPECT_FALSE(disk.focusedID()) << "a category has no item";
    // node() takes a path relative to the node it is called on, so the leaf is looked up by its
    // own id here, without the category in front.
    const DiskTreeNode* leaf = disk.currentNode()->node({nodeOf(kWeb)});
    ASSERT_NE(leaf, nullptr);
    ASSERT_TRUE(leaf->children.empty());
    disk.open(*leaf);
    EXPECT_EQ(disk.focusedID(), kWeb.id) << "a leaf is inspected";
    EXPECT_EQ(disk.drillPath().size(), 1u) << "and not drilled into";

    disk.setDrillPath({categoryNode(kWeb), "item:nowhere"});
    EXPECT_EQ(disk.currentNode()->id, "root") << "a path that leads nowhere shows the root";
    // The two crumbs are the root and the category; the unknown last entry adds none.
    ASSERT_EQ(disk.breadcrumbs().size(), 2u) << "prefixes that lead nowhere add nothing";
    EXPECT_EQ(disk.breadcrumbs()[1]->id, categoryNode(kWeb));
    // Going up drops the last entry of the stored path, even one that leads nowhere. The view was
    // showing the root, so this step up lands in the category.
    EXPECT_TRUE(disk.drillUp());
    EXPECT_EQ(disk.drillPath(), std::vector<std::string>{categoryNode(kWeb)});
}

// ---- scans of a real home ------------------------------------------------------

const DiskItem* findRule(const DiskScanResult& result, const std::string& rule) {
    // The pointer refers into the result passed in, so it must not be used once that result is
    // replaced or cleared.
    for (const DiskItem& item : result.items)
        if (item.ruleID == rule) return &item;
    return nullptr;
}

TEST(DiskState, ScanShowsCachesAndRecordsTheHome) {
    DiskHarness h;
    h.home.fill();
    DiskState& disk = h.start();
    EXPECT_TRUE(disk.rulesLoaded());
    EXPECT_FALSE(disk.result());
    DiskFieldLog log(disk);

    disk.scan(DiskRules{}, ProcessSnapshot(h.clock.now(), {}));
    disk.scan(DiskRules{}, ProcessSnapshot(h.clock.now(), {})); // ignored: one is running
    ASSERT_TRUE(test::waitUntil([&] { return !disk.scanning(); }));

    EXPECT_EQ(log.count(DiskField::scanning), 2) << "on once, off once";
    ASSERT_TRUE(disk.result());
    EXPECT_TRUE(disk.result()->complete);
    const DiskItem* pip = findRule(*disk.result(), "pip-cache");
    const DiskItem* web = findRule(*disk.result(), "node-modules-stale");
    ASSERT_NE(pip, nullptr);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->path, h.home.nodeModules().string());
    EXPECT_TRUE(disk.tree());
    EXPECT_FALSE(disk.progress());
    EXPECT_EQ(disk.cache().lastResult, disk.result());
    EXPECT_EQ(disk.history().scans().size(), 1u);

    // The file job saved the cache before the history; a second state reads it.
    disk.shutdown();
    // Loading straight from disk is meaningful after shutdown(), which lets the pending file job
    // finish first.
    const DiskCache saved = DiskCache::load(JSONStore(h.home.appSupport));
    EXPECT_EQ(saved.lastResult, disk.result());
    DiskState again(h.setup());
    // A state built by hand reads its cache in the background, so its result has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return again.cacheLoaded(); }));
    EXPECT_EQ(again.result(), disk.result()) << "the cached scan shows at start";
    EXPECT_TRUE(again.tree());
    again.shutdown();
}

TEST(DiskState, AScanStoppedAtItsFirstReportIsShownAndCachedButNotInTheHistory) {
    DiskHarness h;
    h.home.fill();
    // Docker's answer waits until the test has stopped the scan, so the
    // walk cannot finish before the stop.
    auto release = std::make_shared<std::promise<void>>();
    // A shared_future can be copied, so the lambda holding it can be copied too, and it can be
    // waited on more than once.
    std::shared_future<void> released = release->get_future().share();
    h.docker = [released](std::stop_token) {
        released.wait();
        return std::optional<DockerDiskUsage>();
    };
    DiskState& disk = h.start();
    QObject context;
    // The order inside the handler matters: the stop is asked before Docker's answer is released,
    // so the walk cannot finish in between. Disconnecting afterwards keeps a later report from
    // calling set_value() again, which would throw on a promise already fulfilled.
    QObject::connect(&disk, &DiskState::changed, &context, [&](DiskField f) {
        if (f == DiskField::progress && disk.progress()) {
            disk.stopScan();
            release->set_value();
            QObject::disconnect(&disk, nullptr, &context, nullptr);
        }
    });
    ASSERT_TRUE(h.scan());
    ASSERT_TRUE(disk.result());
    EXPECT_FALSE(disk.result()->complete);
    EXPECT_FALSE(disk.progress());
    EXPECT_EQ(disk.cache().lastResult, disk.result());
    EXPECT_TRUE(disk.history().scans().empty());
    EXPECT_FALSE(disk.historyWarning());
}

TEST(DiskState, AStopAskedAsTheScanStartsStopsThatScan) {
    DiskHarness h;
    h.home.fill();
    DiskState& disk = h.start();
    QObject context;
    // scanning changes both on and off; the second condition picks the change to on, so the stop
    // arrives while the scan is just being started and must not be lost.
    QObject::connect(&disk, &DiskState::changed, &context, [&](DiskField f) {
        if (f == DiskField::scanning && disk.scanning()) disk.stopScan();
    });
    ASSERT_TRUE(h.scan());
    ASSERT_TRUE(disk.result());
    EXPECT_FALSE(disk.result()->complete);
    EXPECT_TRUE(disk.history().scans().empty());
}

TEST(DiskState, AHistoryThatCannotBeWrittenWarnsAndTheResultStillShows) {
    DiskHarness h;
    h.home.fill();
    // A folder where the CSV file belongs makes writing it fail whatever rights the test runs
    // with, which a read-only file would not do for root.
    fs::create_directories(h.home.appSupport / "disk-history.csv");
    DiskState& disk = h.start();
    ASSERT_TRUE(h.scan());
    ASSERT_TRUE(disk.result());
    ASSERT_TRUE(disk.historyWarning());
    EXPECT_TRUE(disk.historyWarning()->starts_with(DiskState::historyWarningPrefix))
        << *disk.historyWarning();
    EXPECT_GT(disk.historyWarning()->size(), std::string(DiskState::historyWarningPrefix).size());
    EXPECT_EQ(disk.cache().lastResult, disk.result());
}

TEST(DiskState, LiveFoldersAreNotedAtMostEveryTenMinutesForOwnProcesses) {
    DiskHarness h;
    DiskState& disk = h.start();
    auto record = [&](std::int32_t pid, std::uint32_t uid, std::optional<std::string> cwd) {
        ProcessRecord r;
        r.identity = {pid, 1};
        r.uid = uid;
        r.name = "node";
        r.cwd = std::move(cwd);
        return r;
    };
    const auto uid = static_cast<std::uint32_t>(::getuid());
    // Three records for three outcomes: the user's own process with a folder is noted, the one
    // under uid + 1 is left out, and so is the one without a working folder.
    const ProcessSnapshot first(h.clock.now(), {record(10, uid, h.home.home + "/code/web"),
                                                record(11, uid + 1, h.home.home + "/code/other"),
                                                record(12, uid, std::nullopt)});
    disk.noteLiveFolders(first);
    EXPECT_EQ(disk.cache().lastSeenLive.size(), 1u) << "another user's folder and none are left out";
    EXPECT_TRUE(disk.cache().lastSeenLive.contains(h.home.home + "/code/web"));

    // This snapshot is stamped before the clock moves, so the ten minutes are counted on the
    // state's clock and not from the snapshot's time. At 599 s the call is ignored; one second
    // later the same snapshot is recorded.
    const ProcessSnapshot second(h.clock.now(), {record(13, uid, h.home.home + "/code/api")});
    h.clock.advance(599);
    disk.noteLiveFolders(second);
    EXPECT_FALSE(disk.cache().lastSeenLive.contains(h.home.home + "/code/api"));
    h.clock.advance(1);
    disk.noteLiveFolders(second);
    EXPECT_TRUE(disk.cache().lastSeenLive.contains(h.home.home + "/code/api")) << "exactly 600 s records";

    disk.shutdown(); // the saves are written
    EXPECT_EQ(DiskCache::load(JSONStore(h.home.appSupport)).lastSeenLive, disk.cache().lastSeenLive);
}

TEST(DiskState, WithoutRulesNothingScansAndTheCachedScanStillShows) {
    DiskHarness h;
    DiskCache cached;
    cached.lastResult = resultOf({kWeb});
    // The cache has to be on disk before start(), which loads it.
    cached.save(JSONStore(h.home.appSupport));
    h.home.environment.set("HAVLORN_LEFTOVERS", (h.home.dir / "missing.json").string());
    h.executable = h.home.dir / "bin" / "Havlorn";
    DiskState& disk = h.start();
    EXPECT_FALSE(disk.rulesLoaded());
    EXPECT_FALSE(disk.ruleSet());
    EXPECT_EQ(disk.result(), cached.lastResult);
    DiskFieldLog log(disk);
    disk.scan(DiskRules{}, ProcessSnapshot(h.clock.now(), {}));
    EXPECT_TRUE(log.fields.empty()) << "not even scanning changes";
}

TEST(DiskState, ClearHistoryForgetsTheScanTheLiveFoldersAndTheFiles) {
    DiskHarness h;
    h.home.fill();
    DiskState& disk = h.start();
    ASSERT_TRUE(h.scan());
    ProcessRecord r;
    r.identity = {10, 1};
    r.uid = static_cast<std::uint32_t>(::getuid());
    r.cwd = h.home.project().string();
    // The first call after a start is recorded at once, with no ten minutes to wait, so there is a
    // live folder to clear.
    disk.noteLiveFolders(ProcessSnapshot(h.clock.now(), {r}));
    ASSERT_FALSE(disk.cache().lastSeenLive.empty());
    disk.setTicked({findRule(*disk.result(), "pip-cache")->id});

    disk.clearHistory();
    EXPECT_FALSE(disk.result());
    EXPECT_FALSE(disk.tree());
    EXPECT_TRUE(disk.ticked().empty());
    EXPECT_EQ(disk.cache(), DiskCache{});
    // Memory is empty as soon as clearHistory() returns, but the files are checked after
    // shutdown() so that the queued writes are done.
    disk.shutdown();
    EXPECT_EQ(DiskCache::load(JSONStore(h.home.appSupport)), DiskCache{});
    EXPECT_TRUE(disk.history().rows().empty());
}

} // namespace
} // namespace havlorn
