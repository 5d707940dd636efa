/*
 * Checks the forecast of when a plan window is used up, and the texts and chart points made from
 * it. PlanForecast::forecast takes the window's start as the reset time minus its length and
 * extends the use so far in a straight line. Its Outcome then feeds sentence and caption, while
 * burn builds the line of samples and its projected end. The current time, zone and locale are
 * passed in, so the results don't depend on the machine's settings.
 */
#include "HavlornLogic/plan-usage/PlanForecast.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using PlanForecast::Outcome;
using Samples = std::vector<PlanSample>;

constexpr double kHour = 3600;
const std::string kZone = "America/Los_Angeles";
const std::string kLocale = "en_US";

Timestamp utc(const char* text) { return *Timestamp::parseRfc3339(text); }

// Tuesday 3 June 2025, 12:00 in Los Angeles.
const Timestamp kNow = utc("2025-06-03T12:00:00-07:00");

// The run-out time is start + elapsed × 100 / used. One hour in at 50 %, that is two hours after
// the start, or one hour from now, well before the reset. Three hours in at 30 % gives ten hours,
// longer than the five hour window, so it is on pace.
TEST(PlanForecast, Outcomes) {
    const auto session = PlanWindowKind::session;
    struct Case {
        const char* name;
        double used;
        std::optional<double> resetsAhead; // seconds after now
        PlanWindowKind kind;
        Outcome expected;
    };
    // The table walks along the edges. 100 % is full whatever the reset says. Otherwise a forecast
    // needs a reset in the future, at least 600 seconds elapsed and at least 1 % used, since a
    // smaller base gives a wild estimate. Running out exactly at the reset counts as on pace.
    const Case cases[] = {
        {"full without reset", 100, std::nullopt, session, Outcome::full()},
        {"almost full without reset", 99.9, std::nullopt, session, Outcome::unknown()},
        {"full beats a past reset", 100, -10, session, Outcome::full()},
        {"3 h in at 30 % lasts", 30, 2 * kHour, session, Outcome::onPace()},
        {"1 h in at 50 % runs out", 50, 4 * kHour, session, Outcome::runsOut(kNow + kHour)},
        {"run-out exactly at reset is on pace", 50, 2.5 * kHour, session, Outcome::onPace()},
        {"9:59 into the window", 99, 5 * kHour - 599, session, Outcome::unknown()},
        {"10:00 into the window", 99, 5 * kHour - 600, session,
         Outcome::runsOut(kNow - 600 + 600 * 100 / 99.0)},
        {"0.9 % used", 0.9, 1 * kHour, session, Outcome::unknown()},
        {"1.0 % used", 1.0, 1 * kHour, session, Outcome::onPace()},
        {"reset equal to now", 50, 0, session, Outcome::unknown()},
        {"week: 1 day in at 50 %", 50, 6 * 24 * kHour, PlanWindowKind::week,
         Outcome::runsOut(kNow + 24 * kHour)},
    };
    for (const Case& c : cases) {
        // The table holds offsets, and an empty one has to stay an absent reset instead of turning
        // into now.
        const std::optional<Timestamp> resets =
            c.resetsAhead ? std::optional<Timestamp>(kNow + *c.resetsAhead) : std::nullopt;
        EXPECT_EQ(PlanForecast::forecast(c.used, resets, c.kind, kNow), c.expected) << c.name;
    }
}

// The weekday appears only when the date falls on a later local day than now. The day is taken in
// the given zone: 00:15 UTC on Wednesday is still Tuesday afternoon in Los Angeles, yet it gets
// Wed when the zone is UTC. The locale chooses between the 12 and 24 hour clock.
TEST(PlanForecast, ClockTexts) {
    struct Case {
        const char* date;
        const char* zone;
        const char* locale;
        const char* text;
    };
    const Case cases[] = {
        {"2025-06-03T15:45:00-07:00", "America/Los_Angeles", "en_US", "3:45 pm"},
        {"2025-06-03T23:30:00-07:00", "America/Los_Angeles", "en_US", "11:30 pm"}, // next day in UTC
        {"2025-06-04T09:05:00-07:00", "America/Los_Angeles", "en_US", "Wed 9:05 am"},
        {"2025-06-02T09:05:00-07:00", "America/Los_Angeles", "en_US", "9:05 am"}, // yesterday: no weekday
        {"2025-06-03T08:00:00-07:00", "America/Los_Angeles", "en_US", "8:00 am"}, // earlier today
        {"2025-06-03T15:45:00-07:00", "America/Los_Angeles", "de_DE", "15:45"},
        {"2025-06-03T22:45:00Z", "UTC", "en_US", "10:45 pm"},
        {"2025-06-04T00:15:00Z", "UTC", "en_US", "Wed 12:15 am"}, // same LA day, later UTC day
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanForecast::clock(utc(c.date), kNow, c.zone, c.locale), c.text)
            << c.date << " " << c.zone;
}

TEST(PlanForecast, Sentences) {
    // From 3:45 pm to 6:10 pm is 2 h 25 min, and the sentence gives only the largest unit, cut
    // down to 2 h.
    const Timestamp at = utc("2025-06-03T15:45:00-07:00");
    const Timestamp reset = utc("2025-06-03T18:10:00-07:00");
    auto sentence = [&](const Outcome& o, std::optional<Timestamp> r) {
        return PlanForecast::sentence(o, r, kZone, kLocale, kNow);
    };
    EXPECT_EQ(sentence(Outcome::runsOut(at), reset),
              "At this rate you hit 100% at 3:45 pm, 2 h before the reset.");
    // A gap below one minute would read as 0 min, so that part of the sentence is left out. At 60
    // seconds it returns as 1 min.
    EXPECT_EQ(sentence(Outcome::runsOut(at), at + 59.9), "At this rate you hit 100% at 3:45 pm.");
    EXPECT_EQ(sentence(Outcome::runsOut(at), at + 60),
              "At this rate you hit 100% at 3:45 pm, 1 min before the reset.");
    // 1439 minutes are one short of a day, so the unit is still hours and 23 h is shown, not 24 h
    // or 1 d.
    EXPECT_EQ(sentence(Outcome::runsOut(at), at + 1439 * 60),
              "At this rate you hit 100% at 3:45 pm, 23 h before the reset.");
    EXPECT_EQ(sentence(Outcome::runsOut(at), at + 2 * 86400 + 5),
              "At this rate you hit 100% at 3:45 pm, 2 d before the reset.");
    EXPECT_EQ(sentence(Outcome::runsOut(at), std::nullopt), "At this rate you hit 100% at 3:45 pm.");
    // With nothing to say, sentence returns no value, whereas caption returns an empty string.
    EXPECT_EQ(sentence(Outcome::unknown(), reset), std::nullopt);
    EXPECT_EQ(sentence(Outcome::onPace(), reset), "On pace: at this rate it lasts until the reset.");
    EXPECT_EQ(sentence(Outcome::full(), std::nullopt), "Used up.");
    EXPECT_EQ(sentence(Outcome::full(), reset), "Used up. It resets at 6:10 pm.");

    // The 1 h in at 50 % case: run-out in 1 h, 3 h before the reset.
    const Timestamp reset4h = kNow + 4 * kHour;
    const auto outcome = PlanForecast::forecast(50, reset4h, PlanWindowKind::session, kNow);
    EXPECT_EQ(sentence(outcome, reset4h), "At this rate you hit 100% at 1:00 pm, 3 h before the reset.");
}

// Captions are the short form. A run-out time takes the place of the reset, while full and unknown
// fall back to the reset if there is one. The reset is on the next day here, so it carries its
// weekday.
TEST(PlanForecast, Captions) {
    const Timestamp at = utc("2025-06-03T15:45:00-07:00");
    const Timestamp reset = utc("2025-06-04T18:10:00-07:00");
    auto caption = [&](const Outcome& o, std::optional<Timestamp> r) {
        return PlanForecast::caption(o, r, kZone, kLocale, kNow);
    };
    EXPECT_EQ(caption(Outcome::runsOut(at), reset), "empty 3:45 pm");
    EXPECT_EQ(caption(Outcome::onPace(), reset), "on pace");
    EXPECT_EQ(caption(Outcome::unknown(), std::nullopt), "");
    EXPECT_EQ(caption(Outcome::full(), std::nullopt), "");
    EXPECT_EQ(caption(Outcome::unknown(), reset), "resets Wed 6:10 pm");
    EXPECT_EQ(caption(Outcome::full(), reset), "resets Wed 6:10 pm");
}

// The reset is four hours off, so the five hour window began an hour ago. With no samples, burn
// supplies both ends itself: zero at the start and the current figure at now. The projection ends
// at the run-out time, not at the reset. Without a reset there is no start to draw from, so there
// is no burn at all.
TEST(PlanForecast, BurnWithoutSamplesStartsAtZeroAndEndsNow) {
    const Timestamp reset = kNow + 4 * kHour;
    const Timestamp start = kNow - kHour;
    const auto burn = PlanForecast::burn({}, 50, reset, PlanWindowKind::session, kNow);
    ASSERT_TRUE(burn);
    EXPECT_EQ(burn->start, start);
    EXPECT_EQ(burn->end, reset);
    EXPECT_EQ(burn->points, (Samples{{start, 0}, {kNow, 50}}));
    EXPECT_EQ(burn->projection, (PlanSample{kNow + kHour, 100}));
    EXPECT_EQ(PlanForecast::burn({}, 50, std::nullopt, PlanWindowKind::session, kNow), std::nullopt);
}

TEST(PlanForecast, BurnFiltersSortsAndJoinsTheEnds) {
    const Timestamp reset = kNow + 2 * kHour;
    const Timestamp start = kNow - 3 * kHour;
    // The samples are out of order on purpose. The ones a second before the start and a second
    // after now must go, and the one exactly at the start stays.
    const Samples samples = {
        {kNow - 0.5, 30}, {start - 1, 99}, {start, 0.5}, {kNow - kHour, 20}, {kNow + 1, 99}};
    const auto burn = PlanForecast::burn(samples, 30, reset, PlanWindowKind::session, kNow);
    ASSERT_TRUE(burn);
    // Sample at the start: no zero point; last sample 0.5 s ago: no point at now.
    EXPECT_EQ(burn->points, (Samples{{start, 0.5}, {kNow - kHour, 20}, {kNow - 0.5, 30}}));
    // On pace: 30 % × 5 h / 3 h = 50 % at the reset.
    ASSERT_TRUE(burn->projection);
    EXPECT_EQ(burn->projection->at, reset);
    EXPECT_DOUBLE_EQ(burn->projection->used, 50);
}

TEST(PlanForecast, BurnProjectionsCappedOrAbsent) {
    const Timestamp reset = kNow + 1 * kHour;
    // Exactly on the edge of running out: onPace, projection capped at 100.
    const auto edge = PlanForecast::burn({}, 80, reset, PlanWindowKind::session, kNow);
    ASSERT_TRUE(edge && edge->projection);
    EXPECT_EQ(edge->projection->used, 100);
    // Full and too little used give no projection, but burn still returns the line itself, which
    // is why its result can be dereferenced here.
    EXPECT_EQ(PlanForecast::burn({}, 100, reset, PlanWindowKind::session, kNow)->projection, std::nullopt);
    EXPECT_EQ(PlanForecast::burn({}, 0.5, reset, PlanWindowKind::session, kNow)->projection, std::nullopt);
}

} // namespace
} // namespace havlorn
