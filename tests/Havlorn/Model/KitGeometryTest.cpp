/*
 * Checks the point arithmetic behind two small line charts and a progress bar, comparing against
 * hand-computed coordinates. Y grows downwards, so a larger reading has a smaller y. The sparkline
 * result feeds the area helper, which closes the line along the bottom edge, while the mini chart
 * returns its points together with the ceiling they were scaled by.
 */
#include "Havlorn/Model/KitGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace havlorn;

TEST(SparklineGeometry, scalesFromZeroWithThePeakThreeBelowTheTop) {
    const auto pts = SparklineGeometry::points({0, 5, 10}, 100, 40);
    // The range runs from 2 px above the bottom to 3 px below the top: 5 of a peak of 10 gives 38
    // - 0.5 * 35 = 20.5.
    EXPECT_EQ(pts, (std::vector<PointF>{{0, 38}, {50, 20.5}, {100, 3}}));
    EXPECT_EQ(SparklineGeometry::area(pts, 40),
              (std::vector<PointF>{{0, 40}, {0, 38}, {50, 20.5}, {100, 3}, {100, 40}}));

    EXPECT_EQ(SparklineGeometry::points({7, 7}, 60, 30), (std::vector<PointF>{{0, 3}, {60, 3}}));
    // An all-zero (or negative) series uses the 0.0001 peak: flat, 2 px above the bottom.
    EXPECT_EQ(SparklineGeometry::points({0, 0, 0}, 10, 20),
              (std::vector<PointF>{{0, 18}, {5, 18}, {10, 18}}));
    EXPECT_TRUE(SparklineGeometry::points({}, 100, 40).empty());
    // A single value yields no line here, unlike the mini chart, which returns one point at x 0.
    EXPECT_TRUE(SparklineGeometry::points({4}, 100, 40).empty());
}

TEST(MiniSparkGeometry, drawsTheLastSixtyScaledToTopOrTheirLargest) {
    using MiniSparkGeometry::path;
    auto empty = path({}, std::nullopt, 120, 34);
    EXPECT_TRUE(empty.points.empty());
    EXPECT_EQ(empty.ceiling, 1.0);

    EXPECT_EQ(path({3}, std::nullopt, 120, 34).points, (std::vector<PointF>{{0, 0}}));
    EXPECT_EQ(path({0, 2}, std::nullopt, 120, 34).points, (std::vector<PointF>{{0, 34}, {120, 0}}));

    // The first 40 of 100 values (one of them huge) fall outside the window.
    std::vector<double> hundred(100, 1.0);
    hundred[10] = 1000;
    hundred[70] = 4;
    const auto last60 = path(hundred, std::nullopt, 118, 34);
    ASSERT_EQ(last60.points.size(), 60u);
    EXPECT_EQ(last60.ceiling, 4);
    // The window starts at index 40, so the 4 at index 70 becomes point 30; x is 30 * 118 / 59 =
    // 60.
    EXPECT_EQ(last60.points[30], (PointF{60, 0}));
    EXPECT_EQ(last60.points.back().x, 118);

    const auto zeros = path({0, 0, 0}, std::nullopt, 120, 34);
    EXPECT_EQ(zeros.ceiling, 0.0001);
    for (const auto& p : zeros.points)
        EXPECT_EQ(p.y, 34);

    // A given top replaces the largest value as the scale, and 150 is held at the upper edge
    // instead of leaving the chart.
    EXPECT_EQ(path({50, 150}, 100.0, 120, 34).points, (std::vector<PointF>{{0, 17}, {120, 0}}));
}

TEST(ProgressBarGeometry, fillIsClamped) {
    const struct {
        double fraction;
        double width;
        double fill;
    } cases[] = {
        {-0.5, 200, 0},
        {0, 200, 0},
        {0.25, 200, 50},
        {1, 200, 200},
        {1.7, 200, 200},
        {std::numeric_limits<double>::quiet_NaN(), 200, 0},
        {std::numeric_limits<double>::infinity(), 80, 80},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressBarGeometry::fillWidth(c.fraction, c.width), c.fill) << c.fraction;
}
