/*
 * Pins down how numbers become short texts: splitting a value from its unit, network rates in bits
 * or bytes, and whole percentages. Tables of input and expected text cover the rounding edges, and
 * NaN, negative, infinite and oversized input must still give a text. The last two tests carry the
 * same spellings into AppInspectorModel, whose figures and category lines have to agree with them.
 */
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/Model/Vitals/AppInspectorModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace havlorn;

// Leading spaces are skipped, then the first space ends the value and is dropped alone. So "5  MB"
// keeps one space in its unit, "1 2 3" splits once, and a text of nothing but spaces comes back
// whole.
TEST(ValueTexts, splitValueAndUnit) {
    const struct {
        const char* text;
        ValueAndUnit split;
    } cases[] = {
        {"12.3 GB", {"12.3", "GB"}}, {"42", {"42", ""}},      {"", {"", ""}},
        {"   ", {"   ", ""}},        {"1 2 3", {"1", "2 3"}}, {"  7 ms", {"7", "ms"}},
        {"5  MB", {"5", " MB"}},     {"7 ", {"7", ""}},       {"Zero KB", {"Zero", "KB"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitValueAndUnit(c.text), c.split) << '"' << c.text << '"';
}

// Bytes are multiplied by eight before a unit is chosen: 124.9 gives 999.2 bits and stays in bps,
// 125 gives 1000 and moves up to Kbps. Scaled values below 10 keep one decimal. Gbps is the last
// unit, so larger rates just grow in digits.
TEST(ValueTexts, networkRateInBits) {
    const struct {
        double bytesPerSecond;
        const char* text;
    } cases[] = {
        {0, "0 bps"},
        {-5, "0 bps"},
        {std::nan(""), "0 bps"},
        {124.9, "999 bps"},
        {125, "1.0 Kbps"},
        {1'250, "10 Kbps"},
        {1'200'000, "9.6 Mbps"},
        {1'500'000, "12 Mbps"},
        // 9.96 Kbps: the one-decimal form is chosen before rounding.
        {1'245, "10.0 Kbps"},
        {125'000'000, "1.0 Gbps"},
        {312'500'000'000, "2500 Gbps"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(networkRateText(c.bytesPerSecond, true), c.text) << c.bytesPerSecond;
    EXPECT_FALSE(networkRateText(std::numeric_limits<double>::infinity(), true).empty());
    // Eight times the largest double overflows to infinity, so this input reaches the same edge by
    // way of the arithmetic.
    EXPECT_FALSE(networkRateText(std::numeric_limits<double>::max(), true).empty());
}

TEST(ValueTexts, networkRateInBytes) {
    EXPECT_EQ(networkRateText(1'200'000, false), "1.2 MB/s") << "decimal units, no space before /s";
    EXPECT_EQ(networkRateText(-1, false), networkRateText(0, false));
    // 1.9e19 is just above 2^64, about 1.84e19, so both inputs end at the same limit.
    EXPECT_EQ(networkRateText(std::numeric_limits<double>::infinity(), false), networkRateText(1.9e19, false))
        << "past the 64-bit range stops at its end";
}

// Halves round away from zero on both sides, 2.5 to 3 and -2.5 to -3; rounding to even would give
// 2 and -2.
TEST(ValueTexts, percentText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {41.5, "42%"}, {0.4, "0%"},   {-0.5, "-1%"},        {2.5, "3%"},
        {-2.5, "-3%"}, {100, "100%"}, {std::nan(""), "0%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentText(c.value), c.text) << c.value;
    EXPECT_FALSE(percentText(std::numeric_limits<double>::infinity()).empty());
}

// One spelling of kilobytes per second: the inspector's disk and network
// figures in whole kilobytes carry the unit the rate texts write.
TEST(ValueTexts, theInspectorSpellsKilobytesPerSecondAsTheRateTextsDo) {
    AppUsage app;
    app.name = "node";
    app.diskRead = 3000;
    app.down = 2000;
    const auto figures = AppInspectorModel::figures(app, 1ull << 30, 8, true, false, false);
    const std::string unit = splitValueAndUnit(networkRateText(2000, false)).unit;
    // The literal is checked first, since comparing the units with each other alone would also
    // pass if they were all empty.
    ASSERT_EQ(unit, "KB/s");
    ASSERT_EQ(figures.small.size(), 4u);
    EXPECT_EQ(figures.small[2].unit, unit) << "disk";
    EXPECT_EQ(figures.small[3].unit, unit) << "network";
}

// A category's second line says "each" only when its processes read alike;
// six renderers of which two are smaller give their average as one.
TEST(ValueTexts, theInspectorsShareOfACategorySaysEachOnlyWhenItsProcessesAgree) {
    // Builds one app whose processes share a name, so they fall into one category. The cpu list is
    // read by the same index as the sizes and must be at least as long.
    const auto renderers = [](std::vector<double> mebibytes, std::vector<double> cpu) {
        AppUsage app;
        app.name = "Browser";
        for (std::size_t i = 0; i < mebibytes.size(); ++i) {
            ProcUsage p;
            p.pid = std::int32_t(i + 10);
            p.name = "Web Content";
            p.memory = std::uint64_t(mebibytes[i] * 1024 * 1024);
            p.cpu = cpu[i];
            app.procs.push_back(p);
        }
        return app;
    };
    // Four processes at 9.7 and two at 9.1 add up to 57, and 57 / 6 = 9.5. The last case averages
    // 3 and 1 to 2.0, while its equal memory plays no part because the line is asked for by CPU.
    const struct {
        AppUsage app;
        bool byCPU;
        const char* each;
    } cases[] = {
        {renderers({9.7, 9.7, 9.7, 9.7, 9.1, 9.1}, {1, 1, 1, 1, 1, 1}), false,
         "6 processes, 9.5 MB on average"},
        {renderers({9.7, 9.7, 9.7}, {2, 2, 2}), false, "3 processes, 9.7 MB each"},
        {renderers({9.7, 9.7, 9.7}, {2, 2, 2}), true, "3 processes, 2.0% each"},
        {renderers({9.7, 9.7}, {3, 1}), true, "2 processes, 2.0% on average"},
    };
    for (const auto& c : cases) {
        const auto view = AppInspectorModel::breakdown(c.app, c.byCPU);
        ASSERT_EQ(view.lines.size(), 1u);
        EXPECT_EQ(view.lines[0].each, c.each);
    }
}
