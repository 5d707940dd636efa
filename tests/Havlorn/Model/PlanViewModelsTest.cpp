/*
 * Pins down what the plan views show for given usage: percent texts, ring captions, banners, card
 * states and the points of the burn chart. A usage window goes in as percent used plus an optional
 * reset time, and a text, fraction or set of points comes out, so no view is needed. The texts
 * read the time from a clock that is passed in, and a small fixture keeps it fixed. The geometry
 * tests use a start time of their own and a five-hour window, which makes each coordinate easy to
 * work out by hand.
 */
#include "Havlorn/Model/Plans/BurnGeometry.h"
#include "Havlorn/Model/Plans/PlanTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace havlorn;
using PlanTexts::Window;

namespace {

constexpr double hour = 3600;
constexpr double sessionLength = 5 * hour;

// A session window `elapsed` seconds old, `used` percent used, seen at `now`.
struct At {
    // This moment is fixed, so the expected times don't depend on when the tests run.
    Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);
    // The age of a window is only expressed through its reset time: 2 h elapsed puts the reset 3 h
    // after now.
    Window window(double used, double elapsed) const { return Window{used, now + (sessionLength - elapsed)}; }
    PlanTexts::Clock clock() const { return {"UTC", "en_US", now}; }
    // Expected times go through the forecast's own formatter, so these tests check which moment is
    // shown and not how a time is spelled.
    std::string clockOf(Timestamp t) const { return PlanForecast::clock(t, now, "UTC", "en_US"); }
};

} // namespace

TEST(PlanTexts, wholePercentsCountsAndColumns) {
    struct Case {
        double used;
        std::int64_t whole;
    };
    // Percents are cut, not rounded, so 99.9 doesn't read as 100 before the limit is reached.
    // Values over 100 are kept, what isn't finite becomes 0, and 1e300 is capped at a number that
    // still fits 64 bits, because converting it directly would be undefined.
    for (const auto& c : std::vector<Case>{{92.8, 92},
                                           {99.9, 99},
                                           {100, 100},
                                           {130, 130},
                                           {0, 0},
                                           {std::numeric_limits<double>::quiet_NaN(), 0},
                                           {std::numeric_limits<double>::infinity(), 0},
                                           {1e300, 4'600'000'000'000'000'000}})
        EXPECT_EQ(PlanTexts::wholePercent(c.used), c.whole) << c.used;
    // A missing window reads as n/a here, which keeps it apart from a real 0%.
    EXPECT_EQ(PlanTexts::percentText(std::nullopt), "n/a");
    EXPECT_EQ(PlanTexts::percentText(Window{120, std::nullopt}), "120%");

    EXPECT_EQ(PlanTexts::accountCount(1), "1 account");
    EXPECT_EQ(PlanTexts::accountCount(2), "2 accounts");
    // Only once a plan is set up: on, with a token or a reading.
    EXPECT_EQ(PlanTexts::headerCount(false, true, 1), std::nullopt);
    EXPECT_EQ(PlanTexts::headerCount(true, false, 1), std::nullopt);
    EXPECT_EQ(PlanTexts::headerCount(true, true, 2), "2 accounts");
    // One column per account, but at least one and at most three: 0 accounts still give 1 column
    // and 6 give 3.
    for (const auto& [accounts, columns] :
         std::vector<std::pair<std::size_t, int>>{{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {6, 3}})
        EXPECT_EQ(PlanTexts::ringColumns(accounts), columns) << accounts;

    // The fill is a fraction of the ring, so 42 becomes 0.42. It stops at a full circle for 120,
    // although the percent text goes on to 120%.
    EXPECT_EQ(PlanTexts::ringFill(std::nullopt), 0);
    EXPECT_EQ(PlanTexts::ringFill(Window{42, std::nullopt}), 0.42);
    EXPECT_EQ(PlanTexts::ringFill(Window{120, std::nullopt}), 1);
}

TEST(PlanTexts, ringCaptionFollowsTheForecastAndFallsBackToTheStatus) {
    const At at;
    // 50% in 2 h is 25% an hour, so 100% falls 4 h into the window, one hour before the reset.
    // That is why the caption below subtracts an hour from the reset time.
    const auto runsOut = at.window(50, 2 * hour); // runs out 4 h into the window
    // 20% in 2 h is 10% an hour, which comes to 50% at the reset.
    const auto onPace = at.window(20, 2 * hour);
    const auto young = at.window(30, 300); // under 600 s: unknown
    // The caption takes the forecast first, then the reset time, then the status text. A full
    // window has nothing left to forecast, so it names its reset, and without a reset time no
    // forecast can be made either.
    const struct {
        const char* name;
        std::optional<Window> session;
        std::string caption;
    } cases[] = {
        {"no session window: the status", std::nullopt, "Rate limited"},
        {"runs out before the reset", runsOut, "empty " + at.clockOf(*runsOut.resets - hour)},
        {"lasts until the reset", onPace, "on pace"},
        {"unknown: the reset time", young, "resets " + at.clockOf(*young.resets)},
        {"unknown without a reset time: the status", Window{30, std::nullopt}, "Rate limited"},
        {"full", at.window(120, hour), "resets " + at.clockOf(*at.window(120, hour).resets)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlanTexts::ringCaption(c.session, "Rate limited", at.clock()), c.caption) << c.name;

    // The spoken name says 0 percent for a missing window, so the status at its end has to tell
    // why. Fractions are cut here too: 92.8 is read as 92.
    EXPECT_EQ(PlanTexts::ringAccessibleName("Work", std::nullopt, "No token"),
              "Work, 0 percent used, No token");
    EXPECT_EQ(PlanTexts::ringAccessibleName("Claude", Window{92.8, std::nullopt}, "on pace"),
              "Claude, 92 percent used, on pace");
}

TEST(PlanTexts, bannerOnlyForTheBusiestWindowAtNinetyOrRunningOut) {
    const At at;
    using B = PlanTexts::Banner;
    // Either condition is enough: 90% or more, or a forecast that runs out before the reset. 89.9%
    // after 4.9 h heads for about 91.7% at the reset and stays quiet, while 50% after 2 h gets a
    // banner because it is used up 2 h from now and the reset is 3 h away.
    const struct {
        const char* name;
        bool enabled;
        std::optional<Window> session;
        std::optional<B> banner;
    } cases[] = {
        {"off", false, at.window(95, 4.9 * hour), std::nullopt},
        {"no busiest window", true, std::nullopt, std::nullopt},
        {"89.9 % on pace", true, at.window(89.9, 4.9 * hour), std::nullopt},
        {"exactly 90 % on pace", true, at.window(90, 4.9 * hour),
         B{"Claude at 90%", "On pace: at this rate it lasts until the reset."}},
        {"95 % too early to forecast: no detail", true, at.window(95, 300), B{"Claude at 95%", std::nullopt}},
        {"50 % running out", true, at.window(50, 2 * hour),
         B{"Claude at 50%",
           "At this rate you hit 100% at " + at.clockOf(at.now + 2 * hour) + ", 1 h before the reset."}},
        {"used up", true, at.window(120, 3 * hour),
         B{"Claude at 120%", "Used up. It resets at " + at.clockOf(at.now + 2 * hour) + "."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlanTexts::banner(c.enabled, "Claude", c.session, at.clock()), c.banner) << c.name;
}

TEST(PlanTexts, agentRingsCardStateAndAccountColumns) {
    const Window s{30, std::nullopt};
    const Window w{75, std::nullopt};
    using R = PlanTexts::Rings;
    // Switched off hides the rings even when both windows have data.
    EXPECT_EQ(PlanTexts::agentRings(false, s, w), std::nullopt);
    EXPECT_EQ(PlanTexts::agentRings(true, std::nullopt, std::nullopt), std::nullopt);
    // One known window is enough for rings. The missing one stays empty in the result and only the
    // tooltip turns it into 0%.
    EXPECT_EQ(PlanTexts::agentRings(true, std::nullopt, w), (R{std::nullopt, 75}));
    EXPECT_EQ(PlanTexts::agentRings(true, s, w), (R{30, 75}));
    EXPECT_EQ(PlanTexts::ringsToolTip(std::nullopt, 75.9), "Claude plan: session 0%, week 75%");

    using C = PlanTexts::CardState;
    // Off is decided before the data is looked at, and a single window already counts as usage.
    EXPECT_EQ(PlanTexts::cardState(false, s, w), C::off);
    EXPECT_EQ(PlanTexts::cardState(true, std::nullopt, std::nullopt), C::noData);
    EXPECT_EQ(PlanTexts::cardState(true, std::nullopt, w), C::usage);

    // Only the session column falls back to the status text. The week column stays blank, so the
    // status isn't shown twice in a row.
    EXPECT_EQ(PlanTexts::sessionColumn(std::nullopt, "No token"), "No token");
    EXPECT_EQ(PlanTexts::sessionColumn(Window{42.9, std::nullopt}, "x"), "Session 42%");
    EXPECT_EQ(PlanTexts::weekColumn(std::nullopt), "");
    EXPECT_EQ(PlanTexts::weekColumn(Window{7, std::nullopt}), "Week 7%");
}

TEST(BurnGeometry, samplesMapIntoTheChartAndStayInside) {
    const Timestamp start = Timestamp::fromSecondsSince1970(1'800'000'000);
    const PlanForecast::Burn burn{start, start + sessionLength, {}, std::nullopt};
    using P = BurnGeometry::Point;
    // In a chart of 200 by 100, x is the share of the window gone by and y runs downwards, so 0%
    // lies at 100 and 100% at 0. Both are held inside the chart: a sample an hour before the start
    // at -5% lands in the bottom left corner.
    const struct {
        const char* name;
        PlanSample sample;
        P point;
    } cases[] = {
        {"start at 0 % is bottom left", {start, 0}, {0, 100}},
        {"reset at 100 % is top right", {start + sessionLength, 100}, {200, 0}},
        {"half way at half", {start + sessionLength / 2, 50}, {100, 50}},
        {"before the start and below zero", {start - hour, -5}, {0, 100}},
        {"after the reset and over 100", {start + 2 * sessionLength, 130}, {200, 0}},
        {"not a number lies on the bottom", {start, std::numeric_limits<double>::quiet_NaN()}, {0, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BurnGeometry::point(burn, c.sample, 200, 100), c.point) << c.name;

    // A window of no length spans one second instead of dividing by zero.
    const PlanForecast::Burn empty{start, start, {}, std::nullopt};
    // With the one-second span, 0.5 s is half the width: x is 100 of 200.
    EXPECT_EQ(BurnGeometry::point(empty, {start + 0.5, 50}, 200, 100), (P{100, 50}));
}

TEST(BurnGeometry, projectionAndLabel) {
    const Timestamp start = Timestamp::fromSecondsSince1970(1'800'000'000);
    const Timestamp end = start + sessionLength;
    const std::vector<PlanSample> line = {{start, 0}, {start + hour, 20}};
    using P = BurnGeometry::Point;
    // Five hours over a width of 200 make 40 per hour, so the sample at 1 h and 20% sits at (40,
    // 80). A chart lists the line, the two ends of the projection and the label. The projection
    // starts at the last sample, which is why no samples means no projection. The label sits 50
    // left of the projection's end but within 40 of the edges: 60 - 50 = 10 becomes 40. At width
    // 60 those limits cross, and the right one wins with 20.
    const struct {
        const char* name;
        double width;
        std::vector<PlanSample> points;
        std::optional<PlanSample> projection;
        BurnGeometry::Chart chart;
    } cases[] = {
        {"no projection", 200, line, std::nullopt, {{{0, 100}, {40, 80}}, {}, {}, {}}},
        {"runs out mid window: label 50 left of the end",
         200,
         line,
         PlanSample{start + 3 * hour, 100},
         {{{0, 100}, {40, 80}}, P{40, 80}, P{120, 0}, P{70, 16}}},
        {"runs out near the left edge: label held at 40",
         200,
         line,
         PlanSample{start + 1.5 * hour, 100},
         {{{0, 100}, {40, 80}}, P{40, 80}, P{60, 0}, P{40, 16}}},
        {"exactly 100 % at the reset keeps the label",
         200,
         line,
         PlanSample{end, 100},
         {{{0, 100}, {40, 80}}, P{40, 80}, P{200, 0}, P{150, 16}}},
        {"on pace: no label",
         200,
         line,
         PlanSample{end, 60},
         {{{0, 100}, {40, 80}}, P{40, 80}, P{200, 40}, std::nullopt}},
        {"a narrow chart holds the label at width - 40",
         60,
         line,
         PlanSample{end, 100},
         {{{0, 100}, {12, 80}}, P{12, 80}, P{60, 0}, P{20, 16}}},
        {"no points: no projection", 200, {}, PlanSample{end, 100}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BurnGeometry::chart({start, end, c.points, c.projection}, c.width, 100), c.chart) << c.name;
}
