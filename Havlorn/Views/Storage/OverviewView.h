// The storage overview: the summary header over a card holding the path bar
// (Back, one crumb per opened level, the level's size and a hint), the
// treemap of that level and the category legend. Where the user is lives in
// DiskState (drillPath, focusedID), so other panes see the same; the pane
// reads it and calls its operations. It takes keyboard focus when shown:
// Escape goes up a level or, at the top, calls `close`; Backspace goes up a
// level and is passed on at the top.
// Thread-safety: GUI thread.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QToolButton;

namespace havlorn {

class AppState;
class CategoryLegend;
class Label;
class SummaryHeader;
class TreemapView;
struct DiskTreeNode;

class OverviewView : public QWidget {
  public:
    OverviewView(AppState& state, std::function<void()> close, QWidget* parent = nullptr);

    SummaryHeader* header() const { return header_; }
    TreemapView* treemap() const { return treemap_; }
    QWidget* legend() const;
    QToolButton* backButton() const { return back_; }
    const std::vector<QPushButton*>& crumbs() const { return crumbs_; }
    QString sizeText() const;

    static constexpr int treemapMinimumHeight = 260;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void setBackIcon();
    void refreshHeader();
    void refreshLevel();
    void refreshMarks();
    void select(const DiskTreeNode& node);

    AppState& state_;
    std::function<void()> close_;
    SummaryHeader* header_;
    QToolButton* back_;
    QHBoxLayout* crumbRow_;
    std::vector<QPushButton*> crumbs_;
    std::vector<QWidget*> chevrons_;
    Label* size_;
    TreemapView* treemap_;
    CategoryLegend* legend_;
};

} // namespace havlorn
