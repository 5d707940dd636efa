#include "Havlorn/Views/PromptSlotView.h"

#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/ToastView.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverOps.h"

#include <QVBoxLayout>

namespace havlorn {

PromptSlotView::PromptSlotView(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
}

bool PromptSlotView::update() {
    PromptSlot::Inputs in;
    in.onboardingDone = state_.settings().onboardingDone;
    in.toast = state_.toast().has_value();
    in.sessionPrompt = state_.sessionPrompt().has_value();
    in.mcpPrompt = state_.mcpPrompt().has_value();
    in.mcpAwaitingSessionPlan = state_.mcpPrompt() && state_.mcpPrompt()->awaitingSessionPlan;
    in.treeQuitPrompt = state_.treeQuitPrompt().has_value();
    in.keyboardGhost = state_.keyboardGhost().has_value();
    in.killAllPlan = state_.killAllPlan().has_value();
    const auto next = PromptSlot::slot(in, {PromptSlot::Prompt::keyboardGhost, PromptSlot::Prompt::killAll});
    slot_ = next;
    rebuild();
    return slot_.prompt.has_value();
}

void PromptSlotView::rebuild() {
    delete toast_;
    toast_ = nullptr;
    if (slot_.toast) {
        toast_ = new ToastView(Kit::qs(state_.toast()->message), state_.toast()->isError, this);
        column_->addWidget(toast_);
    }
    setVisible(slot_.onboarding || slot_.toast || slot_.prompt);
}

bool PromptSlotView::triggerDefault() {
    if (!defaultAction_) return false;
    defaultAction_();
    return true;
}

} // namespace havlorn
