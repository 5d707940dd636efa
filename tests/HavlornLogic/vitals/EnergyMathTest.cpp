/*
 * Pins down the arithmetic that turns raw energy counters into readings. Counts with a unit label
 * become joules, joules over seconds become watts, watts against a scale become a percentage, and
 * watts pick a state word. Input that can't be used gives no value from joules and 0 from watts
 * and load.
 */
#include "HavlornLogic/vitals/EnergyMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace havlorn {
namespace {

TEST(EnergyMath, Joules) {
    EXPECT_EQ(EnergyMath::joules(5000, " mJ "), 5.0);
    EXPECT_EQ(EnergyMath::joules(5000, "\tJ"), 5000.0);
    EXPECT_EQ(EnergyMath::joules(5'000'000, "uJ"), 5.0);
    // The micro sign and the Greek letter mu look alike but are different code points, so both
    // spellings are tried.
    EXPECT_EQ(EnergyMath::joules(5'000'000, "\u00B5J"), 5.0);
    EXPECT_EQ(EnergyMath::joules(5'000'000, "\u03BCJ"), 5.0);
    EXPECT_EQ(EnergyMath::joules(5'000'000'000, "nJ"), 5.0);
    EXPECT_EQ(EnergyMath::joules(5, "kJ"), std::nullopt);
    EXPECT_EQ(EnergyMath::joules(5, "mJ\n"), std::nullopt); // line breaks are not trimmed
    EXPECT_EQ(EnergyMath::joules(5, "MJ"), std::nullopt);
}

TEST(EnergyMath, Watts) {
    EXPECT_EQ(EnergyMath::watts(0, "mJ", 1), 0);
    EXPECT_EQ(EnergyMath::watts(-5, "mJ", 1), 0);
    EXPECT_EQ(EnergyMath::watts(2000, "mJ", 0), 0);
    EXPECT_EQ(EnergyMath::watts(2000, "mJ", std::nan("")), 0);
    EXPECT_EQ(EnergyMath::watts(2000, "mJ", 2), 1);
    EXPECT_EQ(EnergyMath::watts(2000, "kJ", 2), 0);

    // Entries that share a name are added up: 1000 + 3000 mJ is 4 J, over 2 s 2 W. The kJ entry
    // adds nothing.
    const std::vector<EnergyMath::Entry> entries = {{"CPU Energy", "mJ", 1000},
                                                    {"GPU Energy", "mJ", 9000},
                                                    {"CPU Energy", "mJ", 3000},
                                                    {"CPU Energy", "kJ", 7}};
    EXPECT_EQ(EnergyMath::watts("CPU Energy", entries, 2), 2);
    EXPECT_EQ(EnergyMath::watts("ANE", entries, 2), 0);
}

TEST(EnergyMath, Load) {
    EXPECT_EQ(EnergyMath::load(5, 0, 10), 50);
    // The scale is the larger of the last two arguments and the result stops at 100: 30 of 20
    // gives 100, while 10 of 40 gives 25.
    EXPECT_EQ(EnergyMath::load(30, 20, 10), 100);
    EXPECT_EQ(EnergyMath::load(10, 40, 10), 25);
    EXPECT_EQ(EnergyMath::load(-3, 20, 10), 0);
    EXPECT_EQ(EnergyMath::load(5, 0, 0), 0);
    EXPECT_EQ(EnergyMath::load(0, 0, 0), 0);
    EXPECT_EQ(EnergyMath::load(std::nan(""), 20, 10), 0);
}

TEST(EnergyMath, State) {
    EXPECT_EQ(EnergyMath::state(0), "Idle");
    EXPECT_EQ(EnergyMath::state(0.0099), "Idle");
    EXPECT_EQ(EnergyMath::state(0.01), "Light use");
    EXPECT_EQ(EnergyMath::state(0.4999), "Light use");
    EXPECT_EQ(EnergyMath::state(0.5), "Busy");
    EXPECT_EQ(EnergyMath::state(40), "Busy");
}

} // namespace
} // namespace havlorn
