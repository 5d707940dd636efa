/*
 * Checks how the usage reply is read into a session and a week window, and how a reset time is put
 * into words. PlanUsageParser::parse judges the two windows separately and reports trouble by
 * leaving values out, so a broken body gives two absent windows and no exception. The table runs
 * one body per row against both expected windows. resetText is separate from parsing and works
 * from a reset time and the current time alone.
 */
#include "HavlornLogic/plan-usage/PlanUsageParser.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using PlanUsageParser::Window;

Timestamp at(const char* rfc3339) { return *Timestamp::parseRfc3339(rfc3339); }

// Keys the parser doesn't know, whether null or an array, must not disturb the two it reads.
TEST(PlanUsageParser, ReadsBothWindowsInFractionAndPlainForms) {
    const auto windows = PlanUsageParser::parse(R"({
        "five_hour": {"utilization": 37.5, "resets_at": "2025-06-01T14:00:00.123+00:00"},
        "seven_day": {"utilization": 12, "resets_at": "2025-06-05T08:00:00Z"},
        "seven_day_opus": null, "extra": [1, 2]
    })");
    ASSERT_TRUE(windows.session);
    ASSERT_TRUE(windows.week);
    EXPECT_EQ(*windows.session, (Window{37.5, Timestamp::fromMicrosSince1970(1748786400123000)}));
    EXPECT_EQ(*windows.week, (Window{12, at("2025-06-05T08:00:00Z")}));
}

TEST(PlanUsageParser, HonoursOffsetsAndLongFractions) {
    const auto windows = PlanUsageParser::parse(
        R"({"five_hour": {"utilization": 1, "resets_at": "2025-06-01T16:00:00.654321987+02:00"}})");
    ASSERT_TRUE(windows.session);
    EXPECT_EQ(windows.session->resets, Timestamp::fromMicrosSince1970(1748786400654321));
}

// The body goes through parse and both windows are compared, so a row also proves that the other
// window stayed absent.
struct WindowCase {
    const char* name;
    const char* body;
    std::optional<Window> session;
    std::optional<Window> week;
};

class PlanUsageParserCases : public testing::TestWithParam<WindowCase> {};

TEST_P(PlanUsageParserCases, Parses) {
    const auto& c = GetParam();
    const auto windows = PlanUsageParser::parse(c.body);
    EXPECT_EQ(windows.session, c.session) << c.name;
    EXPECT_EQ(windows.week, c.week) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlanUsageParserCases,
    testing::Values(
        WindowCase{"utilization as text", R"({"five_hour": {"utilization": "37"}})", std::nullopt,
                   std::nullopt},
        WindowCase{"utilization null", R"({"five_hour": {"utilization": null}})", std::nullopt, std::nullopt},
        WindowCase{"over 100 without reset, week missing", R"({"five_hour": {"utilization": 101.2}})",
                   Window{100, std::nullopt}, std::nullopt},
        WindowCase{"negative clamps to 0", R"({"seven_day": {"utilization": -5}})", std::nullopt,
                   Window{0, std::nullopt}},
        WindowCase{"reset as a number", R"({"five_hour": {"utilization": 50, "resets_at": 1748786400}})",
                   Window{50, std::nullopt}, std::nullopt},
        WindowCase{"reset without zone",
                   R"({"five_hour": {"utilization": 50, "resets_at": "2025-06-01T14:00:00"}})",
                   Window{50, std::nullopt}, std::nullopt},
        WindowCase{"reset date only", R"({"five_hour": {"utilization": 50, "resets_at": "2025-06-01"}})",
                   Window{50, std::nullopt}, std::nullopt},
        WindowCase{"empty window object", R"({"five_hour": {}, "seven_day": {"utilization": 3}})",
                   std::nullopt, Window{3, std::nullopt}},
        WindowCase{"null window", R"({"five_hour": null})", std::nullopt, std::nullopt},
        WindowCase{"broken week leaves session", R"({"five_hour": {"utilization": 9}, "seven_day": [1]})",
                   Window{9, std::nullopt}, std::nullopt},
        WindowCase{"top-level array", R"([{"five_hour": {"utilization": 9}}])", std::nullopt, std::nullopt},
        WindowCase{"empty body", "", std::nullopt, std::nullopt},
        WindowCase{"error page", "<html><body>502 Bad Gateway</body></html>", std::nullopt, std::nullopt},
        WindowCase{"invalid UTF-8 elsewhere",
                   "{\"note\": \"\xff\xfe\", \"five_hour\": {\"utilization\": 20}}", Window{20, std::nullopt},
                   std::nullopt}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique, so two rows may not differ in punctuation alone. The cast matters because
        // isalnum is undefined for negative char values, which bytes above 127 can be.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Less than one whole second ahead, or a time already past, reads as now. After that, units are
// cut down: 754 s is 12 min 34 s and shows 12m, and 194399 s is one second short of 2 d 6 h and
// shows 2d 5h. Minutes after hours have two digits, hours after days don't.
TEST(PlanUsageParser, ResetTexts) {
    const Timestamp now = at("2025-06-01T10:00:00Z");
    struct Case {
        double ahead;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "Resets now"}, Case{0.9, "Resets now"}, Case{-3600, "Resets now"}, Case{1, "Resets in 0m"},
          Case{45, "Resets in 0m"}, Case{754, "Resets in 12m"}, Case{3599, "Resets in 59m"},
          Case{3600, "Resets in 1h 00m"}, Case{11100, "Resets in 3h 05m"}, Case{86399, "Resets in 23h 59m"},
          Case{86400, "Resets in 1d 0h"}, Case{194399, "Resets in 2d 5h"}}) {
        EXPECT_EQ(PlanUsageParser::resetText(now + c.ahead, now), c.text) << c.ahead;
    }
    EXPECT_EQ(PlanUsageParser::resetText(std::nullopt, now), std::nullopt);
}

// The distance between these two times doesn't fit in a signed 64-bit count of microseconds, so a
// plain subtraction would overflow. Only the start of the text is checked, since the figure itself
// has no useful meaning.
TEST(PlanUsageParser, ResetTextSurvivesExtremeTimes) {
    const auto far = Timestamp::fromMicrosSince1970(std::numeric_limits<std::int64_t>::max());
    const auto past = Timestamp::fromMicrosSince1970(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(PlanUsageParser::resetText(past, far), "Resets now");
    EXPECT_TRUE(PlanUsageParser::resetText(far, past)->starts_with("Resets in "));
}

} // namespace
} // namespace havlorn
