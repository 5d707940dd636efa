// Grouping of stale node_modules rows, the safe and review figures, and the
// menu bar's gigabyte figure.
#include "HavlornCore/disk/DiskGrouping.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

// Total bytes are set to twice the unique bytes, so a sum over the wrong field shows up as a
// doubled figure. The rule doubles as the title.
DiskItem item(std::string rule, std::string path, DiskSafety safety, std::uint64_t unique,
              CleanAction::Kind kind = CleanAction::Kind::trash, DiskCategory category = DiskCategory::buildOutput) {
    DiskItem i(rule, rule, "tool", path, category, safety, unique * 2, unique, 1, std::nullopt, std::nullopt,
               CleanAction{kind, {}, {}, {}, {}}, "", {}, std::nullopt, true, std::nullopt, std::nullopt, false,
               false, {}, std::nullopt);
    return i;
}

std::vector<std::string> ids(const std::vector<DiskListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.id());
    return out;
}

TEST(DiskGrouping, GathersStaleNodeModules) {
    const std::vector<DiskItem> items = {
        item("pip-cache", "/h/.cache/pip", DiskSafety::safe, 10),
        item("node-modules-stale", "/h/a/node_modules", DiskSafety::review, 5),
        item("npm-cache", "/h/.npm", DiskSafety::safe, 7),
        item("node-modules-stale", "/h/b/node_modules", DiskSafety::safe, 6),
        item("node-modules-stale", "/h/c/node_modules", DiskSafety::safe, 1),
    };
    // The stale rows collapse into one group placed where the first of them stood, between
    // pip-cache and npm-cache. Its id ends in "review" because one member needs review, although
    // the other two are safe.
    const auto rows = DiskGrouping::rows(items, 90);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"pip-cache:/h/.cache/pip", "group:node-modules-stale:review",
                                                   "npm-cache:/h/.npm"}));
    const auto& group = std::get<DiskItemGroup>(rows[1].value);
    EXPECT_EQ(group.title, "node_modules in 3 projects untouched for 90 days");
    // Members keep their input order, and the group's size is the sum 5 + 6 + 1 = 12.
    EXPECT_EQ(group.items, (std::vector<DiskItem>{items[1], items[3], items[4]}));
    EXPECT_EQ(group.uniqueBytes(), 12u);

    // A single stale folder stays an ordinary row, since a group needs more than one member.
    const std::vector<DiskItem> single = {items[3], items[0]};
    EXPECT_EQ(ids(DiskGrouping::rows(single, 30)),
              (std::vector<std::string>{"node-modules-stale:/h/b/node_modules", "pip-cache:/h/.cache/pip"}));
    EXPECT_TRUE(DiskGrouping::rows({}, 90).empty());
}

TEST(DiskGrouping, SafeAndReviewFigures) {
    DiskScanResult r;
    // A blocked item still counts in the safe list and total, but may not be ticked in advance.
    DiskItem blocked = item("b", "/h/b", DiskSafety::safe, 100);
    blocked.blocked = "node is running in this folder";
    r.items = {item("small", "/h/s", DiskSafety::safe, 5),
               item("report", "/h/r", DiskSafety::reportOnly, 1000),
               item("none", "/h/n", DiskSafety::safe, 50, CleanAction::Kind::none),
               item("chat", "/h/c", DiskSafety::safe, 60, CleanAction::Kind::trash, DiskCategory::agentHistory),
               item("review", "/h/v", DiskSafety::review, 3),
               blocked,
               item("big", "/h/g", DiskSafety::safe, 500, CleanAction::Kind::toolCommand)};
    std::vector<std::string> safe, review, ticked;
    for (const auto& i : safeItems(r))
        safe.push_back(i.ruleID);
    for (const auto& i : reviewItems(r))
        review.push_back(i.ruleID);
    for (const auto& i : preTickable(r))
        ticked.push_back(i.ruleID);
    // Sorted by unique bytes, largest first: 500, 100, 60, 50, 5. Items that are blocked or have
    // no action are included.
    EXPECT_EQ(safe, (std::vector<std::string>{"big", "b", "chat", "none", "small"}));
    // Safety level goes before size here: the 3-byte review item precedes the 1000-byte
    // report-only one.
    EXPECT_EQ(review, (std::vector<std::string>{"review", "report"}));
    // Ticked items keep the scan's order instead of being sorted by size. The item without an
    // action, the agent history and the blocked item are left out.
    EXPECT_EQ(ticked, (std::vector<std::string>{"small", "big"}));
    // 5 + 50 + 60 + 100 + 500 = 715.
    EXPECT_EQ(safeTotal(r), 715u); // uniqueBytes, not bytes
    EXPECT_EQ(reviewTotal(r), 1003u);
}

TEST(DiskMenuBarFigure, GigabytesAndWhenToShow) {
    // Figures are in decimal gigabytes with halves rounded up, so 12.5 gives 13, and nothing goes
    // below "1 GB".
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "1 GB"}, {1'400'000'000, "1 GB"}, {1'500'000'000, "2 GB"}, {12'500'000'000, "13 GB"}, {400'000'000, "1 GB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(DiskMenuBarFigure::gigabytes(bytes), text) << bytes;

    DiskRules rules;
    rules.menuBarThreshold = 10'000'000'000;
    // The threshold is inclusive: exactly 10,000,000,000 bytes shows the figure and one byte less
    // hides it. A nonzero third argument hides it at any size tried here.
    EXPECT_EQ(DiskMenuBarFigure::text(10'000'000'000, rules, 0), "10 GB");
    EXPECT_EQ(DiskMenuBarFigure::text(9'999'999'999, rules, 0), std::nullopt);
    EXPECT_EQ(DiskMenuBarFigure::text(20'000'000'000, rules, 1), std::nullopt);
    rules.menuBarThreshold = 0;
    // Zero bytes show nothing even when the threshold is also zero, so the "1 GB" minimum never
    // appears for an empty total.
    EXPECT_EQ(DiskMenuBarFigure::text(0, rules, 0), std::nullopt);
    rules.showInMenuBar = false;
    EXPECT_EQ(DiskMenuBarFigure::text(20'000'000'000, rules, 0), std::nullopt);
}

} // namespace
} // namespace havlorn
