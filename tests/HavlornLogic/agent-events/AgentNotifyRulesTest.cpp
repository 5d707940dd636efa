/*
 * Checks the notification rules: their default values, the JSON they are written to and read from,
 * and when they count as switched on. Decoding starts from the defaults and overrides what is
 * present, so an empty object gives the default rules.
 */
#include "HavlornLogic/agent-events/AgentNotifyRules.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

TEST(AgentNotifyRules, DefaultsAndTheirJson) {
    const AgentNotifyRules rules;
    EXPECT_FALSE(rules.anyOn());
    // Compares text rather than parsed values, so the key names, their order and the spelling of
    // whole numbers (30, not 30.0) are held too.
    EXPECT_EQ(
        json::write(toJson(rules), JsonStyle::CompactFieldOrder, true),
        R"({"finished":false,"needsApproval":false,"onlyWhenAway":true,"approvalDelay":30,"idleGuess":true,"idleAfter":120})");
    EXPECT_EQ(agentNotifyRulesFromJson(Json::object()), rules);
    EXPECT_EQ(agentNotifyRulesFromJson(toJson(rules)), rules);
}

TEST(AgentNotifyRules, AnyOnIgnoresTheIdleGuess) {
    AgentNotifyRules rules;
    rules.idleGuess = true;
    EXPECT_FALSE(rules.anyOn());
    rules.needsApproval = true;
    EXPECT_TRUE(rules.anyOn());
    // Resets to the defaults so that finished is tested without needsApproval still being set.
    rules = {};
    rules.finished = true;
    EXPECT_TRUE(rules.anyOn());
}

TEST(AgentNotifyRules, PartialObjectsKeepDefaultsForMissingKeys) {
    // An unknown key is ignored, and an explicit 0 is kept rather than taken as missing.
    const auto rules = agentNotifyRulesFromJson(
        *json::parse(R"({"finished":true,"approvalDelay":0,"idleAfter":600.5,"extra":1})"));
    EXPECT_TRUE(rules.finished);
    EXPECT_FALSE(rules.needsApproval);
    EXPECT_TRUE(rules.onlyWhenAway);
    EXPECT_EQ(rules.approvalDelay, 0.0);
    EXPECT_EQ(rules.idleAfter, 600.5);
    EXPECT_EQ(agentNotifyRulesFromJson(toJson(rules)), rules);
}

TEST(AgentNotifyRules, WrongTypesFail) {
    for (const char* text : {R"({"finished":1})", R"({"approvalDelay":"30"})", R"({"onlyWhenAway":"yes"})",
                             R"({"idleAfter":true})", R"([])"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(agentNotifyRulesFromJson(*json::parse(text)), DecodeError);
    }
}

} // namespace
} // namespace havlorn
