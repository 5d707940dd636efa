// The storage workspace's sidebar: the application's icon, name and tagline
// over a list of sections (headers cannot be selected). Picking a row writes
// the storage state's section; a deselection changes nothing.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Storage/SidebarModel.h"

#include <QAbstractListModel>
#include <QWidget>

class QListView;

namespace havlorn {

class AppState;

class SidebarListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<SidebarRow> rows);
    const std::vector<SidebarRow>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    int rowOf(const StorageSection& section) const;

  private:
    std::vector<SidebarRow> rows_;
};

class StorageSidebar : public QWidget {
  public:
    explicit StorageSidebar(AppState& state, QWidget* parent = nullptr);
    QListView* list() const { return list_; }
    SidebarListModel* model() const { return model_; }
    // The rows' figures: sizes in digits of one width.
    static QFont badgeFont();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    void followSection();

    AppState& state_;
    QListView* list_;
    SidebarListModel* model_;
    bool following_ = false;
};

} // namespace havlorn
