// The storage views' pure pieces: capacity segments and bar widths, the
// hatch, symbols, treemap tiles and transitions, the hover card's offset,
// not-scanned texts, the banner flags and the panes' header, selection
// and scanning texts.
#include "Havlorn/Model/Storage/CapacitySegment.h"
#include "Havlorn/Model/Storage/CleanupSheetModel.h"
#include "Havlorn/Model/Storage/StoragePalette.h"
#include "Havlorn/Model/Storage/StorageTexts.h"
#include "Havlorn/Model/Storage/TileStyle.h"
#include "Havlorn/Model/Storage/TreemapLayout.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

// Fills attributedBytes, which the capacity bar adds up. uniqueBytes stays untouched, and the
// tests of the summary header set it themselves.
DiskItem item(DiskCategory category, DiskSafety safety, std::uint64_t bytes, bool partial = false) {
    DiskItem i;
    i.category = category;
    i.safety = safety;
    i.attributedBytes = bytes;
    i.partial = partial;
    return i;
}

// Reduces segments to "id=bytes", so a failed comparison prints the order and the sizes in one
// readable list.
std::vector<std::string> ids(const std::vector<CapacitySegment>& segments) {
    std::vector<std::string> out;
    for (const auto& s : segments)
        out.push_back(s.id + "=" + std::to_string(s.bytes));
    return out;
}

// Segments come in a fixed category order and not in the order of the items. Within a category the
// safe part stands first under its own id and the rest follows, so the Docker items of 3 and 4
// bytes stay apart. The item of kind notScanned adds no segment, so its 50 bytes show up nowhere.
TEST(CapacitySegment, SegmentsPerCategoryThenOtherAndFree) {
    DiskScanResult r;
    r.items = {item(DiskCategory::docker, DiskSafety::safe, 3),
               item(DiskCategory::docker, DiskSafety::review, 4),
               item(DiskCategory::buildOutput, DiskSafety::safe, 10),
               item(DiskCategory::notScanned, DiskSafety::reportOnly, 50)};
    r.context = {{DiskCategory::systemAndApps, "~/.config", 20}};
    // The scan's own free figure is older than the reading: the bar never takes it.
    r.freeBytes = 999;
    // systemAndApps comes from the result's context and the others from its items. Together they
    // hold 10 + 20 + 3 + 4 = 37 bytes, the amount taken off the used space below.
    const std::vector<std::string> categories = {"buildOutput.safe=10", "systemAndApps=20", "docker.safe=3",
                                                 "docker=4"};
    // Appends the closing segments to a copy, as the categories are the same in all the rows.
    const auto with = [&](std::vector<std::string> tail) {
        auto all = categories;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // The volume reads as size, free, used. "Other" is the used space less the 37 bytes already
    // shown, so 900 gives 863 and 700 gives 663. In the last row used is smaller than 37 and
    // "other" is left out, while free is capped at the size, from 80 down to 50. A full disk still
    // gets a free segment of 0.
    const struct {
        std::string name;
        std::optional<HostVitals::Disk> volume;
        std::vector<std::string> expected;
    } cases[] = {
        {"no reading", std::nullopt, categories},
        {"a reading of nothing", HostVitals::Disk{}, categories},
        {"other and free", HostVitals::Disk{1000, 100, 900}, with({"other=863", "free=100"})},
        // 200 of 1000 bytes held back for root: df's used and available, the
        // held-back blocks as neither.
        {"blocks held for root", HostVitals::Disk{1000, 100, 700}, with({"other=663", "free=100"})},
        {"nothing free", HostVitals::Disk{1000, 0, 1000}, with({"other=963", "free=0"})},
        {"free beyond the size", HostVitals::Disk{50, 80, 0}, with({"free=50"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(CapacitySegment::segments(r, c.volume)), c.expected);
    }
    const auto docker = CapacitySegment::segments(r, std::nullopt);
    // Index 2 follows from the order above: buildOutput.safe, systemAndApps, docker.safe, docker.
    // Both Docker parts share a colour role, and the name and the last flag set the safe one
    // apart.
    EXPECT_EQ(docker[2],
              (CapacitySegment{"docker.safe", "Docker, safe to clear", 3, ColorRole::storageDocker, true}));
    EXPECT_EQ(docker[3], (CapacitySegment{"docker", "Docker", 4, ColorRole::storageDocker, false}));
}

// Three segments need two gaps of 1.5, which leaves 100 of the 103 points to share. One byte in a
// million would be 0.0001 wide and is raised to 2, while an empty segment stays at 0 although its
// gap is still counted. The raise isn't taken from the others, so the widths can add up to
// slightly more than the bar.
TEST(CapacitySegment, WidthsKeepGapsAndATwoPointFloor) {
    const std::vector<CapacitySegment> segs = {
        {"a", "A", 1, {}, false}, {"b", "B", 0, {}, false}, {"c", "C", 999'999, {}, false}};
    const auto w = CapacityBarGeometry::widths(segs, 103);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], 2) << "one byte still shows";
    EXPECT_EQ(w[1], 0);
    EXPECT_NEAR(w[2], 100 * 0.999999, 1e-9) << "103 less two gaps of 1.5";
    EXPECT_TRUE(CapacityBarGeometry::widths({}, 100).empty());
    // The floor also wins over the bar itself: a bar 1 point wide still gives its segment 2.
    EXPECT_EQ(CapacityBarGeometry::widths({{"a", "A", 5, {}, false}}, 1), std::vector<double>{2});
    EXPECT_EQ(CapacityBarGeometry::spokenValue({}), "");
    EXPECT_EQ(CapacityBarGeometry::tooltip({"docker.safe", "Docker, safe to clear", 0, {}, true}),
              "Docker, safe to clear: 0 KB");
}

// Each line rises from the bottom edge to the top and moves right by the full height. The first
// therefore starts 10 to the left of the square so that its corner is covered, and starts then
// advance by 3 up to 8, the last value short of the right edge at 10.
TEST(Hatch, SevenStripesInATenPointSquareAtSpacingThree) {
    const auto lines = Hatch::lines(0, 0, 10, 10, 3);
    std::vector<double> starts;
    for (const auto& l : lines) {
        EXPECT_EQ(l.y1, 10);
        EXPECT_EQ(l.y2, 0);
        EXPECT_EQ(l.x2 - l.x1, 10) << "45 degrees across the full height";
        starts.push_back(l.x1);
    }
    EXPECT_EQ(starts, (std::vector<double>{-10, -7, -4, -1, 2, 5, 8}));
    // A spacing of 0 gives no lines, since a step of 0 would never reach the right edge.
    EXPECT_TRUE(Hatch::lines(0, 0, 10, 10, 0).empty());
}

TEST(StoragePalette, SymbolsAndCapsules) {
    DiskItem sim = item(DiskCategory::systemAndApps, DiskSafety::safe, 1);
    sim.tool = "simctl";
    EXPECT_EQ(StoragePalette::symbolName(sim), "iphone");
    // The tool name has to match exactly. Another case or a trailing space falls back to the
    // symbol of the category.
    sim.tool = "Simctl ";
    EXPECT_EQ(StoragePalette::symbolName(sim), "gearshape");
    EXPECT_EQ(StoragePalette::color(DiskSafety::reportOnly), ColorRole::secondary);
    EXPECT_EQ(StoragePalette::capsuleText(DiskSafety::reportOnly), "Report only");
    // Goes through the full list of categories, so one added there without a symbol fails here.
    for (const DiskCategory c : allDiskCategories)
        EXPECT_FALSE(StoragePalette::symbolName(c).empty());
}

// ---- treemap ---------------------------------------------------------------------

DiskTreeNode node(std::string id, std::uint64_t bytes, std::vector<DiskTreeNode> children = {}) {
    DiskTreeNode n;
    n.id = std::move(id);
    // Copied from n.id because the parameter id was moved from on the line before and no longer
    // holds a dependable value.
    n.name = n.id;
    n.bytes = bytes;
    n.children = std::move(children);
    return n;
}

// A tile refers to its node through a pointer, so keep the tree in a local variable while its
// tiles are read, as the tests here do.
std::vector<std::string> tileIDs(const std::vector<TreemapTile>& tiles) {
    std::vector<std::string> out;
    for (const auto& t : tiles)
        out.push_back(t.node->id);
    return out;
}

// Each tile is drawn 1 point smaller on each side. A lone leaf in 100 × 50 becomes 98 × 48 at 1,
// 1, and two neighbours end up 2 points apart.
TEST(TreemapLayout, TilesAreInsetAndTinyOnesDropped) {
    const DiskTreeNode leaf = node("leaf", 10);
    const auto single = TreemapLayout::tiles(leaf, 100, 50);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].rect, (DiskTree::Rect{1, 1, 98, 48}));

    const DiskTreeNode level = node("root", 300, {node("a", 200), node("b", 100)});
    const auto two = TreemapLayout::tiles(level, 300, 100);
    EXPECT_EQ(tileIDs(two), (std::vector<std::string>{"a", "b"}));
    EXPECT_NEAR(two[1].rect.x - (two[0].rect.x + two[0].rect.width), 2, 1e-9) << "2 pt between neighbours";

    // The inset takes 2 points from a width or height of 2.5 and leaves 0.5, which is dropped.
    EXPECT_TRUE(TreemapLayout::tiles(level, 2.5, 100).empty());
    EXPECT_TRUE(TreemapLayout::tiles(level, 100, 2.5).empty());
    // With no bytes at all there are no shares to divide the area by, so the result is empty.
    EXPECT_TRUE(TreemapLayout::tiles(node("root", 0, {node("a", 0), node("b", 0)}), 100, 100).empty());
    const DiskTreeNode tiny = node("root", 1'000'001, {node("big", 1'000'000), node("tiny", 1)});
    EXPECT_EQ(tileIDs(TreemapLayout::tiles(tiny, 300, 100)), std::vector<std::string>{"big"})
        << "a sliver of 0.5 pt or less is dropped";
}

// startTransition takes the old tiles, their own starts, how far that earlier move had run, the
// old and new level ids, and the new tiles with the view size. For each new tile it returns the
// rectangle to start from, if there is one, and whether to fade in.
TEST(TreemapLayout, TransitionsMoveShrinkGrowOrFade) {
    const DiskTreeNode root =
        node("root", 300, {node("a", 200, {node("a1", 150), node("a2", 50)}), node("b", 100)});
    // A copy, so its nodes have other addresses than those in root. Old and new tiles can be
    // matched by id but not by pointer.
    const DiskTreeNode a = root.children[0];
    const auto rootTiles = TreemapLayout::tiles(root, 300, 100);
    const auto aTiles = TreemapLayout::tiles(a, 300, 100);

    // Drill into a: its children grow out of a's tile and fade in.
    const auto in = TreemapLayout::startTransition(rootTiles, {}, 1, "root", "a", aTiles, 300, 100);
    ASSERT_EQ(in.size(), 2u);
    for (const auto& s : in)
        EXPECT_EQ(s, (TreemapStart{rootTiles[0].rect, true}));

    // Back up: a shrinks from the whole view, b fades in where it belongs.
    const auto up = TreemapLayout::startTransition(aTiles, {}, 1, "a", "root", rootTiles, 300, 100);
    // The tile of the level just left starts from the full 300 × 100 without the inset, because
    // that level filled the view.
    EXPECT_EQ(up[0], (TreemapStart{DiskTree::Rect{0, 0, 300, 100}, false}));
    EXPECT_EQ(up[1], (TreemapStart{std::nullopt, true}));

    // A rescan of the same level: tiles that stay move from where they are.
    const DiskTreeNode rescan = node("root", 400, {node("a", 100), node("b", 200), node("c", 100)});
    const auto rescanTiles = TreemapLayout::tiles(rescan, 300, 100);
    const auto again =
        TreemapLayout::startTransition(rootTiles, {}, 1, "root", "root", rescanTiles, 300, 100);
    EXPECT_EQ(again[0].from, rootTiles[0].rect);
    EXPECT_FALSE(again[0].fadeIn);
    EXPECT_EQ(again[2], (TreemapStart{std::nullopt, true}));

    // Interrupted halfway: the start is what is on screen, not the target.
    const auto mid = TreemapLayout::startTransition(aTiles, in, 0.5, "a", "root", rootTiles, 300, 100);
    EXPECT_EQ(mid[0].from, (DiskTree::Rect{0, 0, 300, 100})) << "a is the old node: from the whole view";
    // Goes on from a to a1 while the first move is half done. At that moment a1 is drawn halfway
    // between the tile of a, where it started, and its own final place, and the new move begins
    // from that rectangle to avoid a jump.
    const auto deeper = TreemapLayout::startTransition(
        aTiles, in, 0.5, "a", "a1", TreemapLayout::tiles(a.children[0], 300, 100), 300, 100);
    EXPECT_EQ(deeper[0].from, TreemapLayout::interpolate(rootTiles[0].rect, aTiles[0].rect, 0.5));
}

// An old tile can serve as the start for one new tile. Without that rule both "dup" tiles would
// grow out of the same rectangle. The second one doesn't use up another tile's place either, so b
// still starts from its own.
TEST(TreemapLayout, TwoTilesOfOneIdGiveTheFirstTheStartAndFadeTheSecondIn) {
    const DiskTreeNode before = node("root", 300, {node("dup", 200), node("b", 100)});
    const DiskTreeNode after = node("root", 300, {node("dup", 150), node("dup", 100), node("b", 50)});
    const auto oldTiles = TreemapLayout::tiles(before, 300, 100);
    const auto newTiles = TreemapLayout::tiles(after, 300, 100);
    const auto starts = TreemapLayout::startTransition(oldTiles, {}, 1, "root", "root", newTiles, 300, 100);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0], (TreemapStart{oldTiles[0].rect, false}));
    EXPECT_EQ(starts[1], (TreemapStart{std::nullopt, true}));
    EXPECT_EQ(starts[2], (TreemapStart{oldTiles[1].rect, false}));
}

// hit returns the index of the tile under a point, or no value between tiles. The card's offset is
// the pointer plus 16 on each axis, limited so that the card fits.
TEST(TreemapLayout, HitsAndTheCardOffset) {
    const DiskTreeNode level = node("root", 300, {node("a", 200), node("b", 100)});
    const auto tiles = TreemapLayout::tiles(level, 300, 100);
    EXPECT_EQ(TreemapLayout::hit(tiles, 5, 50), 0u);
    const double gapX = tiles[0].rect.x + tiles[0].rect.width + 1;
    EXPECT_FALSE(TreemapLayout::hit(tiles, gapX, 50)) << "the gap between tiles";
    const struct {
        // Pointer position, view size and expected offset. For the second row 1100 + 16 is past
        // 1200 - 290 = 910, and 650 + 16 is past 700 - 170 = 530, so both limits apply. In the
        // third row the limits would be negative and become 0.
        double x, y, w, h, ex, ey;
    } cases[] = {
        {10, 10, 1200, 700, 26, 26},      // beside the pointer
        {1100, 650, 1200, 700, 910, 530}, // pushed back to fit 290 × 170
        {100, 100, 200, 120, 0, 0},       // smaller than the card: pinned to the corner
    };
    for (const auto& c : cases)
        EXPECT_EQ(TreemapLayout::cardOffset(c.x, c.y, c.w, c.h), std::make_pair(c.ex, c.ey));
}

// TileStyle::of decides all drawing details from the node, its rectangle, the matching item and
// five state flags. The tests change one side at a time: size, then flags, then a node without an
// item.
TEST(TileStyle, DrawingRulesFollowSizeStateAndCategory) {
    DiskItem web = item(DiskCategory::buildOutput, DiskSafety::safe, 1);
    web.id = "w";
    web.label = "node_modules";
    web.clean.kind = CleanAction::Kind::trash;
    DiskItem report = web;
    report.safety = DiskSafety::reportOnly;
    // The node and the item differ on purpose. The tile's name comes from the item's label and its
    // size from the node's 2,000,000 bytes, not from the single byte of the item.
    DiskTreeNode n = node("item:w", 2'000'000);
    n.itemID = "w";
    n.category = DiskCategory::buildOutput;
    n.safety = DiskSafety::safe;
    DiskTreeNode gap = node("notScanned:/p", 0);
    gap.category = DiskCategory::notScanned;
    using S = TileStyle::State;

    const auto big = TileStyle::of(n, {0, 0, 100, 60}, &web, S{true, false, false, false, false});
    EXPECT_EQ(big.name, "node_modules");
    EXPECT_EQ(big.size, "2 MB");
    // The name gives up 14 points for padding and 14 for the tick, leaving 72. The tick is 14 wide
    // and sits 4 from the right edge, so its x is 100 - 4 - 14 = 82.
    EXPECT_EQ(big.nameRect.width, 100 - 14 - 14) << "clear of the tick";
    ASSERT_TRUE(big.tick);
    EXPECT_EQ(*big.tick, (DiskTree::Rect{82, 4, 14, 14}));
    EXPECT_EQ(big.stripes, TileStyle::Stripes::diagonal);
    EXPECT_EQ(big.stripeOpacity, 0.32);
    EXPECT_EQ(big.outline, ColorRef(Rgba{0, 0, 0, 1.0}, 0.12));

    // At 50 × 30 the name still fits but the size line doesn't. The tick goes at a height of 26,
    // and the name goes at a width of 46.
    const auto nameOnly = TileStyle::of(n, {0, 0, 50, 30}, &web, S{true, false, false, false, false});
    EXPECT_EQ(nameOnly.name, "node_modules");
    EXPECT_TRUE(nameOnly.size.empty());
    EXPECT_TRUE(nameOnly.tick) << "27 pt high still has the tick";
    EXPECT_FALSE(TileStyle::of(n, {0, 0, 50, 26}, &web, S{true, false, false, false, false}).tick);
    EXPECT_TRUE(TileStyle::of(n, {0, 0, 46, 30}, &web, S{}).name.empty());

    // With the second and third flags both set, the accent outline replaces the thin dark one and
    // the fill is fully opaque.
    const auto both = TileStyle::of(n, {0, 0, 100, 60}, &web, S{false, true, true, false, false});
    EXPECT_EQ(both.outline, ColorRef(ColorRole::accent));
    EXPECT_EQ(both.outlineWidth, 2.5);
    EXPECT_EQ(both.fillTop, 1.0);

    // Here the fourth flag meets a report-only item and the tile is dimmed. Dimming wins over the
    // fifth flag, which is also set: the stripes fade to 0.12 and don't get the 0.6 that flag
    // gives below.
    const auto dim = TileStyle::of(n, {0, 0, 100, 60}, &report, S{false, false, true, true, true});
    EXPECT_TRUE(dim.dimmed);
    EXPECT_EQ(std::make_pair(dim.fillTop, dim.fillBottom), std::make_pair(0.22, 0.14));
    EXPECT_EQ(dim.stripeOpacity, 0.12);
    EXPECT_EQ(dim.nameInk.opacity, 0.35);

    // The fifth flag on its own strengthens the drawing. Outline opacity goes from 0.12 to 0.55
    // and the stripes from 0.32 to 0.6.
    const auto strong = TileStyle::of(n, {0, 0, 100, 60}, &web, S{false, false, false, false, true});
    EXPECT_EQ(strong.outline, ColorRef(Rgba{0, 0, 0, 1.0}, 0.55));
    EXPECT_EQ(strong.stripeOpacity, 0.6);

    // A folder that wasn't scanned has no item, so a null pointer has to be accepted. Its stripes
    // are vertical, and words stand where the size would be, since 0 bytes would be misleading.
    const auto unscanned = TileStyle::of(gap, {0, 0, 100, 60}, nullptr, S{});
    EXPECT_EQ(unscanned.stripes, TileStyle::Stripes::vertical);
    EXPECT_EQ(unscanned.stripeSpacing, 5);
    EXPECT_EQ(unscanned.size, "not scanned");
    EXPECT_EQ(unscanned.nameInk, ColorRef(ColorRole::primary, 0.85));
    EXPECT_TRUE(TileStyle::of(gap, {0, 0, 100, 60}, nullptr, S{false, false, false, true, false}).dimmed)
        << "nothing to clean without an item";

    // At a width of 3 the tile is drawn flat with no outline. At 0.5 it isn't drawn at all, the
    // same limit at which the layout drops tiles.
    const auto speck = TileStyle::of(n, {0, 0, 3, 40}, &web, S{});
    EXPECT_TRUE(speck.flat);
    EXPECT_EQ(speck.outlineWidth, 0);
    EXPECT_FALSE(TileStyle::of(n, {0, 0, 0.5, 40}, &web, S{}).visible);
}

// ---- texts -----------------------------------------------------------------------

TEST(StorageTexts, NotScannedReasonsInLinuxWords) {
    const std::pair<NotScanned::Reason, std::string> cases[] = {
        {NotScanned::Reason::needsConsent, "Left out until you include it"},
        {NotScanned::Reason::noAccess, "Couldn't be read"},
        {NotScanned::Reason::otherVolume, "On another disk"},
        {NotScanned::Reason::cloud, "In a cloud folder"},
        {NotScanned::Reason::personalMedia, "Personal media: never scanned"},
    };
    for (const auto& [reason, text] : cases)
        EXPECT_EQ(NotScannedText::reason(reason), text);
    DiskScanResult r;
    // The card line is looked up by path. A folder in the list gets its reason, and a path that
    // isn't listed gets no line.
    r.notScanned = {{"/home/dev/Pictures", NotScanned::Reason::personalMedia}};
    EXPECT_EQ(NotScannedText::cardLine("/home/dev/Pictures", r),
              "Not scanned: Personal media: never scanned");
    EXPECT_FALSE(NotScannedText::cardLine("/home/dev/Music", r));
}

// StorageBannerFlags::of turns the scan state into what the banners show: scanning, no access,
// partial, a warning and the progress text. Missing consent and other disks are expected gaps and
// raise nothing, while one partial item is enough for the partial flag in a scan that is otherwise
// complete.
TEST(StorageTexts, BannerFlags) {
    DiskScanResult complete;
    complete.complete = true;
    // complete is left at its default, which the table expects to count as partial. The noAccess
    // entry raises the flag beside it.
    DiskScanResult partialAndLocked;
    partialAndLocked.notScanned = {{"/x", NotScanned::Reason::noAccess}};
    DiskScanResult consentOnly = complete;
    consentOnly.notScanned = {{"/x", NotScanned::Reason::needsConsent},
                              {"/y", NotScanned::Reason::otherVolume}};
    DiskScanResult partialItem = complete;
    partialItem.items = {item(DiskCategory::docker, DiskSafety::safe, 1, true)};
    // Zero bytes found differs from no report yet: the text names the folder and says 0 KB.
    const DiskScanProgress zero{"~/.cache", 0, 0};
    const struct {
        std::string name;
        bool scanning;
        std::optional<DiskScanProgress> progress;
        std::optional<DiskScanResult> result;
        std::optional<std::string> warning;
        StorageBannerFlags expected;
    } cases[] = {
        {"nothing", false, std::nullopt, complete, std::nullopt, {}},
        {"before the first report",
         true,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {true, false, false, std::nullopt, "Scanning\u2026"}},
        {"zero bytes so far",
         true,
         zero,
         complete,
         std::nullopt,
         {true, false, false, std::nullopt, "Scanning ~/.cache\u2026 0 KB so far"}},
        {"partial and locked", false, std::nullopt, partialAndLocked, "w", {false, true, true, "w", ""}},
        {"consent and other disks only", false, std::nullopt, consentOnly, std::nullopt, {}},
        {"a partial item",
         false,
         std::nullopt,
         partialItem,
         std::nullopt,
         {false, false, true, std::nullopt, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto flags = StorageBannerFlags::of(c.scanning, c.progress, c.result, c.warning);
        EXPECT_EQ(flags, c.expected);
        // The 8 points of padding belong to the banners, so they go when no flag is set.
        EXPECT_EQ(flags.topPadding(), c.expected.any() ? 8 : 0);
    }
}

// ---- cleanup sheet ---------------------------------------------------------------

CleanupStep sheetStep(std::string rule, CleanupStep::Action action, std::uint64_t bytes,
                      bool terminalOnly = false) {
    CleanupStep s;
    s.item.ruleID = rule;
    // One name serves as rule, label, id and last part of the path, so the wanted texts can be
    // read straight from the call.
    s.item.label = rule;
    s.item.path = "/home/dev/" + rule;
    s.item.id = rule;
    s.item.uniqueBytes = bytes;
    s.item.clean.terminalOnly = terminalOnly;
    s.action = action;
    // Only tool commands have arguments. The one with an apostrophe is there to exercise the shell
    // quoting.
    if (action == CleanupStep::Action::toolCommand) s.argv = std::vector<std::string>{rule, "clean", "it's"};
    return s;
}

// The sheet is computed from the plan plus a few flags, and one plan is taken through review,
// running and finished. The summary adds up the steps, 5 + 7 = 12 bytes, and leaves out the 3 of
// the skipped item.
TEST(CleanupSheetModel, TitlesCardsAndButtonsFollowThePlanAndThePhase) {
    using A = CleanupStep::Action;
    CleanupPlan plan;
    plan.home = "/home/dev";
    plan.steps = {sheetStep("npm-cache", A::toolCommand, 5, true), sheetStep("claude-projects", A::trash, 7)};
    plan.holders = {{4242, 1, "vite", "x"}};
    plan.skipped = {{sheetStep("venv", A::trash, 3).item, "In use"}};
    using In = CleanupSheetModel::Input;

    // Input holds the plan's address and no copy, so the plan has to stay alive during the call.
    const auto review = CleanupSheetModel::of(In{&plan, false, false, false, {}, {}});
    EXPECT_EQ(review.title, "Clean up 2 items?");
    EXPECT_EQ(review.summary, "Frees about 12 bytes");
    EXPECT_TRUE(review.hasArchivable);
    std::vector<std::string> titles;
    for (const auto& c : review.cards)
        titles.push_back(c.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Will run", "Will move to Trash", "Will stop first", "Skipped"}));
    // The apostrophe can't stand inside single quotes. The text closes the quote, adds an escaped
    // apostrophe and opens the quote again, so the line can be pasted into a shell.
    EXPECT_EQ(review.cards[0].rows[0].detail, "npm-cache clean 'it'\\''s'");
    EXPECT_EQ(review.cards[0].rows[0].note, "Asks you to confirm, so it runs in a terminal only");
    // The plan's home folder is shortened to a tilde. It comes from plan.home, so the result
    // doesn't depend on the user running the test.
    EXPECT_EQ(review.cards[1].rows[0].detail, "~/claude-projects");
    EXPECT_EQ(review.cards[1].footer, "Space comes back when you empty the Trash.");
    EXPECT_FALSE(review.cards[2].bytes) << "holders have a count, no size";
    EXPECT_EQ(review.cards[2].rows[0].label,
              "vite (PID 4242) runs from a target, so it's skipped. Stop it from the tray, then try again.");
    EXPECT_EQ(review.cards[3].rows[0].note, "In use");
    EXPECT_EQ(review.cleanUp.tooltip, "Steps that ask you to confirm are left for Run in a terminal");
    EXPECT_EQ(review.runInTerminal.tooltip, "Moves to the Trash stay in Havlorn, so they can be put back");
    EXPECT_EQ(CleanupSheetModel::of(In{&plan, false, false, true, {}, {}}).dryRun.label, "Show Plan");

    const auto running = CleanupSheetModel::of(In{&plan, true, true, false, 100, {}});
    EXPECT_EQ(running.title, "Cleaning up\u2026");
    EXPECT_EQ(running.phase, CleanupSheetModel::Phase::running);
    // Until both free-space figures are known.
    EXPECT_EQ(running.summary, "Each step is checked again right before it runs.");
    EXPECT_FALSE(running.cleanUp.enabled);
    // The first flag is off again and the second still on, which means finished. Both free-space
    // figures are now given, so the summary can compare them.
    const auto done = CleanupSheetModel::of(In{&plan, false, true, false, 1'000'000, 3'000'000});
    EXPECT_EQ(done.title, "Cleanup finished");
    EXPECT_EQ(done.summary,
              "Free space: 1 MB before, 3 MB now. Space from the Trash comes back when you empty it.");

    CleanupPlan one;
    one.steps = {sheetStep("pip-cache", A::toolCommand, 1)};
    EXPECT_EQ(CleanupSheetModel::of(In{&one, false, false, false, {}, {}}).title, "Clean up 1 item?");
    CleanupPlan none;
    // A plan with skipped items but no steps counts as nothing to do.
    none.skipped = plan.skipped;
    const auto nothing = CleanupSheetModel::of(In{&none, false, false, false, {}, {}});
    EXPECT_EQ(nothing.title, "Nothing to clean up");
    EXPECT_EQ(nothing.summary, "Frees about 0 KB");
    // With no steps the four buttons that act on the plan are disabled, and cancel stays enabled
    // so that the sheet can be closed.
    for (const auto* b : {&nothing.copyScript, &nothing.dryRun, &nothing.runInTerminal, &nothing.cleanUp})
        EXPECT_FALSE(b->enabled) << b->label;
    EXPECT_TRUE(nothing.cancel.enabled);
}

TEST(CleanupSheetModel, RunAndDryRunLines) {
    const std::vector<std::string> many = {"1", "2", "3", "4", "5", "6", "7", "8"};
    // Keeps the last six lines, in order, so the newest output of a running tool stays in view.
    EXPECT_EQ(CleanupSheetModel::outputTail(many), (std::vector<std::string>{"3", "4", "5", "6", "7", "8"}));
    using R = CleanupRunner::StepResult;
    // Putting back is offered for a step that moved something to the Trash, directly or after
    // archiving, and not while the cleanup is still running. Finished commands, failures and steps
    // without a result have nothing to put back.
    const struct {
        std::optional<R> result;
        bool running;
        bool offered;
    } cases[] = {{R::trashedTo("/t", std::nullopt), false, true},
                 {R::archivedTo("/c", "/t", std::nullopt), false, true},
                 {R::trashedTo("/t", std::nullopt), true, false},
                 {R::done(), false, false},
                 {R::failed("x"), false, false},
                 {std::nullopt, false, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CleanupSheetModel::offersPutBack(c.result, c.running), c.offered);
    using O = CleanupDryRun::Line::Outcome;
    const struct {
        O outcome;
        const char* text;
        const char* symbol;
    } outcomes[] = {{O::wouldRun("pip3 cache purge"), "Would run: pip3 cache purge", "terminal"},
                    {O::wouldTrash("~/x y"), "Would move to the Trash: ~/x y", "trash"},
                    {O::skip("In use"), "Skipped: In use", "hand.raised"}};
    for (const auto& c : outcomes) {
        CleanupDryRun::Line line;
        line.outcome = c.outcome;
        EXPECT_EQ(CleanupSheetModel::dryRunText(line), c.text);
        EXPECT_EQ(CleanupSheetModel::dryRunSymbol(line), c.symbol);
    }
    // The tool's output: none when it printed nothing, at most eight lines.
    const struct {
        std::optional<std::string> printed;
        std::optional<std::string> shown;
    } outputs[] = {{std::nullopt, std::nullopt},
                   {"", std::nullopt},
                   {"\n", std::nullopt},
                   {"Would remove 3 files\n", "Would remove 3 files"},
                   {"1\n2\n3\n4\n5\n6\n7\n8", "1\n2\n3\n4\n5\n6\n7\n8"},
                   {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "1\n2\n3\n4\n5\n6\n7\n8"}};
    for (const auto& c : outputs) {
        CleanupDryRun::Line line;
        line.toolOutput = c.printed;
        EXPECT_EQ(CleanupSheetModel::toolOutput(line), c.shown) << c.printed.value_or("(none)");
    }
}

TEST(StorageTexts, SummaryHeaderFigureSentenceGrowthTrashAndCapacity) {
    // Stands in for the date formatter, so the growth text doesn't depend on locale or time zone.
    const auto day = [](Timestamp) { return std::string("3 Mar"); };
    DiskScanResult r;
    DiskItem safe = item(DiskCategory::safeToClear, DiskSafety::safe, 0);
    safe.id = "s";
    // The attributed size is 0 and the unique size 1.2 GB. The header shows 1.2 GB, so it adds up
    // uniqueBytes, the space that clearing would really free.
    safe.uniqueBytes = 1'200'000'000;
    DiskItem review = item(DiskCategory::buildOutput, DiskSafety::review, 0);
    review.id = "r";
    review.uniqueBytes = 340'000'000;
    r.items = {safe, review};
    r.notScanned = {{"/a", NotScanned::Reason::cloud}, {"/b", NotScanned::Reason::noAccess}};
    r.freeBytes = 100'000'000'000;
    r.trashBytes = 2'000'000;

    // The reading of a volume that holds 20 GB back for root: free is what a
    // user may still write, and used leaves the reserve out.
    const HostVitals::Disk volume{500'000'000'000, 100'000'000'000, 380'000'000'000};
    // The figure is the safe total alone. The 340 MB to review appear in the sentence but not in
    // the headline, and each folder left out counts, whatever the reason.
    const auto m = SummaryHeaderModel::of(r, DiskHistory::Growth{{}, 5'000'000, {}}, volume, day);
    EXPECT_EQ(m.figure, "1.2 GB");
    EXPECT_EQ(m.caption, "reclaimable");
    EXPECT_EQ(m.sentence, "Safe to clear 1.2 GB, Review first 340 MB, 2 folders not scanned");
    EXPECT_EQ(m.growth, "Grew 5 MB since 3 Mar");
    EXPECT_TRUE(m.grew);
    EXPECT_EQ(m.trash, "Trash 2 MB");
    EXPECT_EQ(m.capacityLine, "380 GB used of 500 GB, 100 GB free");

    // Nothing safe, no review, one place left out, a shrunk total, an empty Trash, no reading.
    DiskScanResult empty;
    empty.notScanned = {{"/a", NotScanned::Reason::cloud}};
    empty.trashBytes = 0;
    // The scan has a free figure here but there is no volume reading, and the capacity line stays
    // empty. It needs the reading and doesn't fall back on the scan.
    empty.freeBytes = 10;
    // A negative change reads as "Shrank" with the sign removed, and grew becomes false.
    const auto none =
        SummaryHeaderModel::of(empty, DiskHistory::Growth{{}, -5'000'000, {}}, std::nullopt, day);
    EXPECT_EQ(none.figure, "Nothing");
    EXPECT_EQ(none.caption, "safe to clear yet");
    EXPECT_EQ(none.sentence, "Safe to clear 0 KB, Review first 0 KB, 1 folder not scanned");
    EXPECT_EQ(none.growth, "Shrank 5 MB since 3 Mar");
    EXPECT_FALSE(none.grew);
    EXPECT_EQ(none.trash, std::nullopt);
    EXPECT_EQ(none.capacityLine, std::nullopt);

    // With no folder left out, the last part of the sentence is dropped and no "0 folders"
    // appears.
    EXPECT_EQ(SummaryHeaderModel::sentenceOf(1, 1, 0).find("not scanned"), std::string::npos);
    // No change and no earlier scan to compare with both give no growth text.
    EXPECT_EQ(SummaryHeaderModel::growthText(DiskHistory::Growth{{}, 0, {}}, "3 Mar"), std::nullopt);
    EXPECT_EQ(SummaryHeaderModel::growthText(std::nullopt, "3 Mar"), std::nullopt);
    // The most negative delta has no positive twin; its magnitude must not overflow.
    EXPECT_EQ(SummaryHeaderModel::growthText(DiskHistory::Growth{{}, INT64_MIN, {}}, "d")->substr(0, 7),
              "Shrank ");
    EXPECT_EQ(SummaryHeaderModel::capacityText(HostVitals::Disk{}), std::nullopt) << "a reading of nothing";
}

TEST(StorageTexts, SelectionAndScanningLines) {
    // Holds the text already produced beside the wanted one, so calls to different functions can
    // share a table.
    struct Case {
        std::string got, want;
    };
    // The fields are the folder, the bytes and the number of items so far. The title uses the
    // folder and the line below it the other two. One item is singular and zero is plural.
    const DiskScanProgress one{"~/.cache", 0, 1};
    const DiskScanProgress many{"~/code", 1'200'000'000, 34};
    const DiskScanProgress zero{"~", 0, 0};
    const Case cases[] = {
        {StoragePaneText::selection(1, 0), "About 0 KB selected, 1 item"},
        {StoragePaneText::selection(3, 4'200'000'000), "About 4.2 GB selected, 3 items"},
        {StoragePaneText::scanningTitle(std::nullopt), "Scanning\u2026"},
        {StoragePaneText::scanningTitle(many), "Scanning ~/code\u2026"},
        {StoragePaneText::scanningLine(std::nullopt), "Measuring sizes, never reading contents"},
        {StoragePaneText::scanningLine(one), "0 KB found so far, 1 item"},
        {StoragePaneText::scanningLine(zero), "0 KB found so far, 0 items"},
        {StoragePaneText::scanningLine(many), "1.2 GB found so far, 34 items"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

} // namespace
} // namespace havlorn
