// The live chart's axis top, its value labels and the per-column reduction
// that dense series are drawn from.
#include "Havlorn/Model/Vitals/ChartGeometry.h"
#include "HavlornLogic/foundation/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace havlorn;
using namespace havlorn::ChartGeometry;

namespace {
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
}

TEST(ChartGeometryTest, NiceTopRoundsUpPastATenthAbove) {
    const struct {
        double x;
        double top;
    } cases[] = {{37, 50},
                 {45, 50},
                 {9.5, 10},
                 {100, 200},
                 {10, 20},
                 {1.82, 2.5},
                 {0.5, 1},
                 {0, 1},
                 {-3, 1},
                 {notANumber, 1},
                 {9.2, 10},
                 {1e-9, 2e-9},
                 {std::numeric_limits<double>::infinity(), 1}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(niceTop(c.x), c.top) << c.x;
}

TEST(ChartGeometryTest, AxisLabelsNeverRepeatAText) {
    const auto printed = [](const char* format) {
        return [format](double v, int extra) { return text::formatPrinted(format, v, extra); };
    };
    // Cut to whole megabytes, whatever digits are asked for.
    const AxisFormat whole = [](double v, int) { return text::formatFixed(std::trunc(v), 0) + " MB"; };
    using Labels = std::vector<std::string>;
    const struct {
        double top;
        AxisFormat format;
        Labels labels;
    } cases[] = {
        {2, printed("%.0f GB"), {"0 GB", "1 GB", "2 GB"}},
        // Swap at a 1 GB top read "0 GB" twice.
        {1, printed("%.0f GB"), {"0.0 GB", "0.5 GB", "1.0 GB"}},
        {0.25, printed("%.0f GB"), {"0.0 GB", "0.1 GB", "0.2 GB"}},
        {0.0001, printed("%.1f MB/s"), {"0.00 MB/s", "", ""}},
        {1, whole, {"0 MB", "", "1 MB"}},
        {100, printed("%.0f%%"), {"0%", "50%", "100%"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(axisLabels({0, c.top / 2, c.top}, c.format), c.labels) << c.top;
    // A span of seconds: the newest of the clock times that read alike stays.
    EXPECT_EQ(withoutRepeats({"7:32 PM", "7:32 PM", "7:31 PM", "7:31 PM"}),
              (Labels{"7:32 PM", "", "7:31 PM", ""}));
}

// Four clock times of 50 px under plots of several widths: on a narrow plot
// the older labels that would run into a newer one are left out, never drawn
// over it; the newest always shows.
TEST(ChartGeometryTest, TimeLabelsThatWouldMeetAreLeftOut) {
    using Lefts = std::vector<std::optional<double>>;
    const std::vector<double> widths(4, 50);
    const auto marks = [](double width) { return std::vector<double>{0, width / 3, 2 * width / 3, width}; };
    struct Case {
        double width;
        Lefts lefts;
    } cases[] = {
        {600, {0.0, 175.0, 375.0, 550.0}},
        // 100 px between marks: 50-px labels 6 px apart still fit.
        {300, {0.0, 75.0, 175.0, 250.0}},
        {150, {std::nullopt, 25.0, std::nullopt, 100.0}},
        {100, {std::nullopt, std::nullopt, std::nullopt, 50.0}},
        // Narrower than one label: the newest starts at the plot's left edge.
        {30, {std::nullopt, std::nullopt, std::nullopt, 0.0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeLabelLefts(marks(c.width), widths, 0, c.width, 6), c.lefts) << c.width;
}

TEST(ChartGeometryTest, AxisTopFollowsTheLargestSampleUnlessFixed) {
    const std::vector<double> some = {3, 37, -50, 12};
    const std::vector<double> none;
    const std::vector<double> nanLater = {4, notANumber, 2};
    const std::vector<double> nanFirst = {notANumber, 400};
    const std::vector<double> tiny = {1e-9};
    EXPECT_DOUBLE_EQ(axisTop({&some}, std::nullopt), 50);
    EXPECT_DOUBLE_EQ(axisTop({}, std::nullopt), 2) << "no samples: 1.0 rounded up";
    EXPECT_DOUBLE_EQ(axisTop({&none, &none}, std::nullopt), 2);
    EXPECT_DOUBLE_EQ(axisTop({&nanLater}, std::nullopt), 5) << "a NaN never raises the top";
    EXPECT_DOUBLE_EQ(axisTop({&nanFirst}, std::nullopt), 1) << "a NaN first sample stays the largest";
    EXPECT_DOUBLE_EQ(axisTop({&tiny}, std::nullopt), 0.0001);
    EXPECT_DOUBLE_EQ(axisTop({&some}, 100.0), 100);
    EXPECT_DOUBLE_EQ(axisTop({&some}, 0.0), 0.0001);
    EXPECT_DOUBLE_EQ(axisTop({&some}, -5.0), 0.0001);
    EXPECT_DOUBLE_EQ(axisTop({&some}, notANumber), 50) << "a NaN fixed top falls back to the automatic one";
}

TEST(ChartGeometryTest, SamplesClipAtFloorAndTopAndEndAtTheRightEdge) {
    EXPECT_DOUBLE_EQ(yOf(-4, 10, 100), 0);
    EXPECT_DOUBLE_EQ(yOf(notANumber, 10, 100), 0);
    EXPECT_DOUBLE_EQ(yOf(5, 10, 100), 50);
    EXPECT_DOUBLE_EQ(yOf(30, 10, 100), 100);
    // A shorter series lines up at its newest sample.
    EXPECT_DOUBLE_EQ(xOf(1, 2, 5, 400), 400);
    EXPECT_DOUBLE_EQ(xOf(0, 2, 5, 400), 300);
    EXPECT_DOUBLE_EQ(xOf(0, 5, 5, 400), 0);
    EXPECT_DOUBLE_EQ(xOf(0, 1, 1, 400), 400) << "one sample stands at now";
}

TEST(ChartGeometryTest, DenseColumnsKeepASpikeAndADip) {
    // 1,000 flat samples over 100 columns, with a one-sample spike and dip.
    std::vector<double> values(1000, 50);
    values[333] = 99;
    values[777] = 1;
    values[500] = notANumber;
    ASSERT_TRUE(dense(values.size(), 100));
    const auto cols = columns(values, values.size(), 100);
    ASSERT_EQ(cols.size(), 100u);
    int spikes = 0, dips = 0;
    for (const auto& c : cols) {
        spikes += c.high == 99;
        dips += c.low == 1;
        EXPECT_FALSE(std::isnan(c.low) || std::isnan(c.high));
    }
    EXPECT_EQ(spikes, 1);
    EXPECT_EQ(dips, 1);
    EXPECT_EQ(cols.front().x, 0);
    EXPECT_EQ(cols.back().x, 99);
    EXPECT_FALSE(dense(99, 100));
}

TEST(ChartGeometryTest, SpansReachTheNextColumnSoTheLineJoins) {
    const std::vector<Column> cols = {{0, 10, 12, 10, 12}, {1, 40, 41, 40, 41}, {2, 5, 6, 6, 5}};
    const std::vector<Span> want = {{0, 10, 40}, {1, 6, 41}, {2, 5, 6}};
    EXPECT_EQ(joinedSpans(cols), want);
}
