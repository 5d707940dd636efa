// What the popover shows above the tab: the first-run card and the one
// prompt pending, in the slot's order. When a prompt is pending it replaces
// the tab section. The toast has a room of its own at the window's edge
// (ToastRoom), so nothing here moves when it comes and goes.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/PromptSlot.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace havlorn {

class AppState;
class OnboardingView;
class PopoverOps;
class SheetView;

class PromptSlotView : public QWidget {
  public:
    PromptSlotView(AppState& state, PopoverOps& ops, QWidget* parent = nullptr);

    // Applies the state; returns whether a prompt is shown (the tab section hides then).
    bool update();
    // update(), the keyboard following the prompt: one that comes takes the
    // focus on its default button while `keysHere` (its window holds the
    // keys), so a screen reader says it as it comes; once it is answered the
    // focus goes back, a turn later (what it covered shows again first), to
    // where it was before, or, when that went or lay outside this window,
    // to what `otherwise` picks.
    bool updateFollowingFocus(bool keysHere, std::function<void()> otherwise = {});
    std::optional<PromptSlot::Prompt> prompt() const { return slot_.prompt; }
    // Return while something with a default action shows: runs it. False when none.
    bool triggerDefault();
    // The shown prompt takes the focus on its default button; false when none shows.
    bool focusPrompt();
    SheetView* sheet() const { return sheet_; }
    OnboardingView* onboarding() const { return onboarding_; }

  private:
    AppState& state_;
    PopoverOps& ops_;
    PromptSlot::Slot slot_;
    QVBoxLayout* column_;
    OnboardingView* onboarding_ = nullptr;
    SheetView* sheet_ = nullptr;
    std::optional<PromptSlot::Prompt> sheetKind_;
    QPointer<QWidget> beforePrompt_;
};

} // namespace havlorn
