/*
 * Picks the single prompt to show by walking a fixed priority list and stopping at the first one
 * both pending and drawable; the onboarding flag is set independently of it.
 */
#include "Havlorn/Model/PromptSlot.h"

#include <array>
#include <utility>

namespace havlorn::PromptSlot {

Slot slot(const Inputs& in, const std::set<Prompt>& drawable) {
    Slot result;
    result.onboarding = !in.onboardingDone;
    // Array order is the priority, so moving a row changes which prompt wins.
    const std::array<std::pair<Prompt, bool>, 5> order = {{
        {Prompt::sessionQuit, in.sessionPrompt},
        {Prompt::mcpConfirm, in.mcpPrompt && !in.mcpAwaitingSessionPlan},
        {Prompt::treeQuit, in.treeQuitPrompt},
        {Prompt::keyboardGhost, in.keyboardGhost},
        {Prompt::killAll, in.killAllPlan},
    }};
    for (const auto& [prompt, pending] : order) {
        if (pending && drawable.contains(prompt)) {
            result.prompt = prompt;
            break;
        }
    }
    return result;
}

} // namespace havlorn::PromptSlot
