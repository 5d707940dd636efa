// The treemap tree built from a scan result, and the squarified layout.
#include "HavlornCore/disk/DiskTree.h"

#include <gtest/gtest.h>

#include <random>

namespace havlorn {
namespace {

// Builds small scan results by hand and checks the tree DiskTree::build makes of them, then checks
// the rectangles DiskTree::squarify lays out. item() gives an item the same size in both byte
// fields, and tests that need the two to differ overwrite attributedBytes afterwards. Many checks
// reach into children by index, so they pin the order of siblings as well as their content, while
// node() lookups go by id. The layout tests need no scan: one compares a table of exact
// rectangles, the other checks area, bounds and overlap on generated sizes.
DiskItem item(std::string rule, std::string path, DiskCategory category, std::uint64_t bytes,
              std::vector<DiskChild> children = {}) {
    return DiskItem(rule, "Label " + rule, "tool", std::move(path), category, DiskSafety::review, bytes, bytes, 1,
                    std::nullopt, std::nullopt, CleanAction{}, "", {}, std::nullopt, true, std::nullopt, std::nullopt,
                    false, false, std::move(children), std::nullopt);
}

// What counts here is 300 + 500 + 50 from items and 40 + 400 from context, 1290 bytes. The other
// entries must leave no trace: one has no attributed bytes, one is in a category that gets no item
// nodes, one is a context entry of 0 bytes.
DiskScanResult sampleResult() {
    DiskScanResult r;
    r.home = "/home/me";
    r.items.push_back(item("npm-cache", "/home/me/.npm/_cacache", DiskCategory::safeToClear, 300,
                           {{"index-v5", 100}, {"empty", 0}, {"content-v2", 200}}));
    r.items.push_back(item("pip-cache", "/home/me/.cache/pip", DiskCategory::safeToClear, 500));
    DiskItem shared = item("node-modules-stale", "/home/me/p/node_modules", DiskCategory::buildOutput, 900);
    shared.attributedBytes = 0; // all counted by an earlier item
    r.items.push_back(shared);
    r.items.push_back(item("hf-cache", "/srv/models", DiskCategory::aiModels, 50));
    r.items.push_back(item("odd", "/home/me/x", DiskCategory::notScanned, 70)); // never a node
    // Context paths are relative to home, and "." is home itself, which must come out as "~" and
    // not as "~/.".
    r.context.push_back({DiskCategory::yourFiles, ".", 40});
    r.context.push_back({DiskCategory::safeToClear, "Downloads", 400});
    r.context.push_back({DiskCategory::systemAndApps, ".config", 0});
    return r;
}

TEST(DiskTree, BuildsCategoriesItemsChildrenAndContext) {
    const DiskTreeNode root = DiskTree::build(sampleResult());
    EXPECT_EQ(root.id, "root");
    EXPECT_EQ(root.name, "~");
    EXPECT_EQ(root.bytes, 300u + 500 + 400 + 50 + 40);
    // Three categories remain, largest first: 1200, 50, 40. The build output category is absent
    // because its one item has 900 bytes but 0 attributed, so an empty category gets no node.
    ASSERT_EQ(root.children.size(), 3u);

    const DiskTreeNode& safe = root.children[0];
    EXPECT_EQ(safe.id, "category:safeToClear");
    EXPECT_EQ(safe.name, "Caches");
    EXPECT_EQ(safe.bytes, 1200u);
    // Items and context entries share one list sorted by size: pip 500, Downloads 400, npm 300.
    // The scan listed npm before pip, so index 0 shows that the input order is not kept at this
    // level.
    ASSERT_EQ(safe.children.size(), 3u);
    EXPECT_EQ(safe.children[0].id, "item:pip-cache:/home/me/.cache/pip");
    EXPECT_EQ(safe.children[0].name, "Label pip-cache \u00B7 ~/.cache/pip");
    EXPECT_EQ(safe.children[0].safety, DiskSafety::review);
    EXPECT_EQ(safe.children[0].itemID, "pip-cache:/home/me/.cache/pip");
    EXPECT_TRUE(safe.children[0].children.empty());

    // Comparing a whole node also proves what a context entry lacks: the fields not set here, such
    // as itemID, safety and children, must still have their defaults.
    DiskTreeNode context;
    context.id = "context:Downloads";
    context.name = "~/Downloads";
    context.bytes = 400;
    context.category = DiskCategory::safeToClear;
    context.path = "/home/me/Downloads";
    EXPECT_EQ(safe.children[1], context);

    const DiskTreeNode& npm = safe.children[2];
    ASSERT_EQ(npm.children.size(), 2u); // the 0-byte entry is left out, the order kept
    EXPECT_EQ(npm.children[0].id, "child:npm-cache:/home/me/.npm/_cacache/index-v5");
    EXPECT_EQ(npm.children[0].path, "/home/me/.npm/_cacache/index-v5");
    EXPECT_EQ(npm.children[1].name, "content-v2");
    // Only the item's own node carries an itemID; its children are known by their id, which is the
    // item's id with another prefix plus the child's name.
    EXPECT_FALSE(npm.children[1].itemID);

    EXPECT_EQ(root.children[1].id, "category:aiModels");
    // A path outside home is shown in full, since there is no home prefix to shorten to "~".
    EXPECT_EQ(root.children[1].children[0].name, "Label hf-cache \u00B7 /srv/models");
    EXPECT_EQ(root.children[2].id, "category:yourFiles");
    EXPECT_EQ(root.children[2].children[0].name, "~");
    EXPECT_EQ(root.children[2].children[0].path, "/home/me");

    // An empty scan still gives a root, with 0 bytes and no children, so callers need no special
    // case for it.
    EXPECT_EQ(DiskTree::build(DiskScanResult{}), (DiskTreeNode{"root", "~", 0, DiskCategory::yourFiles, {}, {}, {}, {}}));
}

// Places that were not scanned have no known size, so they share 2% of the scanned bytes equally,
// with one byte each as the least. The division drops the remainder: 400,000,000 / 3 gives
// 133,333,333 each, and the category is the sum of its children, 399,999,999.
TEST(DiskTree, PlacesNotScannedShareTwoPercent) {
    DiskScanResult r;
    r.home = "/home/me";
    r.notScanned = {{"/media/a", NotScanned::Reason::otherVolume},
                    {"/home/me/Pictures", NotScanned::Reason::personalMedia},
                    {"/home/me/locked", NotScanned::Reason::noAccess}};
    DiskTreeNode root = DiskTree::build(r);
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].bytes, 3u); // nothing scanned: one byte each
    EXPECT_EQ(root.children[0].children[1].name, "~/Pictures");

    r.items.push_back(item("big", "/home/me/big", DiskCategory::buildOutput, 19'000'000'000));
    r.items.push_back(item("other", "/home/me/o", DiskCategory::docker, 1'000'000'000));
    root = DiskTree::build(r);
    // 20,000,000,000 scanned: 400,000,000 shared by three places.
    const DiskTreeNode* missing = root.node({"category:notScanned"});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->name, "Not scanned");
    EXPECT_EQ(missing->bytes, 3u * 133'333'333);
    EXPECT_EQ(missing->children[2].id, "notScanned:/home/me/locked");
    EXPECT_EQ(root.children[1].id, "category:docker"); // 1 GB is above the not-scanned share
    EXPECT_EQ(root.children.back().id, "category:notScanned");

    r.items.pop_back();
    // The item's bytes stay at 19 GB while its attributed bytes drop to 1 GB, so this shows which
    // figure the share is taken from: 2% of 1 GB is 20,000,000, or 6,666,666 for each of three
    // places.
    r.items.back().attributedBytes = 1'000'000'000;
    EXPECT_EQ(DiskTree::build(r).node({"category:notScanned"})->bytes, 19'999'998u);
}

TEST(DiskTree, IdPathsSurviveANewScan) {
    const DiskTreeNode first = DiskTree::build(sampleResult());
    DiskScanResult next = sampleResult();
    // At 5000 bytes npm moves from last to first in its category. Its children keep their own
    // sizes and are not scaled to the new total, so content-v2 is still 200 below.
    next.items[0].bytes = next.items[0].attributedBytes = 5000; // reorders the category
    const DiskTreeNode second = DiskTree::build(next);
    const std::vector<std::string> path = {"category:safeToClear", "item:npm-cache:/home/me/.npm/_cacache",
                                           "child:npm-cache:/home/me/.npm/_cacache/content-v2"};
    ASSERT_TRUE(first.node(path));
    ASSERT_TRUE(second.node(path));
    EXPECT_EQ(second.node(path)->bytes, 200u);
    EXPECT_EQ(second.node({}), &second);
    // With the item gone the path breaks at its second id, and node() answers null instead of the
    // nearest ancestor it did find.
    next.items.erase(next.items.begin());
    EXPECT_EQ(DiskTree::build(next).node(path), nullptr);
}

using R = DiskTree::Rect;

// Results line up with the input sizes, zeros included. In the classic case the areas sum to 24,
// the area of the 6 by 4 rectangle, so sizes are areas: 6 + 6 fill a column 12 / 4 = 3 wide, 4 + 3
// a row 7 / 3 high across the remaining width of 3, and 2 + 2 + 1 the strip left below.
TEST(DiskTreeSquarify, Cases) {
    struct Case {
        const char* name;
        std::vector<double> sizes;
        R in;
        std::vector<R> expected;
    } cases[] = {
        {"none", {}, {0, 0, 10, 10}, {}},
        {"one fills", {7}, {1, 2, 3, 4}, {{1, 2, 3, 4}}},
        {"two squares", {1, 1}, {0, 0, 2, 1}, {{0, 0, 1, 1}, {1, 0, 1, 1}}},
        {"tall rect rows across the top", {1, 1}, {0, 0, 1, 2}, {{0, 0, 1, 1}, {0, 1, 1, 1}}},
        {"zeros last at the free origin", {0, 2, 0, 2}, {0, 0, 4, 1}, {{4, 0, 0, 0}, {0, 0, 2, 1}, {4, 0, 0, 0}, {2, 0, 2, 1}}},
        {"zero width", {1, 2}, {0, 0, 0, 5}, {{}, {}}},
        {"nothing to share", {0, 0, 0}, {0, 0, 5, 5}, {{}, {}, {}}},
        {"classic", {6, 6, 4, 3, 2, 2, 1}, {0, 0, 6, 4},
         {{0, 0, 3, 2}, {0, 2, 3, 2}, {3, 0, 1.7142857142857142, 2.3333333333333335},
          {4.7142857142857144, 0, 1.2857142857142856, 2.3333333333333335}, {3, 2.3333333333333335, 1.2, 1.6666666666666665},
          {4.2, 2.3333333333333335, 1.2, 1.6666666666666665}, {5.4, 2.3333333333333335, 0.6, 1.6666666666666665}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = DiskTree::squarify(c.sizes, c.in);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.expected[i].x, 1e-9) << i;
            EXPECT_NEAR(got[i].y, c.expected[i].y, 1e-9) << i;
            EXPECT_NEAR(got[i].width, c.expected[i].width, 1e-9) << i;
            EXPECT_NEAR(got[i].height, c.expected[i].height, 1e-9) << i;
        }
    }
}

// Right areas, no overlap and staying inside together mean that the rectangle is tiled without
// gaps. The sizes are unsorted, so the area check also ties each result to its own input. The
// origin is not zero, so a layout that forgot the offset would fail.
TEST(DiskTreeSquarify, TilesTheRectangleInProportion) {
    std::mt19937 rng(7);
    // The lower bound keeps every size above zero; zero sizes are covered by the table above.
    std::uniform_real_distribution<double> size(0.5, 1000);
    for (int round = 0; round < 20; ++round) {
        std::vector<double> sizes(1 + round * 3);
        for (double& s : sizes)
            s = size(rng);
        const R in{10, 20, 300 + round * 7.0, 200};
        const auto rects = DiskTree::squarify(sizes, in);
        double total = 0;
        for (double s : sizes)
            total += s;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const R& a = rects[i];
            EXPECT_NEAR(a.width * a.height, sizes[i] / total * in.width * in.height, 1e-6);
            EXPECT_GE(a.x, in.x - 1e-9);
            EXPECT_GE(a.y, in.y - 1e-9);
            EXPECT_LE(a.x + a.width, in.x + in.width + 1e-6);
            EXPECT_LE(a.y + a.height, in.y + in.height + 1e-6);
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                const R& b = rects[j];
                // The overlap along one axis is the smaller right edge minus the larger left edge.
                // Spans 10..60 and 40..90 give 20, while 10..60 and 60..90 give 0, so neighbours
                // that share an edge pass. Two rectangles overlap only when both axes are
                // positive.
                const double ox = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
                const double oy = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
                EXPECT_FALSE(ox > 1e-6 && oy > 1e-6) << i << " overlaps " << j;
            }
        }
    }
}

} // namespace
} // namespace havlorn
