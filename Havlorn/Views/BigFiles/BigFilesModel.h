// The big-file finder's result list: BigFilesModel lists the model's files
// (largest first) with their ticks, BigFileRowDelegate paints a row (tick,
// icon, name, folder and age, size, the reveal and trash buttons) and
// BigFilesList is the list view that turns clicks into the model's
// operations. A list view rather than one widget per row: a scan has no cap
// on what it finds. A tick only repaints the rows whose tick changed.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/cleanup/BigFile.h"
#include "HavlornLogic/foundation/Time.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

class QPainter;

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace havlorn {

class BigFilesState;

// The finder's tick: an accent box with a white check, or an empty frame.
void paintBigFileTick(QPainter& painter, const QRectF& box, bool on, const QWidget* colours);

class BigFilesModel : public QAbstractListModel {
  public:
    enum Role { fileRole = Qt::UserRole + 1, checkedRole, folderLineRole, sizeTextRole, iconNameRole };

    // `now` and the locale word the files' ages.
    BigFilesModel(BigFilesState& state, std::function<Timestamp()> now, std::string localeID,
                  std::string home, QObject* parent = nullptr);

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const BigFile& file(int row) const { return files_[std::size_t(row)]; }

  private:
    void reload();
    void ticksChanged();

    BigFilesState& state_;
    std::function<Timestamp()> now_;
    std::string localeID_;
    std::string home_;
    std::vector<BigFile> files_;
    std::unordered_map<std::string, int> rows_;
    std::set<std::string> ticked_;
    // Texts made on first paint of a row, until the next list.
    mutable std::vector<QString> folderLines_;
};

class BigFileRowDelegate : public QStyledItemDelegate {
  public:
    static constexpr int rowHeight = 46;
    static constexpr int icon = 26;
    static constexpr int button = 22;

    enum class Part { none, tick, reveal, trash };
    // Where each part sits in a row's rectangle.
    static QRect tickRect(const QRect& row);
    static QRect revealRect(const QRect& row);
    static QRect trashRect(const QRect& row);
    static Part partAt(const QRect& row, const QPoint& point);

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class BigFilesList : public QListView {
  public:
    BigFilesList(BigFilesState& state, BigFilesModel* model, QWidget* parent = nullptr);
    // At most this many rows show before the list scrolls.
    void setMaxVisibleRows(int rows);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    BigFilesModel* filesModel() const { return model_; }
    // The row's menu, for tests: "Show in File Manager", "Move to Trash".
    static QStringList menuTexts();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void openMenu(const QModelIndex& index, const QPoint& global);
    void act(const QModelIndex& index, BigFileRowDelegate::Part part);
    void fit();

    BigFilesState& state_;
    BigFilesModel* model_;
    int maxRows_ = 8;
};

} // namespace havlorn
