// What fills the popover's scroll area above the tab: the first-run card
// while onboarding is not done, and then the first pending prompt in a fixed
// order (session quit, assistant request, tree quit, keyboard kill, kill
// all) or, with none, the tab section. The toast stands outside it. An
// assistant's session request whose quit plan is still being made shows
// nothing of its own: its session prompt follows.
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <set>

namespace havlorn::PromptSlot {

enum class Prompt { sessionQuit, mcpConfirm, treeQuit, keyboardGhost, killAll };

struct Inputs {
    bool onboardingDone = true;
    bool sessionPrompt = false;
    bool mcpPrompt = false;
    // The MCP prompt is a session request waiting for its quit plan.
    bool mcpAwaitingSessionPlan = false;
    bool treeQuitPrompt = false;
    bool keyboardGhost = false;
    bool killAllPlan = false;
};

struct Slot {
    bool onboarding = false;
    // Nothing: the tab section shows.
    std::optional<Prompt> prompt;
    bool operator==(const Slot&) const = default;
};

// `drawable`: the prompts this host has a view for; a pending prompt
// without one passes the slot to the next.
Slot slot(const Inputs& inputs,
          const std::set<Prompt>& drawable = {Prompt::sessionQuit, Prompt::mcpConfirm, Prompt::treeQuit,
                                              Prompt::keyboardGhost, Prompt::killAll});

} // namespace havlorn::PromptSlot
