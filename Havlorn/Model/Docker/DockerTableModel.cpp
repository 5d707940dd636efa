/*
 * Serves a flat list of prepared group and container rows to a Qt view. setRows takes in a new
 * list and picks the mildest signal that covers the change: none, dataChanged or a full reset.
 * data then answers from the stored row by role and column, with display texts already formatted
 * and bars, ports and group state under custom roles. Both kinds of row share the columns, so
 * several answers depend on the row's kind.
 */
#include "Havlorn/Model/Docker/DockerTableModel.h"

#include <QStringList>
#include <QVariantList>

namespace havlorn {

namespace {
QString qs(const std::string& text) { return QString::fromStdString(text); }
} // namespace

DockerTableModel::DockerTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void DockerTableModel::setRows(std::vector<DockerTableRow> rows) {
    // An unchanged list sends no signal, so the view has nothing to repaint.
    if (rows == rows_) return;
    // Rows count as the same when kind and key match in order. The sizes are compared first
    // because std::equal reads as many elements from rows_ as rows has.
    const bool sameRows =
        rows.size() == rows_.size() &&
        std::equal(rows.begin(), rows.end(), rows_.begin(),
                   [](const auto& a, const auto& b) { return a.kind == b.kind && a.key == b.key; });
    if (!sameRows) {
        // A reset drops the view's selection and current index, so it is kept for rows that were
        // added, removed or moved.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    rows_ = std::move(rows);
    // The list can't be empty here: two empty lists are equal and have returned above, so the last
    // row index is at least 0.
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int DockerTableModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so any valid parent gets 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

int DockerTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : DockerTable::count;
}

QVariant DockerTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& r = rows_[std::size_t(index.row())];
    const bool group = r.kind == DockerTableRow::Kind::group;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case DockerTable::name:
            return qs(r.title);
        case DockerTable::ports:
            // Container rows give no text here; their ports go out as numbers through PortsRole.
            return group ? qs(r.ports) : QVariant();
        case DockerTable::status:
            return qs(r.status);
        case DockerTable::cpu:
            return qs(r.cpu);
        case DockerTable::memory:
            return qs(r.memory);
        case DockerTable::network:
            return qs(r.network);
        case DockerTable::disk:
            return qs(r.disk);
        default:
            return {};
        }
    case Qt::AccessibleTextRole:
        // What is painted beside the title, and the ports behind the chip and its "+N".
        if (index.column() == DockerTable::name) {
            QString said = qs(r.title);
            if (!r.detail.empty()) said += QStringLiteral(", ") + qs(r.detail);
            if (group && !r.expanded) said += QStringLiteral(", collapsed");
            return said;
        }
        if (index.column() == DockerTable::ports && !group) {
            if (r.portList.empty()) return QStringLiteral("n/a");
            QStringList ports;
            for (const auto p : r.portList)
                ports << QString::number(p);
            return ports.join(QStringLiteral(", "));
        }
        return data(index, Qt::DisplayRole);
    case GroupRole:
        return group;
    case ExpandedRole:
        return r.expanded;
    case DetailRole:
        return index.column() == DockerTable::name ? qs(r.detail) : QVariant();
    case FractionRole:
        // Group rows leave both fractions unset and so get an invalid value.
        if (index.column() == DockerTable::cpu && r.cpuFraction) return *r.cpuFraction;
        if (index.column() == DockerTable::memory && r.memoryFraction) return *r.memoryFraction;
        return {};
    case PortsRole: {
        if (index.column() != DockerTable::ports || group) return {};
        QVariantList ports;
        for (const auto p : r.portList)
            ports.push_back(int(p));
        return ports;
    }
    case Qt::TextAlignmentRole:
        return int(
            (DockerTable::trailing(DockerTable::Column(index.column())) ? Qt::AlignRight : Qt::AlignLeft) |
            Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DockerTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= DockerTable::count) return {};
    if (role == Qt::DisplayRole) {
        const auto t = DockerTable::title(DockerTable::Column(section));
        // A string_view need not end in a null character, so its length is passed along.
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    if (role == Qt::TextAlignmentRole)
        return int((DockerTable::trailing(DockerTable::Column(section)) ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    return {};
}

} // namespace havlorn
