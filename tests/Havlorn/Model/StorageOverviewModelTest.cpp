// The Storage tab's overview figures: the disk tile, the strip and donut,
// Worth a Look and its limits, the bar's segment widths and Largest Folders.
#include "Havlorn/Model/Storage/StorageOverviewModel.h"

#include "Havlorn/Model/Storage/StoragePalette.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

// Sizes in these tests are decimal, so 300 * GB has to come out of the formatter as exactly "300
// GB"; a power of two here would break the expected texts.
constexpr std::uint64_t GB = 1'000'000'000;

// All three byte counts get the same value, so a test built on this helper doesn't show which of
// them a figure is summed from. The id is derived from the path once, here: a test that assigns
// another path later keeps the old id.
DiskItem item(std::string label, DiskCategory category, DiskSafety safety, std::uint64_t bytes) {
    DiskItem i;
    i.label = label;
    i.path = "/home/dev/" + label;
    i.id = "rule:" + i.path;
    i.category = category;
    i.safety = safety;
    i.bytes = i.uniqueBytes = i.attributedBytes = bytes;
    return i;
}

// A fixed clock keeps relative texts such as "yesterday" independent of the day the tests run.
const Timestamp kNow = Timestamp::fromSecondsSince1970(1'800'000'000);

// The result is passed on as a pointer, so it must outlive the call to of(); nullptr stands for no
// scan yet. The arguments come in the order total, free, used, the same as the fields of
// HostVitals::Disk, and the defaults add up: 200 + 300 = 500 GB.
StorageOverviewModel::Inputs inputs(const DiskScanResult* result, std::uint64_t total = 500 * GB,
                                    std::uint64_t free = 200 * GB, std::uint64_t used = 300 * GB) {
    StorageOverviewModel::Inputs in;
    in.volumeName = "nvme0n1p2";
    in.volume = HostVitals::Disk{total, free, used};
    in.result = result;
    in.now = kNow;
    in.localeID = "en_US";
    return in;
}

// Joins name and figure so that one comparison checks the order, the names and the sizes of the
// slices together.
std::vector<std::string> sliceNames(const StorageOverviewModel& m) {
    std::vector<std::string> out;
    for (const auto& s : m.slices)
        out.push_back(s.name + "=" + s.detail);
    return out;
}

TEST(StorageOverviewModel, NoScanShowsTheDiskAndEverythingElse) {
    const auto m = StorageOverviewModel::of(inputs(nullptr));
    EXPECT_EQ(m.title, "nvme0n1p2");
    EXPECT_EQ(m.value, "200");
    EXPECT_EQ(m.unit, "GB");
    EXPECT_EQ(m.caption, "Free of 500 GB");
    EXPECT_EQ(m.pill, "60% used");
    EXPECT_EQ(m.stats, (std::vector<std::pair<std::string, std::string>>{
                           {"Used", "300 GB"}, {"Safe to clear", "0 KB"}, {"Last scan", "Not yet"}}));
    EXPECT_EQ(sliceNames(m), std::vector<std::string>{"Everything else=300 GB"});
    ASSERT_EQ(m.parts.size(), 2u) << "other used and free are always passed";
    EXPECT_EQ(m.parts[0].value, 300.0 * GB);
    EXPECT_EQ(m.parts[1], (StorageOverviewModel::Part{ColorRole::track, 200.0 * GB}));
    EXPECT_EQ(m.center, "300 GB");
    EXPECT_FALSE(m.freeSafeButton);
    EXPECT_TRUE(m.worth.empty());
    EXPECT_EQ(WorthPlaceholder::of(false).title, "Scan to find space to free");
}

TEST(StorageOverviewModel, UsageGroupsByCategoryLargestFirstAndDropsEmptyOnes) {
    DiskScanResult r;
    r.home = "/home/dev";
    // 86400 seconds is one day before kNow, which the last statistic has to put as "yesterday".
    r.finishedAt = kNow - 86400;
    // The two build output items add up to 10 + 25 = 35 GB and so pass Docker's 30 GB, although
    // neither does alone: grouping has to come before sorting. The item of 0 bytes would be the
    // whole of its category, which therefore gets no slice. What is left of the used space is 300
    // - 65 = 235 GB.
    r.items = {item("a", DiskCategory::buildOutput, DiskSafety::safe, 10 * GB),
               item("b", DiskCategory::docker, DiskSafety::review, 30 * GB),
               item("c", DiskCategory::buildOutput, DiskSafety::review, 25 * GB),
               item("d", DiskCategory::aiModels, DiskSafety::reportOnly, 0)};
    const auto m = StorageOverviewModel::of(inputs(&r));
    EXPECT_EQ(sliceNames(m),
              (std::vector<std::string>{"Build output=35 GB", "Docker=30 GB", "Everything else=235 GB"}));
    EXPECT_EQ(m.scanned, 65 * GB);
    EXPECT_EQ(m.other, 235 * GB);
    // Two categories, then other used space, then free space.
    ASSERT_EQ(m.parts.size(), 4u);
    EXPECT_EQ(m.parts[0].color, ColorRef(StoragePalette::color(DiskCategory::buildOutput)));
    EXPECT_EQ(m.stats[1].second, "10 GB");
    EXPECT_EQ(m.stats[2].second, "yesterday");
    EXPECT_EQ(m.freeSafeButton, "Free 10 GB of safe items");

    // Categorised bytes above the used space: no other slice, a zero other part.
    const auto full = StorageOverviewModel::of(inputs(&r, 500 * GB, 480 * GB, 20 * GB));
    // 65 GB of items against 20 GB used: the unsigned subtraction has to stop at 0, as wrapping
    // round would give an enormous remainder. The parts keep their count even so, which leaves the
    // zero at index 2, after the two categories.
    EXPECT_EQ(full.other, 0u);
    EXPECT_EQ(sliceNames(full).size(), 2u);
    EXPECT_EQ(full.parts.size(), 4u);
    EXPECT_EQ(full.parts[2].value, 0.0);
}

TEST(StorageOverviewModel, TotalsAndPercentEdges) {
    struct Case {
        std::optional<HostVitals::Disk> volume;
        std::uint64_t total, used;
        const char* pill;
    };
    // The percentage is taken from used / (used + free), not from the total: in the last case 20 /
    // (20 + 80) gives 20, where 20 / 250 would give 8. In the third, 2 / 3 is 66.67 and is cut to
    // 66. A missing or zeroed volume makes the divisor 0 and must still yield "0% used".
    const std::vector<Case> cases{
        {std::nullopt, 0, 0, "0% used"}, // no reading yet
        {HostVitals::Disk{}, 0, 0, "0% used"},
        {HostVitals::Disk{3 * GB, 1 * GB, 2 * GB}, 3 * GB, 2 * GB, "66% used"}, // truncated, not rounded
        // Blocks held back for root are neither used nor free: df's 20 %, not 69 %.
        {HostVitals::Disk{250 * GB, 80 * GB, 20 * GB}, 250 * GB, 20 * GB, "20% used"},
    };
    for (const auto& c : cases) {
        auto in = inputs(nullptr);
        in.volume = c.volume;
        const auto m = StorageOverviewModel::of(in);
        EXPECT_EQ(m.total, c.total);
        EXPECT_EQ(m.used, c.used);
        EXPECT_EQ(m.stats.front().second, ByteCountFormatter::fileString(c.used));
        EXPECT_EQ(m.pill, c.pill);
    }
    const auto empty = StorageOverviewModel::of(inputs(nullptr, 0, 0, 0));
    EXPECT_TRUE(empty.slices.empty()) << "nothing used: the donut shows its empty text";
}

TEST(StorageOverviewModel, WorthALookKeepsTheTwelveLargestActionableItems) {
    DiskScanResult r;
    r.home = "/home/dev";
    // Exactly 50,000,000 bytes sits on the threshold and must stay out of the list, which takes
    // larger items alone. Being safe, it still counts towards the header button.
    r.items.push_back(item("exact", DiskCategory::buildOutput, DiskSafety::safe, 50'000'000));
    r.items.push_back(item("report", DiskCategory::aiModels, DiskSafety::reportOnly, 90 * GB));
    auto blocked = item("blocked", DiskCategory::buildOutput, DiskSafety::safe, 80 * GB);
    blocked.blocked = "in use";
    r.items.push_back(blocked);
    // Sizes cycle through 1, 2 and 3 GB, giving four items of 3 GB, four of 2 GB and five of 1 GB,
    // plus i13 one byte above the threshold. Twelve places hold 4 + 4 + 4, so i12 and i13 drop
    // out.
    for (int i = 0; i < 14; ++i)
        r.items.push_back(item("i" + std::to_string(i), DiskCategory::safeToClear, DiskSafety::review,
                               i == 13 ? 50'000'001 : GB * static_cast<std::uint64_t>(1 + i % 3)));
    r.items.back().ifRemoved = "Rebuilt on the next install";
    r.items.back().path = "/opt/cache";
    const auto m = StorageOverviewModel::of(inputs(&r));
    // The count is taken before the list is cut to twelve rows, so it can exceed the number of
    // rows.
    EXPECT_EQ(m.worthCount, 14u) << "one byte over the threshold counts; report-only and blocked never";
    ASSERT_EQ(m.worth.size(), 12u);
    std::vector<std::string> titles;
    for (const auto& row : m.worth)
        titles.push_back(row.title);
    // Equal sizes keep the scan's order; the two smallest are left out.
    EXPECT_EQ(titles, (std::vector<std::string>{"i2", "i5", "i8", "i11", "i1", "i4", "i7", "i10", "i0", "i3",
                                                "i6", "i9"}));
    EXPECT_EQ(m.worth[0], (StorageOverviewModel::WorthRow{
                              "rule:/home/dev/i2", "trash", StoragePalette::color(DiskCategory::safeToClear),
                              "i2", "~/i2", "3 GB", "Review first", "Free 3 GB"}));
    // The header figure counts every safe item, the blocked one too.
    EXPECT_EQ(m.freeSafeButton, "Free 80.05 GB of safe items");

    // A row's detail: a path outside home in full, then what removing it means.
    r.items.resize(3);
    // The three items kept by the resize are the one on the threshold, the report-only one and the
    // blocked one. None of them qualifies, so this new item has to be the single row.
    r.items.push_back(item("x", DiskCategory::docker, DiskSafety::safe, 2 * GB));
    r.items.back().path = "/opt/cache";
    r.items.back().ifRemoved = "Rebuilt on the next install";
    const auto one = StorageOverviewModel::of(inputs(&r));
    ASSERT_EQ(one.worth.size(), 1u);
    EXPECT_EQ(one.worth[0].detail, "/opt/cache. Rebuilt on the next install");
    EXPECT_EQ(one.worth[0].symbol, "shippingbox");
}

// The line needs both the scanning flag and a progress value, so the test takes away one at a
// time.
TEST(StorageOverviewModel, ScanningLineOnlyWhileScanningWithProgress) {
    auto in = inputs(nullptr);
    in.progress = DiskScanProgress{"~/code", 1'500'000'000, 3};
    EXPECT_FALSE(StorageOverviewModel::of(in).scanningLine) << "left-over progress after the scan";
    in.scanning = true;
    EXPECT_EQ(StorageOverviewModel::of(in).scanningLine, "Scanning ~/code, 1.5 GB so far");
    in.progress.reset();
    EXPECT_FALSE(StorageOverviewModel::of(in).scanningLine);
}

TEST(CategoryBarWidths, SharesLessTheGapWithATwoPointFloor) {
    struct Case {
        std::vector<double> values;
        double width;
        std::vector<double> expected;
    };
    // A part's width is its share of the full width less 2: for 3 and 1 in 402 that is 301.5 - 2
    // and 100.5 - 2. A positive part never falls below 2, while a zero part stays at 0. Shares are
    // taken from the sum or from 1, whichever is larger, so 0.25 in 100 gives 25 - 2 = 23 instead
    // of half the bar.
    const std::vector<Case> cases{
        {{3, 1}, 402, {299.5, 98.5}}, {{}, 402, {}},
        {{0, 100}, 102, {0, 100}},    {{0.001, 1000}, 102, {2, 100}}, // a tiny part still shows
        {{0, 0}, 100, {0, 0}},        {{0.25, 0.25}, 100, {23, 23}},  // a sum below 1 covers only its share
    };
    for (const auto& c : cases) {
        const auto widths = categoryBarWidths(c.values, c.width);
        // Stops the test on a length mismatch, since the loop below indexes both vectors by the
        // same counter.
        ASSERT_EQ(widths.size(), c.expected.size());
        for (std::size_t i = 0; i < widths.size(); ++i)
            EXPECT_NEAR(widths[i], c.expected[i], 1e-3) << c.width << " part " << i;
    }
}

// The bytes are taken as given and not summed from the children, which lets a test give a parent 0
// bytes above children that have some.
DiskTreeNode node(std::string id, std::uint64_t bytes, std::vector<DiskTreeNode> children = {},
                  std::optional<std::string> path = std::nullopt) {
    DiskTreeNode n;
    n.id = id;
    n.name = id;
    n.bytes = bytes;
    n.category = DiskCategory::buildOutput;
    n.path = std::move(path);
    n.children = std::move(children);
    return n;
}

TEST(LargestFolderRow, FlattensTheSecondLevelLargestFirstAtMostTen) {
    EXPECT_TRUE(LargestFolderRow::of(nullptr, "/home/dev").empty());

    std::vector<DiskTreeNode> build;
    // b0 to b10 get 100 to 110 bytes, so the tree holds thirteen candidates with d1 and cat:empty,
    // and b2, b1 and b0 are cut. b5 has 105 bytes, the same as cat:empty, which comes earlier in
    // the tree and so wins the tie.
    for (int i = 0; i < 11; ++i)
        build.push_back(node("b" + std::to_string(i), 100 + static_cast<std::uint64_t>(i)));
    build[0].path = "/home/dev/web/node_modules";
    auto root = node("root", 0,
                     {node("cat:docker", 400, {node("d1", 400, {}, "/var/lib/docker")}),
                      node("cat:empty", 105), node("cat:build", 0, build)});
    const auto rows = LargestFolderRow::of(&root, "/home/dev");
    std::vector<std::string> ids;
    for (const auto& r : rows)
        ids.push_back(r.id);
    // A childless first-level node competes itself; equal sizes keep tree order.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"d1", "b10", "b9", "b8", "b7", "b6", "cat:empty", "b5", "b4", "b3"}));
    // Fractions are relative to the largest row, here 400 bytes, and not to the sum of the rows.
    EXPECT_DOUBLE_EQ(rows[0].fraction, 1.0);
    EXPECT_DOUBLE_EQ(rows[1].fraction, 110.0 / 400.0);
    EXPECT_EQ(rows[0].pathText, "/var/lib/docker");
    EXPECT_FALSE(rows[1].path);

    // The largest size is the divisor of the fractions, so a tree of empty folders is the case
    // where it becomes 0.
    auto tiny = node("root", 0, {node("cat", 0, {node("z", 0, {}, "/home/dev/web/node_modules")})});
    const auto zero = LargestFolderRow::of(&tiny, "/home/dev");
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].fraction, 0.0) << "a largest folder of 0 bytes gives empty bars";
    EXPECT_EQ(zero[0].pathText, "~/web/node_modules");
    EXPECT_EQ(zero[0].size, "0 KB");
}

} // namespace
} // namespace havlorn
