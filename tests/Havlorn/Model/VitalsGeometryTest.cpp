#include "Havlorn/Model/VitalsGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace havlorn;

TEST(StatusBarsGeometry, rightAlignedBarsScaledToTheCeilingOrTheLargest) {
    using StatusBarsGeometry::Bar;
    using StatusBarsGeometry::bars;
    struct Case {
        const char* name;
        std::vector<double> series;
        std::optional<double> ceiling;
        std::vector<Bar> expected;
    };
    const std::vector<Case> cases = {
        {"three values stand in the last three slots", {25, 50, 100}, 100.0, {{24, 4}, {26, 8}, {28, 16}}},
        {"over the ceiling is full height, zero is one point", {150, 0}, 100.0, {{26, 16}, {28, 1}}},
        {"no ceiling scales to the largest", {1, 2, 4}, std::nullopt, {{24, 4}, {26, 8}, {28, 16}}},
        {"zeros without a ceiling scale against 0.0001", {0, 0}, std::nullopt, {{26, 1}, {28, 1}}},
        {"negative values still leave a bar", {-5}, 100.0, {{28, 1}}},
        {"nothing draws nothing", {}, std::nullopt, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bars(c.series, c.ceiling), c.expected) << c.name;

    // Only the newest 15 count: the oldest slot holds the 6th of 20 values.
    std::vector<double> twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.push_back(i);
    const auto b = bars(twenty, std::nullopt);
    ASSERT_EQ(b.size(), 15u);
    EXPECT_EQ(b.front(), (Bar{0, 6.0 / 20 * 16}));
    EXPECT_EQ(b.back(), (Bar{28, 16}));
}

TEST(BarStripGeometry, slotsRightAlignedWithStubsAndRisingOpacity) {
    using BarStripGeometry::slots;
    using BarStripGeometry::top;
    // The worked example: values 1, 2, 4 in 4 slots of a 40 × 20 strip, top 4.
    const auto s = slots({1, 2, 4}, std::nullopt, 4, 40, 20);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_FALSE(s[0].filled);
    EXPECT_EQ(s[0].height, 2);
    EXPECT_EQ(s[0].y, 18);
    EXPECT_EQ((std::vector<double>{s[1].height, s[2].height, s[3].height}), (std::vector<double>{5, 10, 20}));
    // 10-px slots, bars 8.5 wide and centred.
    EXPECT_EQ(s[1].x, 10 + 0.75);
    EXPECT_EQ(s[1].width, 8.5);
    EXPECT_DOUBLE_EQ(s[1].opacity, 0.35 + 0.65 * 1 / 4);

    // A full strip of 60: 0.35 at the left edge, just under 1 at the right.
    const auto full = slots(std::vector<double>(60, 50), 100.0, 60, 300, 44);
    EXPECT_DOUBLE_EQ(full.front().opacity, 0.35);
    EXPECT_NEAR(full.back().opacity, 0.99, 0.01);
    EXPECT_EQ(full.back().height, 22);

    // More values than bars: only the newest count, for the top as well.
    EXPECT_EQ(top({100, 1, 2}, std::nullopt, 2), 2);
    EXPECT_EQ(top({}, std::nullopt, 60), 1);
    EXPECT_EQ(top({0, 0}, std::nullopt, 60), 0.0001);
    EXPECT_EQ(top({500}, 100.0, 60), 100);
    // Over a fixed top is full height, not scaled down; a zero window is all stubs.
    EXPECT_EQ(slots({500}, 100.0, 1, 10, 30).front().height, 30);
    for (const auto& slot : slots({0, 0, 0}, std::nullopt, 3, 30, 30))
        EXPECT_EQ(slot.height, 2);
    // Narrow slots keep a 1-px bar; no bars, no slots.
    EXPECT_EQ(slots({1}, std::nullopt, 60, 60, 30).back().width, 1);
    EXPECT_TRUE(slots({1, 2}, std::nullopt, 0, 60, 30).empty());
}

TEST(DonutGeometry, fractionsClockwiseFromTwelveAndTheirPainterAngles) {
    using DonutGeometry::Arc;
    using DonutGeometry::arcs;
    // 1, 1, 2: 12 to 3, 3 to 6, 6 round to 12 o'clock.
    EXPECT_EQ(arcs({1, 1, 2}),
              (std::vector<Arc>{{0, 0.25, 1440, -1440}, {0.25, 0.5, 0, -1440}, {0.5, 1, -1440, -2880}}));
    // All zero: every arc empty (only the track shows).
    for (const auto& a : arcs({0, 0}))
        EXPECT_EQ(a.qtSpan, 0);
    // One slice closes the ring; a slice below 0.0001 draws its share of it.
    EXPECT_EQ(arcs({5}), (std::vector<Arc>{{0, 1, 1440, -5760}}));
    EXPECT_EQ(arcs({0.00005}).front().qtSpan, -2880);
    EXPECT_TRUE(arcs({}).empty());
}

TEST(PlanRingsGeometry, fillIsTheClampedShareOfOneHundred) {
    using PlanRingsGeometry::fill;
    EXPECT_EQ(fill(std::nullopt), std::nullopt);
    EXPECT_EQ(fill(40), 0.4);
    EXPECT_EQ(fill(180), 1.0);
    EXPECT_EQ(fill(-3), 0.0);
}

TEST(BigTileGeometry, onlyCompactTightensTheTile) {
    using namespace BigTileGeometry;
    EXPECT_EQ(metrics(compact(std::string("compact"))), (Metrics{6, 12, 200, 30}));
    for (const auto& other : {std::optional<std::string>(), std::optional<std::string>("regular"),
                              std::optional<std::string>("Compact")})
        EXPECT_EQ(metrics(compact(other)), (Metrics{10, 16, 250, 44}));
}

// A ring 128 across with a 16-px pen leaves a hole of 48, less the margin;
// lines fit while their outer corners stay inside it.
TEST(DonutGeometry, centreLinesFitWhileTheirOuterCornersStayInTheHole) {
    EXPECT_DOUBLE_EQ(DonutGeometry::holeRadius(128, 16), 48 - DonutGeometry::holeMargin);
    EXPECT_DOUBLE_EQ(DonutGeometry::holeRadius(20, 16), 0);
    using Lines = std::vector<DonutGeometry::Line>;
    const struct {
        const char* name;
        Lines lines;
        double radius;
        bool fits;
    } cases[] = {
        {"nothing", {}, 0, true},
        {"a line well inside", {{40, 20}}, 45, true},
        {"a line as wide as the hole", {{90, 20}}, 45, false},
        // Corner at (30, 40): exactly 50 from the middle.
        {"corners on the circle", {{60, 80}}, 50, true},
        {"corners just beyond", {{60, 80}}, 49.9, false},
        // Two lines of 20: the figure's top corners at (40, 20), the caption's bottom at (20, 20).
        {"a wide figure over a caption", {{80, 20}, {40, 20}}, 44.8, true},
        {"the figure too wide over it", {{84, 20}, {40, 20}}, 44.8, false},
        {"too tall whatever the width", {{1, 60}, {1, 40}}, 45, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DonutGeometry::fitsInHole(c.lines, c.radius), c.fits) << c.name;
}
