// The main window's Left behind page: the ghost banner, a card with one row
// per left-behind tree (a click expands its detail under it), the kill-all
// confirmation while one is pending, and the headline card of the memory
// ghosts hold with what was freed this week. Rows are kept by key, so a
// refresh never recreates a row that stays.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/KeyedRows.h"
#include "HavlornCore/ghosts/Ghost.h"

#include <QWidget>

class QVBoxLayout;

namespace havlorn {

class AppState;
class ConfirmSheet;
class GhostBannerView;
class GhostRowView;
class HeroCard;
class Label;
class PopoverOps;
class RowDetailView;
class SectionCard;

class LeftBehindPage : public QWidget {
  public:
    LeftBehindPage(AppState& state, PopoverOps& ops, QWidget* parent = nullptr);

    // Off while another place on screen already shows the kill-all
    // confirmation (the no-tray window's prompt strip).
    void setInlineConfirmation(bool on);
    void refresh();

    GhostBannerView* banner() const { return banner_; }
    GhostRowView* row(const std::string& key) const { return rows_.row(key); }
    const std::vector<GhostRowView*>& rows() const { return rows_.rows(); }
    RowDetailView* detail() const { return detail_; }
    ConfirmSheet* confirmation() const { return confirm_; }
    HeroCard* headline() const { return hero_; }
    Label* emptyText() const { return empty_; }

  private:
    void rowClicked(const Ghost& ghost);
    void updateConfirmation();

    AppState& state_;
    PopoverOps& ops_;
    bool inlineConfirmation_ = true;
    QVBoxLayout* column_;
    GhostBannerView* banner_;
    SectionCard* card_;
    Label* empty_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsColumn_;
    KeyedRows<GhostRowView> rows_;
    RowDetailView* detail_;
    QWidget* confirmBox_;
    ConfirmSheet* confirm_ = nullptr;
    HeroCard* hero_;
};

} // namespace havlorn
