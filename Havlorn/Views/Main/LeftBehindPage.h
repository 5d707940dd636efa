// The main window's Left behind page: the ghost banner, a card with one row
// per left-behind tree (a click expands its detail under it), the prompt
// pending (Delete's "Kill this ghost?", else the kill-all confirmation, as
// the popover orders them), and the headline card of the memory
// ghosts hold with what was freed this week. The list is the popover's
// GhostListView: only the rows in view have a widget, so hundreds of ghosts
// cost a handful of rows per refresh. A prompt that opens is scrolled into
// view (the list above it may reach below the fold) and takes the focus on
// its default button; Escape and Return answer it, and the focus goes back
// to the row. Escape closes the open row next. The rows are one stop for
// Tab, walked with the arrows.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/PromptSlot.h"
#include "Havlorn/Views/Main/PageKeys.h"
#include "HavlornCore/ghosts/Ghost.h"

#include <QWidget>

#include <optional>
#include <string>

class QScrollArea;
class QVBoxLayout;

namespace havlorn {

class AppState;
class ConfirmSheet;
class GhostBannerView;
class GhostListView;
class GhostRowView;
class HeroCard;
class KeyboardGhostSheet;
class SheetView;
class Label;
class PopoverOps;
class RowDetailView;
class SectionCard;

class LeftBehindPage : public QWidget, public PageKeys {
  public:
    LeftBehindPage(AppState& state, PopoverOps& ops, QWidget* parent = nullptr);

    // Off while another place on screen already shows the prompts (the
    // no-tray window's prompt strip).
    void setInlineConfirmation(bool on);
    void refresh();
    bool answerEscape() override;
    bool acceptDefault() override;

    GhostBannerView* banner() const { return banner_; }
    GhostListView* list() const { return list_; }
    // The row of `key` while it has a widget (it is in or near the shown part).
    GhostRowView* row(const std::string& key) const;
    RowDetailView* detail() const;
    ConfirmSheet* confirmation() const;
    KeyboardGhostSheet* killPrompt() const;
    HeroCard* headline() const { return hero_; }
    Label* emptyText() const { return empty_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void rowClicked(const Ghost& ghost);
    void moveCursor(const std::string& key);
    // Gives the keyboard's row the focus, once its widget shows.
    void focusCursor();
    void updateConfirmation();
    void revealConfirmation();

    AppState& state_;
    PopoverOps& ops_;
    bool inlineConfirmation_ = true;
    QVBoxLayout* column_;
    GhostBannerView* banner_;
    SectionCard* card_;
    Label* empty_;
    GhostListView* list_;
    QWidget* confirmBox_;
    SheetView* sheet_ = nullptr;
    std::optional<PromptSlot::Prompt> sheetKind_;
    // Until the new confirmation stands in view: the layout that makes room
    // for it comes in later passes.
    bool revealPending_ = false;
    QScrollArea* revealArea_ = nullptr;
    HeroCard* hero_;
    // The row the keyboard is on, by key.
    std::optional<std::string> cursor_;
};

} // namespace havlorn
