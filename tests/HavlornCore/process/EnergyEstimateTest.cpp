/*
 * Checks the battery impact rating and the totals for a process tree. EnergyEstimator turns a
 * process's share of the summed energy into low, medium or high, and TreeUsage::aggregate applies
 * the same thresholds to the members' combined share while adding up their CPU and footprint. The
 * raw values and labels are tested separately.
 */
#include "HavlornCore/process/EnergyEstimate.h"
#include "HavlornCore/process/TreeUsage.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace havlorn;

namespace {

// Energy comes second here but last in ResourceUsage. The fixed start time 7 has to match the
// identities given to aggregate().
ResourceUsage use(std::int32_t pid, std::uint64_t energy, double cpu = 0, std::uint64_t footprint = 0) {
    return {{pid, 7}, cpu, footprint, energy};
}

TEST(EnergyEstimator, sharesAndThresholds) {
    // Both thresholds include their own value: 0.3 is already high and 0.1 already medium. NaN
    // counts as low.
    EXPECT_EQ(EnergyEstimator::impact(0.3), BatteryImpact::high);
    EXPECT_EQ(EnergyEstimator::impact(0.1), BatteryImpact::medium);
    EXPECT_EQ(EnergyEstimator::impact(0.0999), BatteryImpact::low);
    EXPECT_EQ(EnergyEstimator::impact(std::nan("")), BatteryImpact::low);

    // The energies add up to 100, so the shares are 0.3 and 0.1, right on the thresholds.
    std::vector<ResourceUsage> all{use(1, 30), use(2, 10), use(3, 60)};
    EXPECT_EQ(EnergyEstimator::impact(all[0], all), BatteryImpact::high);
    EXPECT_EQ(EnergyEstimator::impact(all[1], all), BatteryImpact::medium);
    EXPECT_EQ(EnergyEstimator::impact(use(9, 500), all), BatteryImpact::high); // not in the list
    EXPECT_EQ(EnergyEstimator::impact(all[0], {}), BatteryImpact::low);
    // With a total of zero there is no share to compute, and the result is low.
    EXPECT_EQ(EnergyEstimator::impact(use(1, 0), {use(1, 0), use(2, 0)}), BatteryImpact::low);
}

TEST(EnergyEstimate, rawValuesAndLabel) {
    for (BatteryImpact i : allBatteryImpacts())
        EXPECT_EQ(batteryImpactFromRaw(rawValue(i)), i);
    EXPECT_EQ(batteryImpactFromRaw("low"), std::nullopt);
    EXPECT_EQ(EnergyLabel::title(true), "Battery impact");
    EXPECT_EQ(EnergyLabel::title(false), "Energy");
    EXPECT_TRUE(EnergyLabel::isShown(false));
    EXPECT_FALSE(EnergyLabel::hideOnDesktops);
}

TEST(TreeUsage, aggregate) {
    // No member has a usage entry, so there is no result rather than one full of zeros.
    EXPECT_EQ(TreeUsage::aggregate({{5, 7}}, {use(1, 10)}), std::nullopt);
    // Outsiders count toward the total only; a member listed twice once.
    auto t = TreeUsage::aggregate({{1, 7}, {2, 7}, {1, 7}},
                                  {use(1, 20, 50, 100), use(2, 10, 25.5, 50), use(3, 70)});
    ASSERT_TRUE(t);
    // CPU is 50 + 25.5 and footprint 100 + 50; energy is 30 of 100, a share of 0.3.
    EXPECT_EQ(*t, (TreeUsage{75.5, 150, BatteryImpact::high}));
    EXPECT_EQ(TreeUsage::aggregate({{1, 7}}, {use(1, 10), use(3, 90)})->impact, BatteryImpact::medium);
    // 99 of 1000 is 0.099, just under the medium threshold.
    EXPECT_EQ(TreeUsage::aggregate({{1, 7}}, {use(1, 99), use(3, 901)})->impact, BatteryImpact::low);
    auto zero = TreeUsage::aggregate({{1, 7}}, {use(1, 0, 3, 4), use(2, 0)});
    EXPECT_EQ(*zero, (TreeUsage{3, 4, BatteryImpact::low}));
    // A usage entry listed twice counts twice.
    EXPECT_DOUBLE_EQ(TreeUsage::aggregate({{1, 7}}, {use(1, 1, 10), use(1, 1, 10)})->cpuPercent, 20);
}

} // namespace
