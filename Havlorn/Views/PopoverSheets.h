// The popover's inline prompts: the first-run card, the keyboard kill
// confirmation and the kill-all confirmation. Each is built for the value
// the state holds and acts through PopoverOps; `acceptDefault` is what
// Return does while it shows (nothing when it has no default button).
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/KillAllSheetModel.h"

#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace havlorn {

class AppState;
class Label;
class PopoverOps;
class PlainButton;
class ProminentButton;
class Switch;

// A prompt reads to assistive technology as a dialog named by its title and
// described by what answering it does; as it comes the focus goes to its
// default button (to its first button when it has none), so a screen reader
// speaks the question, what it will do and the answer Return gives.
class SheetView : public QWidget {
  public:
    explicit SheetView(QWidget* parent);
    // Return: runs the default button. False when there is none now.
    virtual bool acceptDefault() { return false; }
    void setPromptText(const QString& title, const QString& detail);
    void setDefaultButton(QAbstractButton* button) { default_ = button; }
    // Focuses the default button; false when no button of the prompt can take it.
    bool focusDefault();

  private:
    QAbstractButton* default_ = nullptr;
};

class OnboardingView : public SheetView {
  public:
    OnboardingView(PopoverOps& ops, QWidget* parent);
    bool acceptDefault() override;
    Switch* launchAtLogin() const { return launch_; }
    PlainButton* gotIt() const { return gotIt_; }
    ProminentButton* showMe() const { return showMe_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void finish();

    PopoverOps& ops_;
    PlainButton* gotIt_;
    Switch* launch_;
    ProminentButton* showMe_;
    QWidget* lastStep_;
};

class KeyboardGhostSheet : public SheetView {
  public:
    KeyboardGhostSheet(AppState& state, PopoverOps& ops, QWidget* parent);
    bool acceptDefault() override;
    void update();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void kill();

    AppState& state_;
    PopoverOps& ops_;
    Label* process_;
    Label* effect_;
};

class ConfirmSheet : public SheetView {
  public:
    ConfirmSheet(AppState& state, PopoverOps& ops, QWidget* parent);
    bool acceptDefault() override;
    void update();
    const KillAllSheetModel& model() const { return model_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuildRows();

    AppState& state_;
    PopoverOps& ops_;
    KillAllSheetModel model_;
    bool built_ = false;
    Label* title_;
    QVBoxLayout* rows_;
    QWidget* rowsBox_;
    // The protected ones: their caption and rows stand apart as the card's own lines.
    QVBoxLayout* skipped_;
    QWidget* skippedBox_;
    Label* frees_;
    Switch* automate_;
    PlainButton* cancel_;
    ProminentButton* confirm_;
};

} // namespace havlorn
