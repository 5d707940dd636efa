// The container table as a Qt table model: the seven columns over the flat
// list of group header and container rows. A poll that changes only figures
// keeps the rows and announces dataChanged; other changes reset the model.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Docker/DockerViews.h"

#include <QAbstractTableModel>

#include <vector>

namespace havlorn {

class DockerTableModel final : public QAbstractTableModel {
  public:
    enum Role {
        GroupRole = Qt::UserRole + 1, // bool: a group's header row
        ExpandedRole,                 // bool: the group shows its containers
        FractionRole,                 // double: the cell's bar, or invalid
        DetailRole,                   // QString: the line beside the title
        PortsRole,                    // QVariantList of ints: a container's published ports
    };

    explicit DockerTableModel(QObject* parent = nullptr);

    void setRows(std::vector<DockerTableRow> rows);
    const std::vector<DockerTableRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<DockerTableRow> rows_;
};

} // namespace havlorn
