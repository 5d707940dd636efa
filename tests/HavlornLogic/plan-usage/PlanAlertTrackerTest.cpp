/*
 * Checks when a plan usage alert is due and that it isn't repeated within a window. shouldAlert
 * first forgets old entries, then compares the figure with 90 percent, and records a key in sent
 * when it says yes. The key joins account, window kind and reset minute, so a new reset time opens
 * the way for a new alert. The caller passes in the current time, which lets the tests step over
 * days without waiting.
 */
#include "HavlornLogic/plan-usage/PlanAlertTracker.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

// The result is dereferenced without a check, so the text must be valid RFC 3339.
Timestamp utc(const char* text) { return *Timestamp::parseRfc3339(text); }

const Timestamp kNow = utc("2025-06-01T12:00:00Z");
const Timestamp kReset = utc("2025-06-01T14:00:00Z");
constexpr auto kSession = PlanWindowKind::session;

TEST(PlanAlertTracker, AlertsOncePerWindowAtNinetyPercent) {
    PlanAlertTracker tracker;
    EXPECT_FALSE(tracker.shouldAlert("claude", kSession, 89.9, kReset, kNow));
    // A figure below the limit must leave no entry, or the real alert at 90 would be held back.
    EXPECT_TRUE(tracker.sent.empty());
    EXPECT_TRUE(tracker.shouldAlert("claude", kSession, 90, kReset, kNow));
    EXPECT_FALSE(tracker.shouldAlert("claude", kSession, 99, kReset, kNow + 60));
    // The next window has a new reset time and may alert again.
    EXPECT_TRUE(tracker.shouldAlert("claude", kSession, 95, kReset + 5 * 3600, kNow + 5 * 3600));
    // Week and session of one account, and other accounts, keep their own keys.
    EXPECT_TRUE(tracker.shouldAlert("claude", PlanWindowKind::week, 95, kReset, kNow));
    EXPECT_TRUE(tracker.shouldAlert("b7", kSession, 95, kReset, kNow));
    EXPECT_EQ(tracker.sent.size(), 4u);
}

// 14:00 UTC on that day is 1,748,786,400 seconds after 1970, and divided by 60 that is 29146440.
// Seconds are cut off, not rounded, so a reset time that wavers within its minute doesn't alert
// twice. A missing reset counts as minute 0.
TEST(PlanAlertTracker, KeysUseTheResetMinute) {
    EXPECT_EQ(PlanAlertTracker::key("claude", kSession, kReset), "claude|session|29146440");
    EXPECT_EQ(PlanAlertTracker::key("claude", PlanWindowKind::week, std::nullopt), "claude|week|0");
    EXPECT_EQ(PlanAlertTracker::key("a", kSession, kReset + 5),
              PlanAlertTracker::key("a", kSession, kReset + 50));
    EXPECT_NE(PlanAlertTracker::key("a", kSession, kReset + 59),
              PlanAlertTracker::key("a", kSession, kReset + 60));
    EXPECT_EQ(PlanAlertTracker::key("a", kSession, kReset + 59.999), "a|session|29146440");
}

// Without a reset time the key is the same in later windows, so only forgetting frees it. Eight
// days are 691,200 seconds: one second earlier the entry still blocks. The refused call doesn't
// renew the stored time, or the last call would be refused too.
TEST(PlanAlertTracker, WindowWithoutResetAlertsOnceUntilForgotten) {
    PlanAlertTracker tracker;
    EXPECT_TRUE(tracker.shouldAlert("claude", kSession, 90, std::nullopt, kNow));
    EXPECT_EQ(tracker.sent.begin()->first, "claude|session|0");
    EXPECT_FALSE(tracker.shouldAlert("claude", kSession, 90, std::nullopt, kNow + 691199));
    EXPECT_TRUE(tracker.shouldAlert("claude", kSession, 90, std::nullopt, kNow + 691200));
}

TEST(PlanAlertTracker, ForgetsAfterEightDaysOnEveryCall) {
    PlanAlertTracker tracker;
    // Old entries go even when the call itself raises no alert, here at 10 percent. An entry of
    // exactly eight days is dropped, and one dated in the future stays.
    tracker.sent = {{"old", kNow - 691200}, {"young", kNow - 691199}, {"future", kNow + 100}};
    EXPECT_FALSE(tracker.shouldAlert("claude", kSession, 10, kReset, kNow));
    EXPECT_EQ(tracker.sent.size(), 2u);
    EXPECT_TRUE(tracker.sent.contains("young"));
    EXPECT_TRUE(tracker.sent.contains("future"));
}

// Percentages are cut, not rounded, so 92.7 shows as 92. NaN becomes 0 before it reaches the
// integer conversion.
TEST(PlanAlertTracker, Titles) {
    EXPECT_EQ(PlanAlertTracker::title("Claude", 92.7, kSession), "Claude at 92%");
    EXPECT_EQ(PlanAlertTracker::title("Claude", 95, PlanWindowKind::week), "Claude at 95% this week");
    EXPECT_EQ(PlanAlertTracker::title("Work", 100, PlanWindowKind::week), "Work at 100% this week");
    EXPECT_EQ(PlanAlertTracker::title("Work", std::nan(""), kSession), "Work at 0%");
}

TEST(PlanAlertTracker, StoredFormUsesSecondsSince2001) {
    PlanAlertTracker tracker;
    tracker.sent["claude|session|29146440"] = kNow; // 770,472,000 s after 2001
    const std::string stored = encodePlanAlertTracker(tracker);
    EXPECT_EQ(stored, R"({"sent":{"claude|session|29146440":770472000}})");
    EXPECT_EQ(decodePlanAlertTracker(stored), tracker);
    EXPECT_EQ(decodePlanAlertTracker(R"({"sent":{}})"), PlanAlertTracker());
    // An empty sent object is a valid fresh tracker, but a missing one, an array or a date written
    // as text is refused.
    for (const char* bad : {"{}", R"({"sent":[]})", R"({"sent":{"k":"2025-06-01T12:00:00Z"}})", "", "[]"})
        EXPECT_EQ(decodePlanAlertTracker(bad), std::nullopt) << bad;
}

} // namespace
} // namespace havlorn
