/*
 * Pins the state machine that decides when sleep, once disabled, has to be restored. The policy
 * runs nothing itself: callers pass in the time, and it answers with an optional command. A
 * request to disable sets a deadline and a heartbeat, tick() checks both, and a lost connection or
 * a helper start also restores sleep. The tests read the state fields directly to see which reason
 * was recorded.
 */
#include "HavlornLogic/keep-awake/HelperRevertPolicy.h"
#include "HavlornLogic/keep-awake/LidSleepLimits.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace havlorn;

namespace {
// A fixed instant; each test moves time by adding seconds to it, so no real clock is involved.
const Timestamp t = Timestamp::fromSecondsSince1970(1'800'000'000);
using Result = HelperRevertPolicy::RequestResult;
} // namespace

TEST(HelperRevertPolicy, DisableClampsTheDeadlineAndRepeatsOnlyRefreshTheHeartbeat) {
    HelperRevertPolicy policy;
    // 30 s is raised to the 60 s minimum. The repeat at t + 10 is accepted but gives no command
    // and leaves the deadline at t + 60, so asking again cannot stretch the period.
    EXPECT_EQ(policy.request(true, 30, t), (Result{PmsetCommand::disableSleep, true}));
    EXPECT_EQ(policy.deadline, t + 60);
    EXPECT_EQ(policy.request(true, 100000, t + 10), (Result{std::nullopt, true}));
    EXPECT_EQ(policy.lastHeartbeat, t + 10);
    EXPECT_EQ(policy.deadline, t + 60);

    HelperRevertPolicy other;
    other.request(true, 100000, t);
    EXPECT_EQ(other.deadline, t + 43200);
    // NaN compares false with both bounds and would slip through a plain clamp, so it has to land
    // on the minimum.
    EXPECT_EQ(LidSleepLimits::clamp(std::nan("")), 60);
}

TEST(HelperRevertPolicy, DeadlineExpiresUntilSleepIsAskedBackOn) {
    HelperRevertPolicy policy;
    policy.request(true, 3600, t);
    EXPECT_EQ(policy.secondsLeft(t + 600), 3000);
    EXPECT_EQ(policy.secondsLeft(t + 3700), 0); // past the deadline, before the tick
    // The deadline counts as reached at exactly t + 3600. The heartbeat from t is long overdue by
    // then too, so the recorded reason shows that the deadline takes precedence.
    EXPECT_EQ(policy.tick(t + 3600), PmsetCommand::restoreSleep);
    EXPECT_TRUE(policy.expired);
    EXPECT_EQ(policy.lastRevert, RevertReason::maxDuration);
    // Expiry latches: disabling is refused until a request to restore sleep clears the flag.
    EXPECT_EQ(policy.request(true, 3600, t + 3601), (Result{std::nullopt, false}));
    EXPECT_EQ(policy.request(false, 0, t + 3602), (Result{PmsetCommand::restoreSleep, true}));
    EXPECT_FALSE(policy.expired);
    EXPECT_EQ(policy.lastRevert, RevertReason::maxDuration); // sleep was no longer disabled
    EXPECT_EQ(policy.request(true, 3600, t + 3603).command, PmsetCommand::disableSleep);
}

TEST(HelperRevertPolicy, HeartbeatTimeoutIsStrict) {
    HelperRevertPolicy policy;
    // The longest duration keeps the deadline out of the way. With the last heartbeat at t + 30, t
    // + 120 is exactly 90 s of silence and still allowed; 90.5 s is not.
    policy.request(true, 43200, t);
    policy.heartbeat(t + 30);
    EXPECT_EQ(policy.tick(t + 120), std::nullopt);
    EXPECT_EQ(policy.tick(t + 120.5), PmsetCommand::restoreSleep);
    EXPECT_EQ(policy.lastRevert, RevertReason::heartbeatLost);
    EXPECT_FALSE(policy.expired);
    EXPECT_FALSE(policy.sleepDisabled);
}

TEST(HelperRevertPolicy, OperationsWhileOffChangeNothing) {
    HelperRevertPolicy policy;
    const HelperRevertPolicy before = policy;
    EXPECT_EQ(policy.connectionLost(), std::nullopt);
    policy.heartbeat(t);
    EXPECT_EQ(policy.tick(t), std::nullopt);
    EXPECT_EQ(policy, before);
    // The restore command is given even though sleep was not disabled, but no revert is recorded
    // because nothing was reverted.
    EXPECT_EQ(policy.request(false, 0, t), (Result{PmsetCommand::restoreSleep, true}));
    EXPECT_EQ(policy.lastRevert, std::nullopt);
    EXPECT_EQ(policy.start(), PmsetCommand::restoreSleep);
    EXPECT_EQ(policy.lastRevert, RevertReason::helperStart);
}

TEST(HelperRevertPolicy, ConnectionLossAndFailedDisable) {
    HelperRevertPolicy policy;
    policy.request(true, 3600, t);
    EXPECT_EQ(policy.connectionLost(), PmsetCommand::restoreSleep);
    EXPECT_EQ(policy.lastRevert, RevertReason::connectionLost);
    EXPECT_FALSE(policy.sleepDisabled);

    // After a lost connection a new request works at once, unlike after expiry.
    policy.request(true, 3600, t + 5);
    // A failed disable clears the flag and the deadline. It is not a revert, so the earlier reason
    // stays.
    policy.disableFailed();
    EXPECT_FALSE(policy.sleepDisabled);
    EXPECT_EQ(policy.deadline, std::nullopt);
    EXPECT_EQ(policy.lastHeartbeat, t + 5);
    EXPECT_EQ(policy.lastRevert, RevertReason::connectionLost);
}

TEST(HelperContract, CommandsAndReasonsRoundTrip) {
    EXPECT_EQ(pmsetCommand::fromSleepDisabled(true), PmsetCommand::disableSleep);
    EXPECT_EQ(pmsetCommand::fromSleepDisabled(false), PmsetCommand::restoreSleep);
    // A new enumerator is covered here only once it is listed in allCases.
    for (auto c : pmsetCommand::allCases)
        EXPECT_EQ(pmsetCommand::fromRawValue(pmsetCommand::rawValue(c)), c);
    EXPECT_FALSE(pmsetCommand::fromRawValue("DisableSleep"));
    for (auto r : revertReason::allCases)
        EXPECT_EQ(revertReasonFromJson(toJson(r)), r);
    EXPECT_EQ(revertReason::rawValue(RevertReason::helperStart), "helperStart");
    EXPECT_EQ(revertReason::label(RevertReason::connectionLost), "Havlorn disconnected");
    EXPECT_THROW(revertReasonFromJson(Json("later")), DecodeError);
}
