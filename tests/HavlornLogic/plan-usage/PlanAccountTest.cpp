/*
 * Checks how a list of plan accounts is cleaned up, filtered, named in the keychain and stored as
 * JSON, and how window kinds and providers map to text. PlanAccount::normalised carries most of
 * the rules: the primary account comes first, an id appears once, names are trimmed and cut, and
 * the list ends at six. The text tables are tested by a round trip over their full lists, so a new
 * value without a matching text form fails here.
 */
#include "HavlornLogic/plan-usage/PlanAccount.h"
#include "HavlornLogic/plan-usage/PlanProvider.h"
#include "HavlornLogic/plan-usage/PlanWindowKind.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using Accounts = std::vector<PlanAccount>;

TEST(PlanAccount, NormalisedOfEmptyIsThePrimary) {
    EXPECT_EQ(PlanAccount::normalised({}), (Accounts{{"claude", "Claude"}}));
}

// The first entry of an id wins: work keeps its trimmed name Team, and the later Other is dropped.
// The primary moves to the front, and its empty name becomes Claude.
TEST(PlanAccount, NormalisedDropsDuplicatesMovesPrimaryAndFixesNames) {
    const Accounts in = {{"work", "  Team \n"}, {"claude", ""}, {"work", "Other"}};
    EXPECT_EQ(PlanAccount::normalised(in), (Accounts{{"claude", "Claude"}, {"work", "Team"}}));
}

// The input has no primary, so one is added and counts towards the six. That leaves room for a1 to
// a5, while a6 to a8 fall off the end.
TEST(PlanAccount, NormalisedKeepsAtMostSixWithPrimaryFirst) {
    Accounts in;
    for (int k = 1; k <= 8; ++k)
        in.push_back({"a" + std::to_string(k), "Account " + std::to_string(k)});
    const auto out = PlanAccount::normalised(in);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], PlanAccount::primary());
    for (std::size_t k = 1; k < 6; ++k)
        EXPECT_EQ(out[k].id, "a" + std::to_string(k));
}

// One family is three emoji held together by two joiners, 18 bytes in UTF-8. Cutting at 40 bytes
// or 40 code points would split a family, so the limit must count whole clusters: 40 of them are
// 720 bytes.
TEST(PlanAccount, NamesAreTrimmedAndCutByUserPerceivedCharacters) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one cluster
    std::string longName;
    for (int k = 0; k < 50; ++k)
        longName += family;
    // A blank name gets a default that depends on the id: Claude for the primary, Claude account
    // for another. U+3000 is a wide space outside ASCII and has to be trimmed as well. An empty id
    // is accepted as an id like the others.
    const Accounts in = {{"x", std::string(50, 'n')},
                         {"y", " \t\u3000 "},
                         {"z", longName},
                         {"claude", "\n"},
                         {"", "  Empty id  "}};
    const auto out = PlanAccount::normalised(in);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].name, "Claude");
    EXPECT_EQ(out[1].name, std::string(40, 'n'));
    EXPECT_EQ(out[2].name, "Claude account");
    std::string forty;
    for (int k = 0; k < 40; ++k)
        forty += family;
    EXPECT_EQ(out[3].name, forty);
    EXPECT_EQ(out[4], (PlanAccount{"", "Empty id"}));
}

// With multiple accounts off, the primary is still taken from the list, so its own name Me is
// kept.
TEST(PlanAccount, ActiveListsPrimaryOnlyUnlessMultiple) {
    const Accounts in = {{"b", "B"}, {"claude", "Me"}, {"c", "C"}};
    EXPECT_EQ(PlanAccount::active(in, false), (Accounts{{"claude", "Me"}}));
    EXPECT_EQ(PlanAccount::active(in, true), (Accounts{{"claude", "Me"}, {"b", "B"}, {"c", "C"}}));
    EXPECT_EQ(PlanAccount::active({}, true), (Accounts{PlanAccount::primary()}));
}

// The keychain entry depends on the id alone. Renaming an account must not lose its stored login.
TEST(PlanAccount, KeychainAccount) {
    EXPECT_EQ((PlanAccount{"claude", "Whatever"}.keychainAccount()), "claude");
    EXPECT_EQ((PlanAccount{"b7", "Claude"}.keychainAccount()), "claude.b7");
}

TEST(PlanAccount, StoredFormRoundTripsAndFailsAsAWhole) {
    const Accounts accounts = {{"claude", "Claude"}, {"b7", "Work \xC3\xA9"}};
    const std::string stored = encodePlanAccounts(accounts);
    EXPECT_EQ(stored, R"([{"id":"claude","name":"Claude"},{"id":"b7","name":"Work é"}])");
    EXPECT_EQ(decodePlanAccounts(stored), accounts);

    // One bad entry rejects the whole list, even when the entry before it is fine. Unknown extra
    // keys are ignored.
    for (const char* bad : {R"([{"id":"claude"}])", R"([{"id":"a","name":"A"},{"id":7,"name":"B"}])",
                            R"({"id":"a","name":"A"})", "not json"})
        EXPECT_EQ(decodePlanAccounts(bad), std::nullopt) << bad;
    EXPECT_EQ(decodePlanAccounts(R"([{"id":"a","name":"A","extra":1}])"), (Accounts{{"a", "A"}}));
}

TEST(PlanWindowKind, LengthsLabelsAndTexts) {
    EXPECT_EQ(length(PlanWindowKind::session), 18000);
    EXPECT_EQ(length(PlanWindowKind::week), 604800);
    EXPECT_EQ(label(PlanWindowKind::session), "this 5 hour window");
    EXPECT_EQ(label(PlanWindowKind::week), "this week");
    // The round trip covers the listed kinds, and the check after it shows that reading is
    // case-sensitive.
    for (PlanWindowKind kind : kAllPlanWindowKinds)
        EXPECT_EQ(planWindowKindFromString(toString(kind)), kind);
    EXPECT_EQ(planWindowKindFromString("Session"), std::nullopt);
}

TEST(PlanProvider, TextValuesAndSupport) {
    std::vector<std::string_view> texts;
    for (PlanProvider p : kAllPlanProviders) {
        texts.push_back(toString(p));
        EXPECT_EQ(planProviderFromString(toString(p)), p);
        // A provider is supported exactly when it has no reason against it, so the two functions
        // can't disagree.
        EXPECT_EQ(isSupported(p), !notSupportedReason(p).has_value());
    }
    EXPECT_EQ(texts, (std::vector<std::string_view>{"claude", "codex", "cursor", "gemini", "copilot"}));
    EXPECT_EQ(planProviderFromString("Claude"), std::nullopt);
    EXPECT_TRUE(isSupported(PlanProvider::claude));
    EXPECT_EQ(name(PlanProvider::copilot), "GitHub Copilot");
    EXPECT_EQ(notSupportedReason(PlanProvider::cursor), "Cursor has no public API for plan usage.");
}

} // namespace
} // namespace havlorn
