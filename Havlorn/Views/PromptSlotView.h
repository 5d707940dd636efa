// What the popover shows above the tab: the first-run card, the toast, and
// the one prompt pending, in the slot's order. When a prompt is pending it
// replaces the tab section.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/PromptSlot.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace havlorn {

class AppState;
class PopoverOps;

class PromptSlotView : public QWidget {
  public:
    PromptSlotView(AppState& state, PopoverOps& ops, QWidget* parent = nullptr);

    // Applies the state; returns whether a prompt is shown (the tab section hides then).
    bool update();
    std::optional<PromptSlot::Prompt> prompt() const { return slot_.prompt; }
    // Return on a prompt with a default action: runs it. False when none.
    bool triggerDefault();

  private:
    void rebuild();

    AppState& state_;
    PopoverOps& ops_;
    PromptSlot::Slot slot_;
    bool built_ = false;
    QVBoxLayout* column_;
    QWidget* onboarding_ = nullptr;
    QWidget* toast_ = nullptr;
    QWidget* prompt_ = nullptr;
    std::function<void()> defaultAction_;
};

} // namespace havlorn
