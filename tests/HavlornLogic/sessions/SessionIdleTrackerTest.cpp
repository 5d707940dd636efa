/*
 * Feeds SessionIdleTracker with CPU samples at chosen moments and checks which session ids it
 * reports as gone idle. The tracker keeps state per id between update() calls, so the order and
 * the times of the calls are part of each test. isWorking() answers from that same state.
 */
#include "HavlornLogic/sessions/SessionIdleTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace havlorn {
namespace {

const Timestamp kT = Timestamp::fromSecondsSince1970(1772357400);
// Seconds of quiet since the last busy sample before a session is reported.
constexpr double kIdleAfter = 120;

struct Step {
    double at;                 // seconds after kT
    std::optional<double> cpu; // nullopt: sampled without a figure
    bool reported;
};

TEST(SessionIdleTrackerTest, Timelines) {
    struct Case {
        std::string what;
        std::vector<Step> steps;
    };
    // A session has to be busy once before it can be reported, and each busy spell is reported at
    // most once. In the second row the sample of 6 at 400 starts a new spell: 519 is 119 s later
    // and too early, 520 is exactly 120 s and enough. Quiet time is judged when a sample arrives,
    // which is why the long gap is reported at 1000.
    const std::vector<Case> cases = {
        {"busy then quiet: reported once, at the first sample past idleAfter",
         {{0, 10, false}, {60, 0, false}, {119, 0, false}, {121, 0, true}, {300, 0, false}}},
        {"reported again only after a new busy spell",
         {{0, 10, false},
          {120, 0, true},
          {400, 6, false},
          {450, 0, false},
          {519, 0, false},
          {520, 0, true},
          {900, 0, false}}},
        {"quiet measured from the last busy sample, not the first quiet one",
         {{0, 10, false}, {100, 20, false}, {200, 0, false}, {220, 0, true}}},
        {"long gap: reported at the first quiet sample", {{0, 50, false}, {1000, 1, true}}},
        {"exactly 5.0 is busy, 4.99 is quiet", {{0, 5.0, false}, {100, 4.99, false}, {120, 4.99, true}}},
        {"a missing figure is quiet", {{0, 7, false}, {120, std::nullopt, true}}},
        {"a missing figure never makes a session busy",
         {{0, std::nullopt, false}, {500, std::nullopt, false}}},
        {"quiet from the start: never reported", {{0, 0, false}, {500, 0, false}, {5000, 4.9, false}}},
        {"busy throughout: never reported", {{0, 90, false}, {200, 90, false}, {400, 90, false}}},
    };
    for (const auto& c : cases) {
        // Each timeline needs its own tracker, as they all use the same id.
        SessionIdleTracker tracker;
        for (const auto& step : c.steps) {
            const auto idle = tracker.update({{"s@1", step.cpu}}, kT + step.at, kIdleAfter);
            EXPECT_EQ(idle, step.reported ? std::vector<std::string>{"s@1"} : std::vector<std::string>{})
                << c.what << " at +" << step.at;
        }
    }
}

TEST(SessionIdleTrackerTest, SessionMissingFromAnUpdateStartsAfresh) {
    SessionIdleTracker tracker;
    tracker.update({{"a", 50.0}, {"b", 50.0}}, kT, kIdleAfter);
    tracker.update({{"b", 0.0}}, kT + 10, kIdleAfter); // a is forgotten
    // Busy 10 s ago would still count within 60 s, so false shows that a's state was dropped.
    EXPECT_FALSE(tracker.isWorking("a", kT + 10, 60));
    // Back again quiet: it was never busy under the new state, so never reported.
    EXPECT_TRUE(tracker.update({{"a", 0.0}, {"b", 0.0}}, kT + 200, kIdleAfter) ==
                std::vector<std::string>{"b"});
    // Even 1000 s do not help without a busy sample since its return.
    EXPECT_TRUE(tracker.update({{"a", 0.0}}, kT + 1000, kIdleAfter).empty());
}

TEST(SessionIdleTrackerTest, ResultFollowsSampleOrderAndRepeatsSeeTheirOwnState) {
    SessionIdleTracker tracker;
    tracker.update({{"c", 9.0}, {"a", 9.0}, {"b", 9.0}}, kT, kIdleAfter);
    EXPECT_EQ(tracker.update({{"b", 0.0}, {"c", 0.0}, {"a", 0.0}}, kT + 130, kIdleAfter),
              (std::vector<std::string>{"b", "c", "a"}));

    // The same id twice in one call: busy then quiet at the same instant is not idle
    // (0 s quiet); quiet then busy clears the report flag for the next spell.
    SessionIdleTracker twice;
    twice.update({{"x", 9.0}}, kT, kIdleAfter);
    // The first x is reported after 200 s of quiet; the second already finds it reported, so the
    // id appears once.
    EXPECT_EQ(twice.update({{"x", 0.0}, {"x", 0.0}}, kT + 200, kIdleAfter), (std::vector<std::string>{"x"}));
    EXPECT_TRUE(twice.update({{"x", 9.0}, {"x", 0.0}}, kT + 300, kIdleAfter).empty());
    // The busy sample at 300 restarted the count, and 420 - 300 reaches the 120 s.
    EXPECT_EQ(twice.update({{"x", 0.0}}, kT + 420, kIdleAfter), (std::vector<std::string>{"x"}));
}

TEST(SessionIdleTrackerTest, IsWorking) {
    SessionIdleTracker tracker;
    EXPECT_FALSE(tracker.isWorking("unknown", kT, 300));

    // Two sessions that differ in having been busy, to separate the two starting points
    // isWorking() counts from.
    tracker.update({{"never", 0.0}, {"busy", 40.0}}, kT, kIdleAfter);
    // A further quiet sample must not restart either count; otherwise both would still be working
    // at the limits checked below.
    tracker.update({{"never", 0.0}, {"busy", 1.0}}, kT + 100, kIdleAfter);
    // Never busy: counts from the first sample.
    EXPECT_TRUE(tracker.isWorking("never", kT + 299.999, 300));
    EXPECT_FALSE(tracker.isWorking("never", kT + 300, 300));
    // Busy: counts from the last busy sample.
    EXPECT_TRUE(tracker.isWorking("busy", kT + 59, 60));
    EXPECT_FALSE(tracker.isWorking("busy", kT + 60, 60));
    // A new busy sample moves the starting point to 200, so 259 is 59 s later and within the limit
    // again.
    tracker.update({{"never", 0.0}, {"busy", 5.0}}, kT + 200, kIdleAfter);
    EXPECT_TRUE(tracker.isWorking("busy", kT + 259, 60));
}

} // namespace
} // namespace havlorn
