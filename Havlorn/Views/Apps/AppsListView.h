// The apps section's list: a header (how many apps are shown, the measured
// total, "Sort by") over a painted QListView of AppRow rows, or a centred
// message before the first listing. Filtered by the workspace's search.
// Clicking a row selects its app for the inspector; the tick box, or Space
// on the current row, toggles it; the context menu shows it in the file
// manager or copies its path or ID.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/ShapedTexts.h"
#include "Havlorn/Model/Apps/ListingRows.h"
#include "HavlornCore/apps/InstalledApp.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

class QComboBox;
class QListView;
class QStackedWidget;

namespace havlorn {

class AppState;
class AppsState;
class Label;
class StorageMessage;

class AppsListModel : public CountedListModel {
  public:
    enum Role { spokenRole = Qt::UserRole + 1, pathRole };
    AppsListModel(AppState& state, QObject* parent = nullptr);
    // The rows as indices into the apps model's listing (AppsState::order).
    // Rows that only change order move in place: the view keeps its
    // selection and scroll and takes no reset.
    void setRows(std::vector<std::size_t> rows);
    std::size_t size() const { return rows_.size(); }
    // None while the listing is newer than the rows.
    const InstalledApp* app(const QModelIndex& index) const;
    int rowOf(const std::string& path) const;
    // Repaints the rows whose size changed since they were painted.
    void refreshSizes();
    // Repaints every row (ticks and last use change in place).
    void touch();
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    void announce(const std::vector<std::size_t>& before, bool all);

    AppState& state_;
    std::vector<std::size_t> rows_;
    // Each row's size as last announced.
    std::vector<std::optional<std::uint64_t>> shownSizes_;
    std::uint64_t generation_ = 0;
};

// One row: tick box, 32-px icon, name, version and badges over the second
// line, size and last use at the right; half opacity when excluded.
class AppRowDelegate : public QStyledItemDelegate {
  public:
    AppRowDelegate(AppState& state, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    static QRect tickRect(const QRect& row);

    static constexpr int rowHeight = 50;

  private:
    AppState& state_;
    // A batch of sizes repaints rows whose other texts stay.
    mutable ShapedTexts figures_;
    mutable ShapedTexts names_;
    mutable ShapedTexts captions_;
};

class AppsListView : public QWidget {
  public:
    explicit AppsListView(AppState& state, QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    AppsListModel* model() const { return model_; }
    QComboBox* sortMenu() const { return sort_; }
    Label* countLabel() const { return count_; }
    Label* totalLabel() const { return total_; }
    Label* emptyLabel() const { return empty_; }
    StorageMessage* waiting() const { return waiting_; }
    StorageMessage* loadingMessage() const { return loading_; }
    QWidget* current() const;

    // Whether showing starts the model's load (off for pictures of fixed fields).
    void setAutoLoad(bool on) { autoLoad_ = on; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void rebuild();
    void refreshFigures();
    void followSelection();
    void openMenu(const QPoint& pos);

    AppState& state_;
    AppsState& apps_;
    QStackedWidget* stack_;
    StorageMessage* waiting_;
    StorageMessage* loading_;
    QWidget* listed_;
    Label* count_;
    Label* total_;
    QComboBox* sort_;
    Label* empty_;
    QListView* list_;
    AppsListModel* model_;
    bool rebuildQueued_ = false;
    bool autoLoad_ = true;
};

} // namespace havlorn
