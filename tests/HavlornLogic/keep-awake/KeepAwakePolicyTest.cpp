#include "HavlornLogic/keep-awake/KeepAwakePolicy.h"
#include "HavlornLogic/keep-awake/KeepAwakeCopy.h"
#include "HavlornLogic/keep-awake/LidClosedSupport.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

KeepAwakeRules onRules() {
    KeepAwakeRules rules;
    rules.enabled = true;
    return rules;
}
PowerState battery(int percent) { return PowerState{true, percent, false}; }
PowerState mains() { return PowerState{false, 80, true}; }
const std::vector<std::string> kOne{"Codex"};

} // namespace

TEST(KeepAwakePolicy, BatteryFloorHasHysteresis) {
    KeepAwakePolicy policy;
    const auto rules = onRules();
    struct Step {
        PowerState power;
        KeepAwakeStatus expected;
    };
    const Step steps[] = {
        {battery(21), KeepAwakeStatus::holding(kOne)},
        {battery(20), KeepAwakeStatus::releasedBattery(20, 20)},
        {battery(24), KeepAwakeStatus::releasedBattery(24, 20)},
        {battery(25), KeepAwakeStatus::holding(kOne)},
        {battery(22), KeepAwakeStatus::holding(kOne)}, // memory cleared at 25
        {battery(18), KeepAwakeStatus::releasedBattery(18, 20)},
        {mains(), KeepAwakeStatus::holding(kOne)},
        {battery(22), KeepAwakeStatus::holding(kOne)}, // power cleared the memory
    };
    for (const auto& step : steps)
        EXPECT_EQ(policy.decide(rules, kOne, step.power, ThermalLevel::nominal), step.expected);
}

TEST(KeepAwakePolicy, HeatComesFirstAndKeepsTheBatteryMemory) {
    KeepAwakePolicy policy;
    const auto rules = onRules();
    EXPECT_EQ(policy.decide(rules, kOne, battery(18), ThermalLevel::nominal),
              KeepAwakeStatus::releasedBattery(18, 20));
    EXPECT_EQ(policy.decide(rules, kOne, battery(10), ThermalLevel::serious),
              KeepAwakeStatus::releasedThermal(ThermalLevel::serious));
    EXPECT_TRUE(policy.batteryReleased);
    EXPECT_EQ(policy.decide(rules, kOne, battery(23), ThermalLevel::fair),
              KeepAwakeStatus::releasedBattery(23, 20));
    EXPECT_EQ(policy.decide(rules, kOne, battery(10), ThermalLevel::critical),
              KeepAwakeStatus::releasedThermal(ThermalLevel::critical));
}

TEST(KeepAwakePolicy, OffWaitingAndNoChargeFigure) {
    KeepAwakePolicy policy;
    policy.batteryReleased = true;
    EXPECT_EQ(policy.decide(KeepAwakeRules{}, kOne, battery(3), ThermalLevel::critical),
              KeepAwakeStatus::off());
    EXPECT_FALSE(policy.batteryReleased);
    EXPECT_EQ(policy.decide(onRules(), {}, PowerState{true, std::nullopt, false}, ThermalLevel::nominal),
              KeepAwakeStatus::waiting());
    const std::vector<std::string> repeats{"A", "A"};
    EXPECT_EQ(policy.decide(onRules(), repeats, PowerState::desktop(), ThermalLevel::fair),
              KeepAwakeStatus::holding(repeats));
}

TEST(KeepAwakeRules, DecodesWithDefaultsClampsAndRejects) {
    EXPECT_EQ(keepAwakeRulesFromJson(Json::object()), KeepAwakeRules{});
    const auto decoded = [](const char* text) { return keepAwakeRulesFromJson(*json::parse(text)); };
    EXPECT_EQ(decoded(R"({"batteryFloor":2})").batteryFloor, 5);
    EXPECT_EQ(decoded(R"({"batteryFloor":95})").batteryFloor, 90);
    EXPECT_EQ(decoded(R"({"maxDuration":10})").maxDuration, 60);
    EXPECT_EQ(decoded(R"({"maxDuration":100000})").maxDuration, 43200);
    EXPECT_EQ(decoded(R"({"idleRelease":5})").idleRelease, 5);
    EXPECT_EQ(decoded(R"({"enabled":null,"thermalLimit":3})").thermalLimit, ThermalLevel::critical);
    for (const char* bad :
         {R"({"thermalLimit":7})", R"({"enabled":"yes"})", R"({"batteryFloor":"20"})", "[]"})
        EXPECT_THROW(decoded(bad), DecodeError) << bad;

    KeepAwakeRules rules{true, 30, ThermalLevel::critical, 120, true, 7200};
    const Json encoded = toJson(rules);
    EXPECT_EQ(
        json::write(encoded, JsonStyle::CompactFieldOrder, false),
        R"({"enabled":true,"batteryFloor":30,"thermalLimit":3,"idleRelease":120,"lidClosedOnBattery":true,"maxDuration":7200})");
    EXPECT_EQ(keepAwakeRulesFromJson(encoded), rules);
}

TEST(ThermalLevel, FromSystemStateAndLabels) {
    EXPECT_EQ(thermal::fromSystemState(4), ThermalLevel::critical);
    EXPECT_EQ(thermal::fromSystemState(2), ThermalLevel::serious);
    EXPECT_FALSE(thermal::fromRawValue(4));
    EXPECT_LT(ThermalLevel::fair, ThermalLevel::serious);
    EXPECT_EQ(thermal::label(ThermalLevel::nominal), "Cool");
}

TEST(KeepAwakeCopy, TitlesDetailsAndReasons) {
    const auto rules = onRules();
    const std::vector<std::string> three{"Claude Code", "Codex", "Claude Code"};
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::holding(three)), "Awake for Claude Code and Codex");
    EXPECT_EQ(
        KeepAwakeCopy::detail(KeepAwakeStatus::holding(three), rules),
        "Display can sleep. Lets go when all 3 sessions finish, at 20% battery or if the Mac gets hot.");
    EXPECT_EQ(KeepAwakeCopy::assertionReason(three),
              "Havlorn: keeping awake while Claude Code and Codex work");
    EXPECT_EQ(KeepAwakeCopy::assertionReason(kOne), "Havlorn: keeping awake while Codex works");
    EXPECT_EQ(KeepAwakeCopy::detail(KeepAwakeStatus::holding(kOne), rules),
              "Display can sleep. Lets go when the session finishes, at 20% battery or if the Mac gets hot.");
    const std::vector<std::string> twice{"Codex", "Codex"};
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::holding(twice)), "Awake for Codex");
    EXPECT_EQ(KeepAwakeCopy::assertionReason(twice), "Havlorn: keeping awake while Codex work");
    EXPECT_NE(KeepAwakeCopy::detail(KeepAwakeStatus::holding(twice), rules).find("both sessions finish"),
              std::string::npos);
    EXPECT_EQ(KeepAwakeCopy::list({"A", "B", "C"}), "A, B and C");
    EXPECT_EQ(KeepAwakeCopy::list({}), "");
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::releasedThermal(ThermalLevel::critical)),
              "Let go, the Mac is critical");
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::releasedBattery(18, 20)), "Let go at 18% battery");
    EXPECT_EQ(KeepAwakeCopy::detail(KeepAwakeStatus::releasedBattery(18, 20), rules),
              "Below the 20% floor, so your Mac can sleep. Plug in to keep it awake again.");
    EXPECT_EQ(
        KeepAwakeCopy::detail(KeepAwakeStatus::waiting(), rules),
        "Havlorn holds the Mac awake when an agent session starts working, and lets go at 20% battery or if "
        "the Mac gets hot.");
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::off()), "Keep awake is off");
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::waiting()), "Ready, no agent is working");
}

TEST(LidClosedSupport, Table) {
    using lidClosedSupport::check;
    EXPECT_EQ(check(false, true, true), LidClosedSupport::noLid);
    EXPECT_EQ(check(true, true, true), LidClosedSupport::works);
    EXPECT_EQ(check(true, true, false), LidClosedSupport::needsDisplay);
    EXPECT_EQ(check(true, false, true), LidClosedSupport::needsPower);
    EXPECT_EQ(check(true, false, false), LidClosedSupport::needsPowerAndDisplay);
    EXPECT_EQ(lidClosedSupport::label(LidClosedSupport::noLid), "This Mac has no lid.");
}
