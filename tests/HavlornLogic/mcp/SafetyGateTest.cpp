#include "HavlornLogic/mcp/SafetyGate.h"
#include "HavlornLogic/mcp/MCPText.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

SafetyGate::Input input(std::optional<std::string> reason = std::nullopt, bool isSession = false) {
    SafetyGate::Input in;
    in.found = true;
    in.name = "node";
    in.protectedReason = std::move(reason);
    in.isSession = isSession;
    return in;
}

TEST(SafetyGate, RulesInOrder) {
    auto notFound = input();
    notFound.found = false;
    EXPECT_EQ(SafetyGate::verdict(notFound),
              (MCPSafetyVerdict{"leaveAlone", "Nothing of yours matches.", std::nullopt}));

    auto both = input();
    both.system = both.otherUser = both.havlorn = true;
    EXPECT_EQ(SafetyGate::verdict(both).reason, "Owned by another user.");
    both.otherUser = false;
    EXPECT_EQ(SafetyGate::verdict(both).reason, "System process. Havlorn leaves it alone.");
    both.system = false;
    EXPECT_EQ(SafetyGate::verdict(both), (MCPSafetyVerdict{"leaveAlone", "Havlorn itself.", "node"}));

    EXPECT_EQ(
        SafetyGate::verdict(input()),
        (MCPSafetyVerdict{"askFirst", "Havlorn will ask you in the app before it stops anything.", "node"}));
    EXPECT_EQ(SafetyGate::verdict(input("Protected by your rule")).reason,
              "Protected by your rule. Havlorn will not stop it.");

    const auto agents = SafetyGate::verdict(input("Protected by default: AI agents", true));
    EXPECT_TRUE(agents.asksFirst());
    EXPECT_EQ(
        agents.reason,
        "This is a live agent session. Havlorn will ask you before quitting it and everything it started.");
    EXPECT_FALSE(SafetyGate::verdict(input("Protected by default: AI agents", false)).asksFirst());
    EXPECT_EQ(SafetyGate::verdict(input("Protected by your rule", true)).verdict, "leaveAlone");
    EXPECT_FALSE((MCPSafetyVerdict{"askfirst", "", {}}).asksFirst());
}

TEST(MCPText, RedactsSecretFlagsAndTokenWords) {
    const std::string m(MCPText::mask);
    const std::string word31 = "abcdefghijklmnopqrstuvwxyz01234";
    const std::pair<std::string, std::string> cases[] = {
        {"run --token abc123 now", "run --token " + m + " now"},
        {"run --token=abc123 now", "run --token=" + m + " now"},
        {"run --TOKEN abc --Api-Key=x", "run --TOKEN " + m + " --Api-Key=" + m},
        {"serve --port 3000 --path /a/b", "serve --port 3000 --path /a/b"},
        {"--token  value", "--token " + m + " value"},
        {word31, word31},
        {word31 + "5", m},
        {"abcdefghijklmnopqrstuvwxyz0123456789.abcd", "abcdefghijklmnopqrstuvwxyz0123456789.abcd"},
        {"abcdefghijklmnopqrstuvwxyz0123456789:abcd", "abcdefghijklmnopqrstuvwxyz0123456789:abcd"},
        {"plain   text\twith tabs", "plain   text\twith tabs"},
        {"ends with --password", "ends with --password"},
        {"", ""},
        {"-- -= --=token", "-- -= --=" + m},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(MCPText::redact(in), out) << in;
    EXPECT_EQ(MCPText::flagName("--=Token"), "token");
    EXPECT_EQ(MCPText::flagName("---"), std::nullopt);
}

} // namespace
} // namespace havlorn
