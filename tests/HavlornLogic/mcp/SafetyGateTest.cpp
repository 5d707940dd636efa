/*
 * Checks the order in which SafetyGate::verdict tests its rules: no match, another user's process,
 * a system process, Havlorn itself, protection, and last the ordinary process that Havlorn asks
 * about. The cases start from input(), which gives a found, unprotected process called node, and
 * change only what the rule at hand needs.
 */
#include "HavlornLogic/mcp/SafetyGate.h"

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
    // The input still carries the name node, but a verdict for no match must not pass it on.
    EXPECT_EQ(SafetyGate::verdict(notFound),
              (MCPSafetyVerdict{"leaveAlone", "Nothing of yours matches.", std::nullopt}));

    // With three flags on at once, clearing the winner shows which rule comes next.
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

    // Only the default protection of AI agents gives way to a question, and only for a live
    // session. The user's own rule holds for a session too, as the check further down shows.
    const auto agents = SafetyGate::verdict(input("Protected by default: AI agents", true));
    EXPECT_TRUE(agents.asksFirst());
    EXPECT_EQ(
        agents.reason,
        "This is a live agent session. Havlorn will ask you before quitting it and everything it started.");
    EXPECT_FALSE(SafetyGate::verdict(input("Protected by default: AI agents", false)).asksFirst());
    EXPECT_EQ(SafetyGate::verdict(input("Protected by your rule", true)).verdict, "leaveAlone");
    EXPECT_FALSE((MCPSafetyVerdict{"askfirst", "", {}}).asksFirst());
}

} // namespace
} // namespace havlorn
