/*
 * Pins how byte counts are written in decimal units of 1,000, and that the text does not follow
 * the process locale.
 */
#include "HavlornLogic/agent-events/ByteText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace havlorn {
namespace {

TEST(ByteText, Goldens) {
    // Precision depends on the size: one decimal below 10 MB and none from there, two below 10 GB
    // and one from there. The unit stops at GB, so 2.5 trillion bytes is "2500.0 GB".
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1'000, "1 KB"},
        {1'234, "1 KB"},
        {1'500, "2 KB"}, // exact tie: printf rounds to even
        {2'500, "2 KB"},
        {999'499, "999 KB"},
        {999'999, "1000 KB"}, // unit chosen before rounding
        {1'000'000, "1.0 MB"},
        {1'234'567, "1.2 MB"},
        {1'250'000, "1.2 MB"},
        {9'999'999, "10.0 MB"},
        {12'345'678, "12 MB"},
        {999'999'999, "1000 MB"},
        {1'000'000'000, "1.00 GB"},
        {1'234'567'890, "1.23 GB"},
        {9'999'999'999, "10.00 GB"},
        {12'345'678'901, "12.3 GB"},
        {2'500'000'000'000, "2500.0 GB"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073.7 GB"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(ByteText::string(bytes), expected) << bytes;
}

TEST(ByteText, IgnoresTheProcessLocale) {
    // A German locale makes printf write a decimal comma, which would give "1,23 GB" if the
    // formatter followed it.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!german) german = std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(ByteText::string(1'234'567'890), "1.23 GB");
    std::setlocale(LC_ALL, "C");
}

} // namespace
} // namespace havlorn
