// The prompt slot's confirmations for sessions and agent tools: quitting a
// session (what stops, what stays, what it frees), an assistant's quit
// request, and quitting one process tree. Each reads its prompt from the
// state, acts through PopoverOps, and Return runs its default button.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Sessions/SessionSheets.h"
#include "Havlorn/Views/PopoverSheets.h"

class QVBoxLayout;

namespace havlorn {

class SessionQuitSheet : public SheetView {
  public:
    SessionQuitSheet(AppState& state, PopoverOps& ops, QWidget* parent);
    bool acceptDefault() override;
    void update();
    const SessionQuitSheetModel& model() const { return model_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AppState& state_;
    PopoverOps& ops_;
    SessionQuitSheetModel model_;
    bool built_ = false;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
};

class MCPConfirmSheet : public SheetView {
  public:
    MCPConfirmSheet(AppState& state, PopoverOps& ops, QWidget* parent);
    bool acceptDefault() override;
    void update();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AppState& state_;
    PopoverOps& ops_;
    Label* target_;
    Label* detail_;
};

class TreeQuitSheet : public SheetView {
  public:
    TreeQuitSheet(AppState& state, PopoverOps& ops, QWidget* parent);
    bool acceptDefault() override;
    void update();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AppState& state_;
    PopoverOps& ops_;
    Label* title_;
    Label* detail_;
};

} // namespace havlorn
