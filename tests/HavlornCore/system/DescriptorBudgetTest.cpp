#include "HavlornCore/system/DescriptorBudget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

using namespace havlorn;

// Under the limits a machine gives: a desktop's raised one, a small box's
// (where half would leave stat, statm and io of a busy table unkept), a low
// one and one too low to keep anything.
TEST(DescriptorBudget, LeavesTheRestOfTheProgramItsPart) {
    const std::vector<std::pair<std::uint64_t, std::size_t>> cases{
        {524288, 32768}, {65536, 32768}, {20000, 15904}, {8192, 4096}, {4096, 2048},
        {2048, 1024},    {1024, 256},    {768, 0},       {0, 0},
    };
    for (const auto& [limit, allowance] : cases)
        EXPECT_EQ(DescriptorBudget::allowanceFor(limit), allowance) << limit;
}

// Places run out at the allowance, come back as their holders go, and a
// lowered limit leaves the holders over it until they let go.
TEST(DescriptorBudget, PlacesAreCountedOnceForEveryHolder) {
    DescriptorBudget budget(1024); // 256 places
    std::vector<DescriptorBudget::Share> first, second;
    for (int i = 0; i < 200; ++i)
        first.push_back(budget.take());
    for (int i = 0; i < 100; ++i)
        if (auto place = budget.take()) second.push_back(std::move(place));
    EXPECT_EQ(second.size(), 56u);
    EXPECT_EQ(budget.held(), 256u);
    EXPECT_FALSE(budget.take());

    first.resize(100);
    EXPECT_EQ(budget.held(), 156u);
    DescriptorBudget::Share moved = std::move(second.back());
    second.pop_back();
    EXPECT_EQ(budget.held(), 156u) << "a moved place is still one";
    EXPECT_TRUE(budget.take());

    budget.resize(0);
    EXPECT_TRUE(budget.over());
    EXPECT_FALSE(budget.take());
    first.clear();
    second.clear();
    moved.reset();
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_FALSE(budget.over());
}
