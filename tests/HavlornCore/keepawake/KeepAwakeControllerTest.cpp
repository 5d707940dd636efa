/*
 * Drives the keep-awake controller with a fake sleep assertion and made-up times, so no real
 * inhibitor or clock is involved. Each update passes the agents, power and heat of the moment, and
 * the controller answers with a status while taking or dropping the assertion. The tests compare
 * three things that must agree: the returned status, what the fake holds, and the start of the
 * holding period. That start outlives a change of reason but not a release.
 */
#include "HavlornCore/keepawake/KeepAwakeController.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

class RecordingAssertion : public SleepAssertion {
  public:
    // Repeating the current reason succeeds without counting as a creation. Any other reason first
    // drops the old hold, so a refused rename leaves nothing held.
    bool hold(const std::string& reason) override {
        if (held && *held == reason) return true;
        held.reset();
        // Counted before the failure check, so refused attempts are included.
        ++creations;
        if (fail) return false;
        held = reason;
        return true;
    }
    void release() override { held.reset(); }
    bool isHeld() const override { return held.has_value(); }
    std::string lastError() const override { return fail ? "Inhibit: no logind" : ""; }

    std::optional<std::string> held;
    int creations = 0;
    bool fail = false;
};

KeepAwakeRules on() {
    KeepAwakeRules rules;
    rules.enabled = true;
    return rules;
}
// Tests pass this instant plus a few seconds to update(), which makes every expected
// holdingSince() exact.
const Timestamp t = Timestamp::fromSecondsSince1970(1'800'000'000);

} // namespace

TEST(KeepAwakeController, HoldsOnceAndRenamesWithoutRestartingThePeriod) {
    RecordingAssertion assertion;
    KeepAwakeController controller(assertion);
    EXPECT_EQ(controller.status(), KeepAwakeStatus::off());
    controller.update(true, on(), {"Codex"}, PowerState::desktop(), ThermalLevel::nominal, t);
    // Nothing but the time changed, so the hold is not taken again and the period still starts at
    // t, not t + 2.
    controller.update(true, on(), {"Codex"}, PowerState::desktop(), ThermalLevel::nominal, t + 2);
    EXPECT_EQ(assertion.creations, 1);
    EXPECT_EQ(controller.holdingSince(), t);
    EXPECT_EQ(assertion.held, "Havlorn: keeping awake while Codex works");

    // A second agent changes the reason text, which costs one more creation. The period is the
    // controller's own record and keeps its start at t.
    const auto status = controller.update(true, on(), {"Codex", "Cursor"}, PowerState::desktop(),
                                          ThermalLevel::nominal, t + 4);
    EXPECT_EQ(status, KeepAwakeStatus::holding({"Codex", "Cursor"}));
    EXPECT_EQ(assertion.creations, 2);
    EXPECT_EQ(assertion.held, "Havlorn: keeping awake while Codex and Cursor work");
    EXPECT_EQ(controller.holdingSince(), t);
}

TEST(KeepAwakeController, EveryReleaseEndsThePeriod) {
    struct Case {
        bool enabled;
        std::vector<std::string> agents;
        PowerState power;
        ThermalLevel thermal;
        KeepAwakeStatus expected;
    };
    // Each row changes one input from the state that was holding, so the expected status can be
    // traced to that input. In the battery row the charge of 10 is under the limit of 20, a limit
    // that on() does not set itself.
    const Case cases[] = {
        {false, {"Codex"}, PowerState::desktop(), ThermalLevel::nominal, KeepAwakeStatus::off()},
        {true, {}, PowerState::desktop(), ThermalLevel::nominal, KeepAwakeStatus::waiting()},
        {true,
         {"Codex"},
         PowerState{true, 10, false},
         ThermalLevel::nominal,
         KeepAwakeStatus::releasedBattery(10, 20)},
        {true,
         {"Codex"},
         PowerState::desktop(),
         ThermalLevel::critical,
         KeepAwakeStatus::releasedThermal(ThermalLevel::critical)},
    };
    for (const auto& c : cases) {
        RecordingAssertion assertion;
        KeepAwakeController controller(assertion);
        // The hold is established first, so each row tests a real release and not merely a
        // controller that never started.
        controller.update(true, on(), {"Codex"}, PowerState::desktop(), ThermalLevel::nominal, t);
        ASSERT_TRUE(assertion.isHeld());
        EXPECT_EQ(controller.update(c.enabled, on(), c.agents, c.power, c.thermal, t + 1), c.expected);
        EXPECT_FALSE(assertion.isHeld());
        EXPECT_EQ(controller.holdingSince(), std::nullopt);
    }
}

// A refused hold is said, with the agents and the system's answer, never
// passed off as waiting for work.
TEST(KeepAwakeController, FailedHoldIsSaidAndStopIsOff) {
    RecordingAssertion assertion;
    assertion.fail = true;
    KeepAwakeController controller(assertion);
    EXPECT_EQ(controller.update(true, on(), {"Codex"}, PowerState::desktop(), ThermalLevel::nominal, t),
              KeepAwakeStatus::failed({"Codex"}, "Inhibit: no logind"));
    EXPECT_FALSE(assertion.isHeld());
    EXPECT_EQ(controller.holdingSince(), std::nullopt);
    assertion.fail = false;
    // The period starts with the hold that succeeded at t + 9. The refused attempt at t must leave
    // no start time behind.
    controller.update(true, on(), {"Codex"}, PowerState::desktop(), ThermalLevel::nominal, t + 9);
    EXPECT_EQ(controller.holdingSince(), t + 9);
    controller.stop();
    // A second stop with nothing held must be harmless and leave the status at off.
    controller.stop();
    EXPECT_EQ(controller.status(), KeepAwakeStatus::off());
    EXPECT_FALSE(assertion.isHeld());
}
