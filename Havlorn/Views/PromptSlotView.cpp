/*
 * Keeps at most one prompt sheet, with the onboarding view above it, in step with AppState. Each
 * update() gathers the open prompts, lets PromptSlot choose, then creates, refreshes or deletes
 * the child views. updateFollowingFocus() wraps that pass to move the keyboard focus into a new
 * sheet and back once no sheet is left.
 */
#include "Havlorn/Views/PromptSlotView.h"

#include "Havlorn/Kit/Label.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Agents/SessionSheetViews.h"
#include "Havlorn/Views/PopoverOps.h"
#include "Havlorn/Views/PopoverSheets.h"

#include <QApplication>
#include <QVBoxLayout>

namespace havlorn {

namespace {
// The prompts with a view of their own so far; the others pass the slot on.
const std::set<PromptSlot::Prompt> kDrawable{PromptSlot::Prompt::sessionQuit, PromptSlot::Prompt::mcpConfirm,
                                             PromptSlot::Prompt::treeQuit, PromptSlot::Prompt::keyboardGhost,
                                             PromptSlot::Prompt::killAll};
} // namespace

PromptSlotView::PromptSlotView(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
}

bool PromptSlotView::update() {
    PromptSlot::Inputs in;
    in.onboardingDone = state_.settings().onboardingDone;
    in.sessionPrompt = state_.sessionPrompt().has_value();
    in.mcpPrompt = state_.mcpPrompt().has_value();
    in.mcpAwaitingSessionPlan = state_.mcpPrompt() && state_.mcpPrompt()->awaitingSessionPlan;
    in.treeQuitPrompt = state_.treeQuitPrompt().has_value();
    in.keyboardGhost = state_.keyboardGhost().has_value();
    in.killAllPlan = state_.killAllPlan().has_value();
    slot_ = PromptSlot::slot(in, kDrawable);

    if (slot_.onboarding && !onboarding_) {
        onboarding_ = new OnboardingView(ops_, this);
        // Index 0 keeps onboarding on top even when a sheet is already in the column.
        column_->insertWidget(0, onboarding_);
    } else if (!slot_.onboarding && onboarding_) {
        delete onboarding_;
        onboarding_ = nullptr;
    }

    // A prompt of another kind (or a new kill-all plan) gets a fresh sheet.
    if (sheetKind_ != slot_.prompt) {
        delete sheet_;
        sheet_ = nullptr;
        sheetKind_ = slot_.prompt;
        if (slot_.prompt == PromptSlot::Prompt::sessionQuit)
            sheet_ = new SessionQuitSheet(state_, ops_, this);
        if (slot_.prompt == PromptSlot::Prompt::mcpConfirm) sheet_ = new MCPConfirmSheet(state_, ops_, this);
        if (slot_.prompt == PromptSlot::Prompt::treeQuit) sheet_ = new TreeQuitSheet(state_, ops_, this);
        if (slot_.prompt == PromptSlot::Prompt::keyboardGhost)
            sheet_ = new KeyboardGhostSheet(state_, ops_, this);
        if (slot_.prompt == PromptSlot::Prompt::killAll) sheet_ = new ConfirmSheet(state_, ops_, this);
        if (sheet_) column_->addWidget(sheet_);
    } else if (auto* k = dynamic_cast<KeyboardGhostSheet*>(sheet_)) {
        k->update();
    } else if (auto* c = dynamic_cast<ConfirmSheet*>(sheet_)) {
        c->update();
    } else if (auto* q = dynamic_cast<SessionQuitSheet*>(sheet_)) {
        q->update();
    } else if (auto* m = dynamic_cast<MCPConfirmSheet*>(sheet_)) {
        m->update();
    } else if (auto* t = dynamic_cast<TreeQuitSheet*>(sheet_)) {
        t->update();
    }

    setVisible(slot_.onboarding || slot_.prompt);
    // Reports the prompt alone: with just onboarding showing, the slot is visible but this is
    // false.
    return slot_.prompt.has_value();
}

bool PromptSlotView::updateFollowingFocus(bool keysHere, std::function<void()> otherwise) {
    const SheetView* before = sheet_;
    const auto inWindow = [this](const QWidget* w) {
        return w && w->isVisible() && window()->isAncestorOf(w);
    };
    // Noted only while no sheet is up. If a tree-quit prompt replaces an MCP prompt directly, the
    // focus still returns to the widget that held it before the first of the two.
    if (!before) {
        QWidget* focus = QApplication::focusWidget();
        beforePrompt_ = inWindow(focus) ? focus : nullptr;
    }
    const bool shown = update();
    // A child added to an already visible parent is not shown at once, hence show() before the
    // focus moves. Without keysHere the focus is left alone.
    if (sheet_ && sheet_ != before && keysHere) {
        sheet_->show();
        sheet_->focusDefault();
    } else if (!sheet_ && before) {
        // Queued, so the focus moves only once control is back in the event loop; Qt drops the
        // call if this view is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, inWindow, otherwise = std::move(otherwise)] {
                QWidget* back = beforePrompt_;
                beforePrompt_ = nullptr;
                // Tested again because the widget may have been hidden since it was noted; the
                // caller's fallback then chooses.
                if (inWindow(back))
                    back->setFocus(Qt::OtherFocusReason);
                else if (otherwise)
                    otherwise();
            },
            Qt::QueuedConnection);
    }
    return shown;
}

bool PromptSlotView::focusPrompt() { return sheet_ && sheet_->isVisible() && sheet_->focusDefault(); }

bool PromptSlotView::triggerDefault() {
    // The sheet gets the first chance; onboarding is asked only if there is no sheet or it
    // declines.
    if (sheet_ && sheet_->acceptDefault()) return true;
    return onboarding_ && onboarding_->acceptDefault();
}

} // namespace havlorn
