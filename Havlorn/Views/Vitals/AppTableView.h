// The per-app table of the vitals pages: a QTableView over AppTableModel
// with one delegate that paints the expand chevron, icon, name and pin mark,
// the primary column's bar and the stripes and selection. A click on the
// chevron (its tooltip says which) opens an app's processes, elsewhere on a
// row toggles the selected app; a right click opens the app row menu; a
// header click sorts. On the keyboard it is one stop whose arrows walk the
// rows: Space or Return chooses the app, Right and Left show and hide its
// processes, the menu key opens the row menu. It sizes itself to its rows, since the page around it
// scrolls.
// Rebuilds on each monitor tick, on the filter, the selection, the pins and
// the units.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/Vitals/AppTableRows.h"

#include <QWidget>

#include <set>
#include <string>
#include <vector>

class QKeyEvent;
class QTableView;

namespace havlorn {

class AppActions;
class AppFilter;
class AppState;
class AppTableModel;
class ShownRefresh;

class AppTableView : public QWidget {
  public:
    AppTableView(AppState& state, AppFilter* filter, AppActions& actions, AppColumn primary,
                 std::vector<AppColumn> others, ColorRef tint, QWidget* parent = nullptr);

    void setPrimary(AppColumn primary, std::vector<AppColumn> others);
    AppTableModel& model() const { return *model_; }
    QTableView* table() const;
    // The font of a row's texts, of an app's row or of a process row; a
    // column's figures change in place, so their digits are of one width.
    static QFont rowFont(bool process, bool figure);
    void toggleOpen(const std::string& app);
    void headerClicked(AppColumn column);
    // Opens the row menu of an app row at a global position (tests open it themselves).
    QWidget* menuFor(int row);
    void refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Delegate;
    class Header;
    class Table;
    void clicked(const QModelIndex& index, const QPoint& at);
    // The table's keys; true when one was taken.
    bool keyPressed(const QKeyEvent* key);
    // Whether a point of the viewport lies on an app row's expand chevron.
    bool overChevron(const QModelIndex& index, const QPoint& at) const;
    void fitHeight();
    // The figure columns' widths for the table's width now.
    void fitColumns();

    AppState& state_;
    AppFilter* filter_;
    AppActions& actions_;
    AppColumn primary_;
    std::vector<AppColumn> others_;
    ColorRef tint_;
    AppTableRows::SortState sort_;
    std::set<std::string> open_;
    AppTableModel* model_;
    Table* table_;
    ShownRefresh* shown_ = nullptr;
    QPoint lastRelease_; // where the click the view reports was let go
};

} // namespace havlorn
