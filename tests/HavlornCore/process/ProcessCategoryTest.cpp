/*
 * Checks how an app's processes are sorted into categories by name and summed into breakdown rows.
 * categoryOf() picks one category from the name and the main-process flag, and
 * AppBreakdown::rows() groups its input by that category, giving a sum and a process count per
 * row.
 */
#include "HavlornCore/process/ProcessCategory.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

TEST(ProcessCategory, categoriesByName) {
    struct Case {
        const char* name;
        bool isMain;
        ProcessCategory expected;
    };
    // The last two cases fix the precedence: "Web Content" wins over "(GPU)", and the main flag
    // wins over what the name says.
    for (const Case& c : {Case{"Browser Web Content", false, ProcessCategory::windows},
                          Case{"Editor Helper (GPU)", false, ProcessCategory::gpu},
                          Case{"Editor Helper (Plugin)", false, ProcessCategory::extensions},
                          Case{"Some Widget.appex", false, ProcessCategory::extensions},
                          Case{"Network Service", false, ProcessCategory::network},
                          Case{"Editor Helper", false, ProcessCategory::other},
                          Case{"Web Content (GPU)", false, ProcessCategory::windows},
                          Case{"Network Service", true, ProcessCategory::main}})
        EXPECT_EQ(categoryOf(c.name, c.isMain), c.expected) << c.name;
}

TEST(ProcessCategory, rawValuesAndTitles) {
    EXPECT_EQ(allProcessCategories().size(), 6u);
    // Raw values must survive a round trip; the lookup refuses text that isn't a raw value, such
    // as "GPU".
    for (ProcessCategory c : allProcessCategories())
        EXPECT_EQ(processCategoryFromRaw(rawValue(c)), c);
    EXPECT_EQ(processCategoryFromRaw("GPU"), std::nullopt);
    EXPECT_EQ(title(ProcessCategory::main), "Main Process");
    EXPECT_EQ(title(ProcessCategory::other), "Other Processes");
}

TEST(AppBreakdown, sumsSortsAndBreaksTies) {
    EXPECT_TRUE(AppBreakdown::rows({}).empty());
    auto rows = AppBreakdown::rows({{"Web Content", false, 5},
                                    {"Helper (GPU)", false, 5},
                                    {"App", true, 9},
                                    {"x", false, 1},
                                    {"y", false, 1},
                                    {"z", false, 1}});
    // Rows run from the largest sum down. At 5 each, gpu comes before windows although the input
    // had them the other way round, so ties don't follow input order. x, y and z fall into one row
    // with sum 3 and count 3.
    EXPECT_EQ(rows, (std::vector<BreakdownRow>{{ProcessCategory::main, 9, 1},
                                               {ProcessCategory::gpu, 5, 1},
                                               {ProcessCategory::windows, 5, 1},
                                               {ProcessCategory::other, 3, 3}}));
}

} // namespace
