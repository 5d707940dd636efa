// The cleanup candidates of one filter: sections by safety level, item rows
// and gathered groups painted by DiskRowDelegate. The selection is the
// storage state's focused item; Space ticks it and Copy copies its command
// (the focused item is looked up in the whole result, so one the search
// hides still counts). A right click opens the item's menu.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Storage/Recommendations.h"

#include <QTreeView>

namespace havlorn {

class AppState;
class Label;
class RecommendationsModel;

class RecommendationsList : public QWidget {
  public:
    RecommendationsList(AppState& state, RecommendationFilter filter, QWidget* parent = nullptr);

    void setFilter(RecommendationFilter filter);
    const RecommendationFilter& filter() const { return filter_; }
    QTreeView* tree() const { return tree_; }
    RecommendationsModel* model() const { return model_; }
    Label* emptyLabel() const { return empty_; }
    // How many times the rows were rebuilt (a scan's progress must not rebuild them).
    int rebuilds() const { return rebuilds_; }

    void rebuild();

  private:
    void followFocus();
    void focusSelected();

    AppState& state_;
    RecommendationFilter filter_;
    QTreeView* tree_;
    RecommendationsModel* model_;
    Label* empty_;
    int rebuilds_ = 0;
    bool following_ = false;
};

} // namespace havlorn
