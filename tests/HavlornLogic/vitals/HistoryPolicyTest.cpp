/*
 * Checks the labels of the history ranges, the choice of how many days to keep, and that a menu
 * bar flag reaches its store callback on a change.
 */
#include "HavlornLogic/vitals/HistoryPolicy.h"
#include "HavlornLogic/vitals/MenuBarInsertion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace havlorn {
namespace {

TEST(HistoryPolicy, Titles) {
    std::vector<std::string> titles;
    for (double hours : HistoryPolicy::rangesHours)
        titles.push_back(HistoryPolicy::title(hours));
    EXPECT_EQ(titles, (std::vector<std::string>{"1 Hour", "6 Hours", "12 Hours", "24 Hours", "7 Days",
                                                "30 Days", "1 Year"}));
    // Part hours are cut off, not rounded, and a value that is not finite counts as 0.
    EXPECT_EQ(HistoryPolicy::title(2.9), "2 Hours");
    EXPECT_EQ(HistoryPolicy::title(INFINITY), "0 Hours");
}

TEST(HistoryPolicy, KeepDays) {
    EXPECT_EQ(HistoryPolicy::keepDays(90), 90);
    EXPECT_EQ(HistoryPolicy::keepDays(30), 30);
    // 60 is not an accepted choice, so it falls back to 365 just as a missing setting does.
    EXPECT_EQ(HistoryPolicy::keepDays(60), 365);
    EXPECT_EQ(HistoryPolicy::keepDays(std::nullopt), 365);
}

TEST(MenuBarInsertion, StoresOnlyChanges) {
    std::vector<bool> stored;
    MenuBarInsertion insertion(false, [&](bool v) { stored.push_back(v); });
    EXPECT_TRUE(stored.empty());
    insertion.set(true);
    // Equal to the value already held, so the callback stays silent and stored gets one true.
    insertion.set(true);
    EXPECT_TRUE(insertion.shown());
    insertion.set(false);
    EXPECT_EQ(stored, (std::vector<bool>{true, false}));
}

} // namespace
} // namespace havlorn
