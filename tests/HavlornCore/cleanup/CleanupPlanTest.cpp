// The plan model: derived values and the coded form.
#include "HavlornCore/cleanup/CleanupPlan.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using Action = CleanupStep::Action;

// Builds one sample plan and checks it twice: first the values worked out from its steps, then its
// JSON form, by decoding it back and by decoding damaged copies that must be refused. The two byte
// counts of an item are passed separately so that a sum over the wrong one shows.
DiskItem item(std::string id, std::uint64_t bytes, std::uint64_t unique,
              std::optional<bool> terminalOnly = {}) {
    DiskItem i;
    i.id = i.ruleID = std::move(id);
    i.path = "/home/u/" + i.id;
    i.bytes = bytes;
    i.uniqueBytes = unique;
    i.clean.kind = CleanAction::Kind::toolCommand;
    i.clean.terminalOnly = terminalOnly;
    return i;
}

CleanupPlan plan() {
    CleanupPlan p;
    p.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    p.createdAt = Timestamp::fromSecondsSince1970(1772000000.5);
    p.home = "/home/u";
    // Step b fills the two optional fields that a and c leave empty, and c has no terminalOnly
    // flag, so the round trip meets both present and absent values.
    p.steps = {
        {item("a", 500, 100, true), Action::toolCommand,
         std::vector<std::string>{"/usr/bin/npm", "cache", "clean"}, std::nullopt, std::nullopt, 600},
        {item("b", 70, 70, true), Action::trash, std::nullopt,
         std::vector<std::string>{"/usr/bin/pkill", "x"}, "No npm, so Havlorn moves it to the Trash", 600},
        {item("c", 5, 3), Action::gitWorktreePrune,
         std::vector<std::string>{"/usr/bin/git", "worktree", "prune"}, std::nullopt, std::nullopt, 900}};
    p.skipped = {{item("d", 9, 9), "In use"}};
    p.copyOnly = {{item("e", 1, 1), "brew cleanup"}};
    p.holders = {{4211, 1772000000123456, "node", "d"}};
    return p;
}

TEST(CleanupPlanTest, derivedValuesUseUniqueBytesAndKeepStepOrder) {
    const auto p = plan();
    // 100 + 70 + 3 from the steps. Summing bytes instead would give 575, and counting the skipped
    // and copy-only items would give 183.
    EXPECT_EQ(p.totalBytes(), 173u);
    // Both the tool command and the worktree prune count as commands; b, the trash step between
    // them, is left out without upsetting the order.
    ASSERT_EQ(p.commandSteps().size(), 2u);
    EXPECT_EQ(p.commandSteps()[0].id(), "a");
    EXPECT_EQ(p.commandSteps()[1].id(), "c");
    ASSERT_EQ(p.trashSteps().size(), 1u);
    EXPECT_TRUE(p.steps[0].terminalOnly());
    EXPECT_FALSE(p.steps[1].terminalOnly()); // a trash step never is
    EXPECT_FALSE(p.steps[2].terminalOnly()); // absent counts as false
    EXPECT_TRUE(p.steps[1].canUndo());
    EXPECT_FALSE(p.steps[0].canUndo());

    CleanupPlan empty;
    EXPECT_EQ(empty.totalBytes(), 0u);
    EXPECT_TRUE(empty.commandSteps().empty() && empty.trashSteps().empty());
}

TEST(CleanupPlanTest, roundTripsAndDecodesStrictly) {
    const auto p = plan();
    const Json coded = toJson(p);
    EXPECT_EQ(cleanupPlanFromJson(coded), p);
    // The date is coded as seconds since 2001, not 1970: 1772000000.5 becomes 793692800.5.
    EXPECT_DOUBLE_EQ(coded["createdAt"].get<double>(), 1772000000.5 - Timestamp::kSecondsFrom1970To2001);
    // An absent optional leaves its key out rather than writing null.
    EXPECT_FALSE(coded["steps"][0].contains("stopFirst"));
    EXPECT_FALSE(coded["steps"][0].contains("note"));

    // Changes a copy, so each bad document differs from the good one in a single place and that
    // change alone must cause the refusal.
    const auto broken = [&](auto change) {
        Json j = coded;
        change(j);
        return j;
    };
    const Json bad[] = {
        broken([](Json& j) { j["steps"][0]["action"] = "delete"; }),
        broken([](Json& j) { j["steps"][0].erase("timeout"); }),
        broken([](Json& j) { j.erase("holders"); }),
        broken([](Json& j) { j["holders"][0]["pid"] = "4211"; }),
        broken([](Json& j) { j["skipped"][0].erase("reason"); }),
    };
    for (const auto& j : bad)
        EXPECT_THROW(cleanupPlanFromJson(j), DecodeError) << j.dump();

    Json extra = coded;
    extra["unknown"] = 1;
    // Unknown keys are ignored and leave no trace in the decoded plan.
    EXPECT_EQ(cleanupPlanFromJson(extra), p);
    EXPECT_EQ(cleanupStepActionFromString("gitWorktreeRemove"), Action::gitWorktreeRemove);
    // copyOnly is a list of the plan, not something a step can do, so it has no action value.
    EXPECT_EQ(cleanupStepActionFromString("copyOnly"), std::nullopt);
}

} // namespace
} // namespace havlorn
