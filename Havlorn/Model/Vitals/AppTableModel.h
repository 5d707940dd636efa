// The per-app table's rows as a Qt table model: the name column, then one
// column per figure. Rows are keyed by app name (processes by app and pid),
// so a tick that changes only figures emits dataChanged for each cell that
// changed, a new order layoutChanged, and new or gone members rowsInserted
// (at the end, then moved by the new order) and rowsRemoved; a change of
// columns resets.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Vitals/AppTableRows.h"

#include <QAbstractTableModel>

#include <optional>
#include <string>
#include <vector>

namespace havlorn {

class AppTableModel final : public QAbstractTableModel {
  public:
    enum Role {
        ProcessRole = Qt::UserRole + 1, // bool
        FractionRole,                   // double: the primary column's bar, or invalid
        PinnedRole,                     // bool
        OpenRole,                       // bool
        StripeRole,                     // int: position among app rows
        IconRole,                       // QString icon name
        AppNameRole,                    // QString
        PidRole,                        // int
        SelectedRole,                   // bool: the row's app is the selected one
        SortRole,                       // header: 0 none, 1 ascending, 2 descending
    };

    explicit AppTableModel(QObject* parent = nullptr);

    void setColumns(std::vector<AppColumn> columns, bool hasBattery);
    void setRows(std::vector<AppTableRow> rows);
    void setSort(AppColumn column, bool ascending);
    void setSelected(const std::optional<std::string>& app);

    const std::vector<AppColumn>& figureColumns() const { return columns_; }
    const std::vector<AppTableRow>& rows() const { return rows_; }
    // The figure column of a model column (none for the name column).
    std::optional<AppColumn> columnAt(int section) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    static std::string keyOf(const AppTableRow& row);

    std::vector<AppColumn> columns_;
    bool hasBattery_ = false;
    std::vector<AppTableRow> rows_;
    AppColumn sort_ = AppColumn::cpu;
    bool ascending_ = false;
    std::optional<std::string> selected_;
};

} // namespace havlorn
