// The popover tabs' content views. A tab's own content stands in one card
// (`TabContentView::card`); sections that bring their own cards go above it.
// Here: the overview (headline, Stop all, reaper status and freed this week,
// or why the kill log cannot be read) and the Left behind tab (the storm
// section, then the headline, a note while ghost detection is off, and the
// ghost list with its row detail and kill-all button). The other tabs derive
// from `TabContentView` in their own files. Each says which process rows it
// draws, and their widgets, for the keyboard.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/PopoverController.h"
#include "HavlornCore/ghosts/Ghost.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QVBoxLayout;

namespace havlorn {

class AppState;
class Banner;
class Dot;
class GhostListView;
class GhostRowView;
class Label;
class PopCard;
class PopHero;
class PopoverOps;
class ProminentButton;
class RowDetailView;
class Divider;

struct TabContext {
    AppState& state;
    PopoverOps& ops;
    std::function<void(std::string)> select;
};

class TabContentView : public QWidget {
  public:
    explicit TabContentView(QWidget* parent) : QWidget(parent) {}
    virtual void update(const std::optional<std::string>& selection) = 0;
    virtual PopoverController::Rows drawnRows() const { return {}; }
    // The shown widget of a row key, for the focus; none where the tab draws no such row.
    virtual QWidget* rowWidget(const std::string& /*key*/) const { return nullptr; }
    // The one card the tab's own content stands in; none where the tab's
    // sections bring their own cards.
    PopCard* card() const { return card_; }

  protected:
    // Lays the tab's card under what `outer` holds so far and gives its column.
    QVBoxLayout* addCard(QVBoxLayout* outer);

  private:
    PopCard* card_ = nullptr;
};

// The headline both tabs open with, and under it the banners of settings and
// protection rules that cannot be read, and of the application's own files
// while they cannot be written.
class LeftBehindHeader : public QWidget {
  public:
    LeftBehindHeader(bool overview, QWidget* parent);
    void update(AppState& state);

  private:
    bool overview_;
    PopHero* hero_;
    class StatusIcon;
    StatusIcon* icon_;
    std::vector<Banner*> banners_;
    std::string bannerKey_;
    QVBoxLayout* column_;
};

class OverviewTabView : public TabContentView {
  public:
    OverviewTabView(TabContext context, QWidget* parent);
    void update(const std::optional<std::string>& selection) override;

  private:
    TabContext ctx_;
    LeftBehindHeader* header_;
    ProminentButton* stopAll_;
    Dot* dot_;
    Label* reaper_;
    Label* freed_;
};

class LeftBehindTabView : public TabContentView {
  public:
    LeftBehindTabView(TabContext context, QWidget* parent);
    void update(const std::optional<std::string>& selection) override;
    PopoverController::Rows drawnRows() const override;
    QWidget* rowWidget(const std::string& key) const override;
    GhostRowView* row(const std::string& key) const;
    RowDetailView* detail() const;

  private:
    void rowClicked(const Ghost& ghost);

    TabContext ctx_;
    LeftBehindHeader* header_;
    Label* detectionOff_;
    QWidget* list_;
    Label* listTitle_;
    GhostListView* rows_;
    ProminentButton* killAll_;
};

} // namespace havlorn
