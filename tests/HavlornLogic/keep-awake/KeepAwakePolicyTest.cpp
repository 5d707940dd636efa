/*
 * Pins the decision whether to hold the computer awake and the wording built from it. decide()
 * takes the rules, the names of the working agents, the power state and the heat level, and
 * returns a status that KeepAwakeCopy turns into a title and a detail text. The policy object
 * remembers between calls that it let go because of the battery, so the order of decide() calls
 * matters. Further tests cover the JSON form of the rules, heat levels and closed-lid texts.
 */
#include "HavlornLogic/keep-awake/KeepAwakePolicy.h"
#include "HavlornLogic/keep-awake/KeepAwakeCopy.h"
#include "HavlornLogic/keep-awake/LidClosedSupport.h"
#include "HavlornLogic/keep-awake/LidSleepCopy.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

// Default rules are off; the other defaults, such as the 20% floor, show up in the expected values
// below.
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
    // One policy serves all the steps, since each expectation depends on the memory left by the
    // step before.
    KeepAwakePolicy policy;
    const auto rules = onRules();
    struct Step {
        PowerState power;
        KeepAwakeStatus expected;
    };
    // The floor itself already releases: 20 lets go. Holding resumes only at 25, five points
    // higher, so 24 stays released. Once that memory is cleared, 22 holds again, which means the
    // same charge can give either answer depending on what came before. The gap stops the hold
    // from flipping when the charge hovers around the floor.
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
    // Both limits are broken here, and heat is the one reported.
    EXPECT_EQ(policy.decide(rules, kOne, battery(10), ThermalLevel::serious),
              KeepAwakeStatus::releasedThermal(ThermalLevel::serious));
    EXPECT_TRUE(policy.batteryReleased);
    // 23% is above the floor and would hold on a fresh policy. It stays released because the
    // memory from 18% survived the heat step and 25% has not been reached. Fair heat is below the
    // default limit, so it does not interfere.
    EXPECT_EQ(policy.decide(rules, kOne, battery(23), ThermalLevel::fair),
              KeepAwakeStatus::releasedBattery(23, 20));
    EXPECT_EQ(policy.decide(rules, kOne, battery(10), ThermalLevel::critical),
              KeepAwakeStatus::releasedThermal(ThermalLevel::critical));
}

TEST(KeepAwakePolicy, OffWaitingAndNoChargeFigure) {
    KeepAwakePolicy policy;
    // Set by hand so that the next call can be seen to clear it. Being switched off outranks both
    // the critical heat and the 3% charge.
    policy.batteryReleased = true;
    EXPECT_EQ(policy.decide(KeepAwakeRules{}, kOne, battery(3), ThermalLevel::critical),
              KeepAwakeStatus::off());
    EXPECT_FALSE(policy.batteryReleased);
    // With no agent at work the answer is waiting, even on battery with no charge figure to
    // compare.
    EXPECT_EQ(policy.decide(onRules(), {}, PowerState{true, std::nullopt, false}, ThermalLevel::nominal),
              KeepAwakeStatus::waiting());
    // The status keeps repeated names as given, one for each session; merging them is left to the
    // texts.
    const std::vector<std::string> repeats{"A", "A"};
    EXPECT_EQ(policy.decide(onRules(), repeats, PowerState::desktop(), ThermalLevel::fair),
              KeepAwakeStatus::holding(repeats));
}

TEST(KeepAwakeRules, DecodesWithDefaultsClampsAndRejects) {
    EXPECT_EQ(keepAwakeRulesFromJson(Json::object()), KeepAwakeRules{});
    // The parse result is dereferenced unchecked, so each text must be valid JSON. Any error then
    // comes from the decoder, not from the parser.
    const auto decoded = [](const char* text) { return keepAwakeRulesFromJson(*json::parse(text)); };
    // Numbers out of range are pulled to the nearest bound, 5 to 90 for the floor and 60 to 43200
    // s for the duration, instead of being rejected. idleRelease keeps a value as small as 5.
    EXPECT_EQ(decoded(R"({"batteryFloor":2})").batteryFloor, 5);
    EXPECT_EQ(decoded(R"({"batteryFloor":95})").batteryFloor, 90);
    EXPECT_EQ(decoded(R"({"maxDuration":10})").maxDuration, 60);
    EXPECT_EQ(decoded(R"({"maxDuration":100000})").maxDuration, 43200);
    EXPECT_EQ(decoded(R"({"idleRelease":5})").idleRelease, 5);
    // A null field does not cause an error, unlike the wrong types below.
    EXPECT_EQ(decoded(R"({"enabled":null,"thermalLimit":3})").thermalLimit, ThermalLevel::critical);
    // An unknown heat level throws instead of being clamped like the numbers above, and so does an
    // array in place of the object.
    for (const char* bad :
         {R"({"thermalLimit":7})", R"({"enabled":"yes"})", R"({"batteryFloor":"20"})", "[]"})
        EXPECT_THROW(decoded(bad), DecodeError) << bad;

    // Filled by position, in the same order as the fields in the JSON text below. The values lie
    // inside the clamping ranges, otherwise the round trip would change them.
    KeepAwakeRules rules{true, 30, ThermalLevel::critical, 120, true, 7200};
    const Json encoded = toJson(rules);
    EXPECT_EQ(
        json::write(encoded, JsonStyle::CompactFieldOrder, false),
        R"({"enabled":true,"batteryFloor":30,"thermalLimit":3,"idleRelease":120,"lidClosedOnBattery":true,"maxDuration":7200})");
    EXPECT_EQ(keepAwakeRulesFromJson(encoded), rules);
}

TEST(ThermalLevel, FromSystemStateAndLabels) {
    // The system's scale differs from the stored one: system state 4 becomes critical, which is
    // stored as 3, while 4 is not a valid stored value.
    EXPECT_EQ(thermal::fromSystemState(4), ThermalLevel::critical);
    EXPECT_EQ(thermal::fromSystemState(2), ThermalLevel::serious);
    EXPECT_FALSE(thermal::fromRawValue(4));
    // The levels have to compare in order of heat, as the rules name one of them as a limit.
    EXPECT_LT(ThermalLevel::fair, ThermalLevel::serious);
    EXPECT_EQ(thermal::label(ThermalLevel::nominal), "Cool");
}

TEST(KeepAwakeCopy, TitlesDetailsAndReasons) {
    const auto rules = onRules();
    // Three sessions but two distinct names: the title merges the names, while the detail text
    // still counts 3 sessions.
    const std::vector<std::string> three{"Claude Code", "Codex", "Claude Code"};
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::holding(three)), "Awake for Claude Code and Codex");
    EXPECT_EQ(
        KeepAwakeCopy::detail(KeepAwakeStatus::holding(three), rules),
        "Display can sleep. Lets go when all 3 sessions finish, at 20% battery or if the computer gets hot.");
    EXPECT_EQ(KeepAwakeCopy::assertionReason(three),
              "Havlorn: keeping awake while Claude Code and Codex work");
    EXPECT_EQ(KeepAwakeCopy::assertionReason(kOne), "Havlorn: keeping awake while Codex works");
    EXPECT_EQ(
        KeepAwakeCopy::detail(KeepAwakeStatus::holding(kOne), rules),
        "Display can sleep. Lets go when the session finishes, at 20% battery or if the computer gets hot.");
    // Two sessions of one agent: a single name in the title, yet the detail says both sessions.
    const std::vector<std::string> twice{"Codex", "Codex"};
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::holding(twice)), "Awake for Codex");
    EXPECT_NE(KeepAwakeCopy::detail(KeepAwakeStatus::holding(twice), rules).find("both sessions finish"),
              std::string::npos);
    // The last name is joined with "and" without a comma before it, and an empty list gives empty
    // text.
    EXPECT_EQ(KeepAwakeCopy::list({"A", "B", "C"}), "A, B and C");
    EXPECT_EQ(KeepAwakeCopy::list({}), "");
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::releasedThermal(ThermalLevel::critical)),
              "Let go, the computer is critical");
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::releasedBattery(18, 20)), "Let go at 18% battery");
    EXPECT_EQ(KeepAwakeCopy::detail(KeepAwakeStatus::releasedBattery(18, 20), rules),
              "Below the 20% floor, so your computer can sleep. Plug in to keep it awake again.");
    EXPECT_EQ(KeepAwakeCopy::detail(KeepAwakeStatus::waiting(), rules),
              "Havlorn holds the computer awake when an agent session starts working, and lets go at 20% "
              "battery or if "
              "the computer gets hot.");
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::off()), "Keep awake is off");
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::waiting()), "Ready, no agent is working");
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::failed(twice, "")), "Can't keep the computer awake");
    // A reason from the system appears in parentheses. An empty one leaves them out, as the failed
    // statuses in the next test show.
    EXPECT_EQ(KeepAwakeCopy::detail(KeepAwakeStatus::failed(kOne, "Inhibit: no logind"), rules),
              "The system refused Havlorn's sleep inhibitor (Inhibit: no logind), so the computer may sleep "
              "while " +
                  KeepAwakeCopy::list(kOne) + " works. Havlorn tries again at every check.");
}

// The verb agrees with the names shown, however many sessions stand behind them.
TEST(KeepAwakeCopy, VerbAgreesWithTheNamesShown) {
    const auto rules = onRules();
    const struct {
        std::vector<std::string> agents;
        const char* subject;
    } cases[] = {
        {{"Codex"}, "Codex works"},
        {{"Codex", "Codex"}, "Codex works"},
        {{"Claude Code", "Codex"}, "Claude Code and Codex work"},
        {{"Claude Code", "Codex", "Claude Code"}, "Claude Code and Codex work"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeepAwakeCopy::assertionReason(c.agents),
                  "Havlorn: keeping awake while " + std::string(c.subject));
        EXPECT_EQ(KeepAwakeCopy::detail(KeepAwakeStatus::failed(c.agents, ""), rules),
                  "The system refused Havlorn's sleep inhibitor, so the computer may sleep while " +
                      std::string(c.subject) + ". Havlorn tries again at every check.");
    }
}

TEST(LidClosedSupport, DockedRuleDecidesAndLabelsNameTheComputer) {
    // An external display keeps a closed lid awake on battery too; power alone never does.
    struct Case {
        bool hasLid, onPower, external;
        LidClosedSupport want;
        const char* label;
    };
    // The rows with a lid come in pairs that differ only in power, and each pair has the same
    // result. Without a lid the other two inputs make no difference.
    const Case cases[] = {
        {false, true, true, LidClosedSupport::noLid, "This computer has no lid."},
        {false, false, false, LidClosedSupport::noLid, "This computer has no lid."},
        {true, true, true, LidClosedSupport::works, "Works now: an external display is connected."},
        {true, false, true, LidClosedSupport::works, "Works now: an external display is connected."},
        {true, true, false, LidClosedSupport::needsDisplay,
         "Needs an external display. Without one a closed lid sleeps the computer."},
        {true, false, false, LidClosedSupport::needsDisplay,
         "Needs an external display. Without one a closed lid sleeps the computer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hasLid << c.onPower << c.external);
        const auto got = lidClosedSupport::check(c.hasLid, c.onPower, c.external);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(lidClosedSupport::label(got), c.label);
    }
    // No row above expects this value or the next one, so their labels are checked directly.
    EXPECT_EQ(lidClosedSupport::label(LidClosedSupport::needsPower),
              "Needs power. On battery a closed lid sleeps the computer.");
    EXPECT_EQ(lidClosedSupport::label(LidClosedSupport::needsPowerAndDisplay),
              "Needs power and an external display. Otherwise a closed lid sleeps the computer.");
}

TEST(KeepAwakeCopy, NoTextNamesAMac) {
    const auto rules = onRules();
    // One status of each kind used in these tests. The list is kept by hand, so the texts of a new
    // kind are checked only after it is added here.
    const std::vector<KeepAwakeStatus> statuses{KeepAwakeStatus::holding(kOne),
                                                KeepAwakeStatus::releasedBattery(18, 20),
                                                KeepAwakeStatus::releasedThermal(ThermalLevel::serious),
                                                KeepAwakeStatus::off(),
                                                KeepAwakeStatus::waiting(),
                                                KeepAwakeStatus::failed(kOne, "")};
    std::vector<std::string> texts;
    for (const auto& status : statuses) {
        texts.push_back(KeepAwakeCopy::title(status));
        texts.push_back(KeepAwakeCopy::detail(status, rules));
    }
    // Four install states with two switches each give 16 texts, so wording that appears in just
    // one combination is searched too.
    for (auto install : {HelperInstallState::notInstalled, HelperInstallState::needsApproval,
                         HelperInstallState::ready, HelperInstallState::unavailable})
        for (bool option : {false, true})
            for (bool disabled : {false, true})
                texts.push_back(LidSleepCopy::detail(install, option, disabled, 14400));
    for (auto support :
         {LidClosedSupport::works, LidClosedSupport::needsPower, LidClosedSupport::needsDisplay,
          LidClosedSupport::needsPowerAndDisplay, LidClosedSupport::noLid})
        texts.push_back(lidClosedSupport::label(support));
    // The search is case-sensitive and finds the letters anywhere in a text: "machine" would pass,
    // but a longer word starting with "Mac" would fail.
    for (const auto& text : texts)
        EXPECT_EQ(text.find("Mac"), std::string::npos) << text;
    EXPECT_EQ(KeepAwakeCopy::title(KeepAwakeStatus::releasedThermal(ThermalLevel::serious)),
              "Let go, the computer is serious");
    EXPECT_EQ(KeepAwakeCopy::detail(KeepAwakeStatus::off(), rules),
              "Turn it on to keep the computer from idle sleep while any AI agent you run is working.");
}
