/*
 * Turns an Escape press into at most one call on PopoverOps. Both entry points note which prompts
 * AppState holds, let PopoverController choose the step, and return whether the key was used up.
 * They differ only in whether an expanded row counts as something to close.
 */
#include "Havlorn/Views/PromptKeys.h"

#include "Havlorn/Model/PopoverController.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverOps.h"

namespace havlorn {

namespace {

bool answer(const AppState& state, PopoverOps& ops, bool rows) {
    PopoverController::Open open;
    open.sessionPrompt = state.sessionPrompt().has_value();
    open.mcpPrompt = state.mcpPrompt().has_value();
    open.treeQuitPrompt = state.treeQuitPrompt().has_value();
    open.keyboardGhost = state.keyboardGhost().has_value();
    open.killAllPlan = state.killAllPlan().has_value();
    open.killAllRunning = state.killAllRunning();
    // With rows false this stays false even when a row is expanded, so the strip's Escape is not
    // spent on it.
    open.expandedRow = rows && state.expandedRowID().has_value();
    using S = PopoverController::EscapeStep;
    switch (PopoverController::escapeStep(open)) {
    case S::dismissSessionPrompt:
        ops.dismissMCPPrompt();
        return true;
    case S::denyMCPPrompt:
        ops.denyMCPPrompt();
        return true;
    case S::clearTreeQuitPrompt:
        ops.clearTreeQuitPrompt();
        return true;
    case S::clearKeyboardGhost:
        ops.clearKeyboardGhost();
        return true;
    case S::cancelKillAll:
        ops.cancelKillAll();
        return true;
    // The key is used up without calling anything, so Escape does not pass on during a kill-all.
    case S::keepKillAllRunning:
        return true;
    case S::closeRowDetail:
        ops.closeRowDetail();
        return true;
    case S::passOn:
        return false;
    }
    return false;
}

} // namespace

bool answerEscape(const AppState& state, PopoverOps& ops) { return answer(state, ops, true); }

bool answerPromptEscape(const AppState& state, PopoverOps& ops) { return answer(state, ops, false); }

} // namespace havlorn
