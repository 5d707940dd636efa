#include "HavlornLogic/keep-awake/LidSleepPolicy.h"
#include "HavlornLogic/keep-awake/LidSleepCopy.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {
const Timestamp t = Timestamp::fromSecondsSince1970(1'800'000'000);
const KeepAwakeStatus holding = KeepAwakeStatus::holding({"Codex"});
const KeepAwakeStatus waiting = KeepAwakeStatus::waiting();
} // namespace

TEST(LidSleepPolicy, DisablesWhileHoldingAndReportsTheReasonOnce) {
    LidSleepPolicy policy;
    EXPECT_EQ(policy.decide(true, true, holding, 14400, t), LidSleepDecision::disable());
    EXPECT_EQ(policy.decide(true, true, holding, 14400, t + 5), LidSleepDecision::disable());
    EXPECT_EQ(policy.disabledSince, t);
    // A refused idle inhibitor: the agents still work, the lid stays as it is.
    EXPECT_EQ(policy.decide(true, true, KeepAwakeStatus::failed({"Codex"}, "no logind"), 14400, t + 5),
              LidSleepDecision::disable());
    EXPECT_EQ(policy.disabledSince, t);
    EXPECT_EQ(policy.decide(true, true, waiting, 14400, t + 6),
              LidSleepDecision::restore(RevertReason::agentsFinished));
    EXPECT_EQ(policy.decide(true, true, waiting, 14400, t + 7), LidSleepDecision::restore());

    struct Case {
        KeepAwakeStatus status;
        bool option;
        RevertReason reason;
    };
    const Case cases[] = {
        {KeepAwakeStatus::releasedBattery(10, 20), true, RevertReason::batteryFloor},
        {KeepAwakeStatus::releasedThermal(ThermalLevel::critical), true, RevertReason::thermal},
        {KeepAwakeStatus::off(), true, RevertReason::turnedOff},
        {holding, false, RevertReason::turnedOff}};
    for (const auto& c : cases) {
        LidSleepPolicy p;
        p.decide(true, true, holding, 14400, t);
        EXPECT_EQ(p.decide(c.option, true, c.status, 14400, t + 1), LidSleepDecision::restore(c.reason));
    }
}

TEST(LidSleepPolicy, MaxDurationExpiresUntilTheStatusLeavesHolding) {
    LidSleepPolicy policy;
    policy.decide(true, true, holding, 14400, t);
    EXPECT_TRUE(policy.decide(true, true, holding, 14400, t + 14399).disablesSleep());
    EXPECT_EQ(policy.decide(true, true, holding, 14400, t + 14400),
              LidSleepDecision::restore(RevertReason::maxDuration));
    EXPECT_TRUE(policy.expired);
    EXPECT_EQ(policy.decide(true, true, holding, 14400, t + 14405), LidSleepDecision::restore());
    policy.decide(true, true, waiting, 14400, t + 14410);
    EXPECT_TRUE(policy.decide(true, true, holding, 14400, t + 14415).disablesSleep());

    LidSleepPolicy shortOne;
    shortOne.decide(true, true, holding, 30, t);
    EXPECT_TRUE(shortOne.decide(true, true, holding, 30, t + 59).disablesSleep());
    EXPECT_FALSE(shortOne.decide(true, true, holding, 30, t + 60).disablesSleep());
}

TEST(LidSleepPolicy, HelperNotReadyQuitAndHelperExpired) {
    LidSleepPolicy policy;
    policy.decide(true, true, holding, 14400, t);
    EXPECT_EQ(policy.decide(true, false, holding, 14400, t + 1), LidSleepDecision::restore());
    EXPECT_FALSE(policy.isDisabled());
    EXPECT_FALSE(policy.expired);

    policy.decide(true, true, holding, 14400, t + 2);
    EXPECT_EQ(policy.quit(), LidSleepDecision::restore(RevertReason::appQuit));
    EXPECT_EQ(policy.quit(), LidSleepDecision::restore());

    policy.helperExpired();
    EXPECT_EQ(policy.decide(true, true, holding, 14400, t + 3), LidSleepDecision::restore());
    EXPECT_EQ(policy.decide(true, true, holding, 14400, t + 4), LidSleepDecision::restore());
    policy.decide(true, true, waiting, 14400, t + 5);
    EXPECT_TRUE(policy.decide(true, true, holding, 14400, t + 6).disablesSleep());
}

TEST(LidSleepCopy, Details) {
    EXPECT_EQ(LidSleepCopy::detail(HelperInstallState::ready, true, true, 14400),
              "Sleep is disabled, so a closed lid doesn't sleep the computer. Turns back on when agents "
              "finish, at the "
              "battery floor or heat limit, when Havlorn quits, or after 4 h.");
    EXPECT_EQ(LidSleepCopy::detail(HelperInstallState::ready, true, false, 5400),
              "Disables sleep only while any AI agent you run is working, for 2 h at most.");
    EXPECT_EQ(LidSleepCopy::detail(HelperInstallState::ready, true, false, 1800),
              "Disables sleep only while any AI agent you run is working, for 1 h at most.");
    EXPECT_EQ(LidSleepCopy::detail(HelperInstallState::ready, false, false, 1800),
              "Turn it on to keep the computer awake with the lid closed while agents work.");
    EXPECT_EQ(LidSleepCopy::state(true), "On");
    EXPECT_EQ(helperInstallState::label(HelperInstallState::unavailable),
              "Helper not available in this build");
}
