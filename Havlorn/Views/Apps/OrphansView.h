// The orphans section: files in the home folder named after apps that are
// no longer installed, grouped by app ID in a QTreeView (groups collapsed
// at first), filtered by the workspace's search. A group's row shows its
// tick box, the category badge, the app ID with the "Review first" capsule
// over the count and last change, and its size at the right; a file's row
// its tick box, folder symbol, path and size. Tick boxes (a click, or Space
// on the current row) ask the model to toggle; the bottom bar sums the
// ticks and plans their removal. Each showing asks for a scan (the model
// scans once).
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/OncePerTurn.h"

#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace havlorn {

class AppState;
class AppsState;
class Label;
class Spinner;
class StorageMessage;

class OrphansModel : public QStandardItemModel {
  public:
    enum Role {
        pathRole = Qt::UserRole + 1, // a group's app ID, a file's absolute path
        groupRole,                   // bool
        sizeRole,                    // the size as shown ("Not measured" for a file without one)
        subtitleRole,                // a group's "2 items, last changed …"
        symbolRole,                  // a file's folder symbol
    };
    OrphansModel(AppsState& apps, QObject* parent = nullptr);
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Sets the boxes from the model's ticks without asking it anything.
    void showTicks();
    void setSyncing(bool on) { syncing_ = on; }

  private:
    AppsState& apps_;
    bool syncing_ = false;
};

// Paints the group and file rows and ticks a row's box on a click or Space.
class OrphanRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int groupHeight = 46;
    static constexpr int fileHeight = 26;
    static QRect tickRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

class OrphansView : public QWidget {
  public:
    explicit OrphansView(AppState& state, QWidget* parent = nullptr);

    QWidget* current() const;
    StorageMessage* message() const { return idle_; }
    QTreeView* tree() const { return tree_; }
    OrphansModel* model() const { return model_; }
    Label* totalLabel() const { return total_; }
    Label* emptyLabel() const { return empty_; }
    QWidget* bottomBar() const { return bar_; }
    QWidget* footer() const { return footer_; }
    Label* barText() const { return barText_; }
    QLabel* barIcon() const { return barIcon_; }
    QPushButton* moveButton() const { return move_; }
    void rebuild();

    // Whether showing starts the model's load (off for pictures of fixed fields).
    void setAutoLoad(bool on) { autoLoad_ = on; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void queue();
    void refreshBar();
    // The tree is no taller than its rows, so the footer follows the last
    // group; with more rows than room it scrolls them.
    void fitTree();
    void openMenu(const QPoint& pos);

    AppState& state_;
    AppsState& apps_;
    QStackedWidget* stack_;
    StorageMessage* idle_;
    Spinner* spinner_;
    QWidget* results_;
    Label* total_;
    Label* empty_;
    QTreeView* tree_;
    OrphansModel* model_;
    QWidget* footer_;
    QWidget* bar_;
    QLabel* barIcon_;
    Label* barText_;
    QPushButton* move_;
    OncePerTurn rebuildSoon_{this, [this] { rebuild(); }};
    bool autoLoad_ = true;
};

} // namespace havlorn
