/*
 * Checks the log of usage samples kept for one window and its stored JSON form.
 * PlanSampleLog::appending takes the old list and one new sample and returns a new list: it clears
 * the old samples if usage has fallen, drops those before the window's start, and keeps the last
 * 120. The result is fed back in as the next call's list. Storage covers a whole history by
 * account and is read entirely or not at all.
 */
#include "HavlornLogic/plan-usage/PlanSample.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using Samples = std::vector<PlanSample>;

const Timestamp kReset = *Timestamp::parseRfc3339("2025-06-01T15:00:00Z");

Timestamp clockAt(const char* hhmmss) {
    return *Timestamp::parseRfc3339(std::string("2025-06-01T") + hhmmss + "Z");
}

// A fall of more than half a point means that the window was reset, so only the new sample
// remains. From 55 to 54.5 is still taken as noise and gives three samples, while 54.4 gives one.
TEST(PlanSampleLog, ResetDetection) {
    struct Case {
        double last, next;
        std::size_t expectedSize;
    };
    for (const Case& c :
         {Case{55, 40, 1}, Case{55, 54.6, 3}, Case{55, 54.5, 3}, Case{55, 54.4, 1}, Case{55, 70, 3}}) {
        const Samples before = {{clockAt("11:00:00"), 10}, {clockAt("11:10:00"), c.last}};
        const PlanSample next{clockAt("11:20:00"), c.next};
        const auto out = PlanSampleLog::appending(next, before, kReset, PlanWindowKind::session);
        ASSERT_EQ(out.size(), c.expectedSize) << c.last << " -> " << c.next;
        EXPECT_EQ(out.back(), next);
    }
}

// With the reset at 15:00, the five hour window starts at 10:00. A sample exactly at the start
// stays, and 09:59 goes. The figures rise, so the reset rule doesn't interfere.
TEST(PlanSampleLog, DropsSamplesBeforeTheWindowStart) {
    const Samples before = {{clockAt("09:59:00"), 1}, {clockAt("10:00:00"), 2}, {clockAt("09:00:00"), 3}};
    const PlanSample next{clockAt("12:00:00"), 4};
    EXPECT_EQ(PlanSampleLog::appending(next, before, kReset, PlanWindowKind::session),
              (Samples{{clockAt("10:00:00"), 2}, next}));
    // Without a reset time nothing is dropped by age; order and duplicates stay.
    const Samples twins = {{clockAt("09:00:00"), 1}, {clockAt("09:00:00"), 1}};
    EXPECT_EQ(PlanSampleLog::appending(next, twins, std::nullopt, PlanWindowKind::session).size(), 3u);
    // The week reaches back seven days.
    EXPECT_EQ(PlanSampleLog::appending(next, before, kReset, PlanWindowKind::week).size(), 4u);
}

// Usage rises by 0.1 a step, so nothing looks like a reset. Of 125 samples the first five are
// pushed out, which leaves seconds 5 to 124.
TEST(PlanSampleLog, KeepsTheLast120) {
    Samples samples;
    for (int k = 0; k < 125; ++k)
        samples = PlanSampleLog::appending({clockAt("10:00:00") + k, 1.0 + k * 0.1}, samples, kReset,
                                           PlanWindowKind::session);
    ASSERT_EQ(samples.size(), PlanSampleLog::maxSamples);
    EXPECT_EQ(samples.front().at, clockAt("10:00:05"));
    EXPECT_EQ(samples.back().at, clockAt("10:02:04"));
}

TEST(PlanSample, StoredFormUsesSecondsSince2001) {
    // 2025-06-01T14:00:00.5Z is 770,479,200.5 s after 2001-01-01.
    const PlanSample sample{Timestamp::fromMicrosSince1970(1748786400500000), 42.5};
    EXPECT_EQ(json::write(toJson(sample), JsonStyle::CompactSorted, false),
              R"({"at":770479200.5,"used":42.5})");

    // An account with no samples must survive the round trip as an empty list.
    const PlanSampleHistory history = {{"claude", {sample}}, {"b7", {}}};
    const std::string stored = encodePlanSamples(history);
    EXPECT_EQ(decodePlanSamples(stored), history);
    EXPECT_EQ(decodePlanSamples(R"({"claude":[{"at":0,"used":1}]})")->at("claude")[0].at,
              *Timestamp::parseRfc3339("2001-01-01T00:00:00Z"));

    for (const char* bad : {R"({"claude":[{"at":"2025-06-01T14:00:00Z","used":1}]})",
                            R"({"claude":[{"used":1}]})", R"({"claude":{"at":1,"used":1}})", R"([])", ""})
        EXPECT_EQ(decodePlanSamples(bad), std::nullopt) << bad;
}

// JSON has no way to write NaN, so encoding throws and doesn't store something that couldn't be
// read back.
TEST(PlanSample, EncodingRefusesNonFiniteFigures) {
    const PlanSampleHistory history = {{"claude", {{Timestamp(), std::nan("")}}}};
    EXPECT_THROW(encodePlanSamples(history), HavlornError);
}

} // namespace
} // namespace havlorn
