/*
 * Checks which one of several pending prompts gets the single slot. Inputs are plain flags, and
 * slot returns the first prompt in a fixed order: session quit, MCP confirm, tree quit, keyboard
 * ghost, kill all. Onboarding is reported beside the prompt and does not compete with it.
 */
#include "Havlorn/Model/PromptSlot.h"

#include <gtest/gtest.h>

using namespace havlorn::PromptSlot;

TEST(PromptSlot, firstPendingPromptInOrder) {
    // Each case sets neighbours in the order together, so swapping two of them in slot makes a
    // case fail.
    const struct {
        const char* what;
        Inputs in;
        std::optional<Prompt> prompt;
    } cases[] = {
        {"nothing pending: the tab section", {}, std::nullopt},
        {"session quit over kill all", {.sessionPrompt = true, .killAllPlan = true}, Prompt::sessionQuit},
        {"session quit over its own MCP request",
         {.sessionPrompt = true, .mcpPrompt = true},
         Prompt::sessionQuit},
        {"an MCP request", {.mcpPrompt = true, .treeQuitPrompt = true}, Prompt::mcpConfirm},
        // A session request waiting for its plan shows nothing of its own.
        {"an MCP session request awaiting its plan",
         {.mcpPrompt = true, .mcpAwaitingSessionPlan = true, .keyboardGhost = true},
         Prompt::keyboardGhost},
        {"awaiting its plan, nothing else",
         {.mcpPrompt = true, .mcpAwaitingSessionPlan = true},
         std::nullopt},
        {"tree quit before the keyboard ghost",
         {.treeQuitPrompt = true, .keyboardGhost = true},
         Prompt::treeQuit},
        {"keyboard ghost before kill all",
         {.keyboardGhost = true, .killAllPlan = true},
         Prompt::keyboardGhost},
        {"kill all", {.killAllPlan = true}, Prompt::killAll},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slot(c.in).prompt, c.prompt) << c.what;
}

TEST(PromptSlot, onboardingStandsAboveThePrompt) {
    // Onboarding counts as done by default: the empty inputs below report no onboarding, so a
    // caller has to clear the flag to show it.
    const auto s = slot({.onboardingDone = false, .keyboardGhost = true});
    EXPECT_EQ(s, (Slot{true, Prompt::keyboardGhost}));
    EXPECT_EQ(slot({}), (Slot{false, std::nullopt}));
}

TEST(PromptSlot, aPromptWithoutAViewPassesTheSlotOn) {
    // With a set of drawable prompts, slot skips a pending prompt outside it and goes on down the
    // order. If no pending prompt is in the set, the result is empty.
    const std::set<Prompt> drawable{Prompt::keyboardGhost, Prompt::killAll};
    EXPECT_EQ(slot({.sessionPrompt = true, .killAllPlan = true}, drawable).prompt, Prompt::killAll);
    EXPECT_EQ(slot({.mcpPrompt = true, .treeQuitPrompt = true}, drawable).prompt, std::nullopt);
}
