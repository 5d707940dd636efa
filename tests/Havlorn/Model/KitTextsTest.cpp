/*
 * Pins the exact wording of the short texts used by tiles, headers and links. Both duration texts
 * take a start and a current time, and the fixed clock keeps their results repeatable.
 */
#include "Havlorn/Model/KitTexts.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {
const Timestamp now = Timestamp::fromSecondsSince1970(1'780'000'000);
}

TEST(KitTexts, elapsedAndAgeTexts) {
    const struct {
        double seconds;
        const char* elapsed;
        const char* age;
    } cases[] = {
        {0, "0s", "0m"},
        {59, "59s", "0m"},
        {59.9, "59s", "0m"},
        {60, "1m", "1m"},
        {3599, "59m", "59m"},
        {3600, "1h 0m", "1h 0m"},
        {86399, "23h 59m", "23h 59m"},
        {86400, "1d 0h", "1d 0h"},
        {90061, "1d 1h", "1d 1h"},
        {3 * 86400 + 7 * 3600 + 59 * 60, "3d 7h", "3d 7h"},
        {-30, "0s", "0m"}, // a start in the future
    };
    // The two texts differ below one minute, where the age has no seconds. Parts are cut, not
    // rounded, and two units at most are shown: 90061 s is 1d 1h 1m 1s and reads "1d 1h".
    for (const auto& c : cases) {
        EXPECT_EQ(elapsedText(now - c.seconds, now), c.elapsed) << c.seconds;
        EXPECT_EQ(ageText(now - c.seconds, now), c.age) << c.seconds;
    }
}

TEST(KitTexts, labelsKeepTheirSeparatorsAndTheMoreLinkCounts) {
    EXPECT_EQ(tileAccessibleLabel("CPU", "42", "%", "4 cores"), "CPU, 42 %, 4 cores");
    // Empty parts keep their separators.
    EXPECT_EQ(tileAccessibleLabel("Ports", "3", "", ""), "Ports, 3 , ");
    EXPECT_EQ(moreLinkText(0), std::nullopt);
    EXPECT_EQ(moreLinkText(-1), std::nullopt);
    EXPECT_EQ(moreLinkText(1), "and 1 more in Havlorn");
    EXPECT_EQ(moreLinkText(3), "and 3 more in Havlorn");
    EXPECT_EQ(sectionHeaderHelp("Memory"), "Open Memory in Havlorn");
}
