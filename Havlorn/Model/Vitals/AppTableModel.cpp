/*
 * Keeps a Qt view in step with each fresh row list while disturbing it as little as possible.
 * setRows matches the new list to the held one by key and goes through removal, insertion,
 * reordering and single-cell changes in that order, so persistent indexes follow their rows. The
 * sort and the selection are held for display: nothing here orders rows by them, and their setters
 * only signal the header or the rows concerned. A change of columns empties the table, so setRows
 * has to follow setColumns.
 */
#include "Havlorn/Model/Vitals/AppTableModel.h"
#include "HavlornLogic/foundation/Text.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace havlorn {

AppTableModel::AppTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// The leading letter keeps apps and processes apart, and the slash ends the pid's digits: app "x"
// gives "ax", pid 42 of app "x" gives "p42/x". A process's own name is left out, so a changed name
// is a cell change, not a new row.
std::string AppTableModel::keyOf(const AppTableRow& row) {
    if (!row.process) return "a" + row.name;
    const std::string pid = std::to_string(row.pid);
    return "p" + pid + "/" + row.appName;
}

void AppTableModel::setColumns(std::vector<AppColumn> columns, bool hasBattery) {
    // The battery flag counts as a change too, since headerData takes the titles from it.
    if (columns == columns_ && hasBattery == hasBattery_) return;
    beginResetModel();
    columns_ = std::move(columns);
    hasBattery_ = hasBattery;
    // Row texts match the columns by position, so rows built for the old columns can't stay.
    rows_.clear();
    endResetModel();
}

void AppTableModel::setRows(std::vector<AppTableRow> rows) {
    // New or gone members (a build's short-lived processes come and go every
    // tick) are inserted and removed, not a reset: a view keeps what it has
    // and repaints only what moved.
    // Each row's key is built once: a tick compares hundreds of them.
    std::vector<std::string> keys(rows.size());
    // The views point into keys, which is sized once above; growing it later could move the
    // strings and leave the views dangling.
    std::unordered_map<std::string_view, int> wanted;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        keys[i] = keyOf(rows[i]);
        // A repeated key keeps its first row and leaves the map smaller than the list, which the
        // size check before the reset relies on.
        wanted.emplace(keys[i], int(i));
    }
    std::vector<std::string> have(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        have[i] = keyOf(rows_[i]);
    // Walks from the end so that a removal doesn't shift the rows still to be visited, and takes
    // each run of gone rows in one step. With A B C D held and B and C gone, D is passed, then
    // first stops at A (0) while i is 2, and rows 1 to 2 go.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        int first = i;
        while (first >= 0 && !wanted.contains(have[std::size_t(first)]))
            --first;
        if (first < i) {
            beginRemoveRows({}, first + 1, i);
            rows_.erase(rows_.begin() + first + 1, rows_.begin() + i + 1);
            // have must lose the same range as rows_, because the later steps look up a row's key
            // by its position.
            have.erase(have.begin() + first + 1, have.begin() + i + 1);
            endRemoveRows();
        }
        i = first - 1;
    }
    std::vector<std::size_t> added;
    {
        // These views point into have, so the set lives in its own block and is gone before
        // push_back below can move the strings.
        const std::unordered_set<std::string_view> had(have.begin(), have.end());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!had.contains(keys[i])) added.push_back(i);
    }
    // Qt takes an inclusive last row, so an empty insertion would have no valid range.
    if (!added.empty()) {
        const int at = int(rows_.size());
        beginInsertRows({}, at, at + int(added.size()) - 1);
        for (const std::size_t i : added) {
            rows_.push_back(rows[i]);
            have.push_back(keys[i]);
        }
        endInsertRows();
    }
    // Keys repeat only in a malformed list; a reset keeps the model sound then.
    if (rows_.size() != rows.size() || wanted.size() != rows.size()) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // Past the size check both lists hold the same distinct keys, so a difference here is one of
    // order alone.
    if (have != keys) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Read after the signal, since a view may create persistent indexes while handling it.
        // Each is then followed by key: if A B becomes B A, an index on row 0 has A's key and
        // moves to row 1.
        const auto from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const auto& index : from) {
            const auto it = wanted.find(have[std::size_t(index.row())]);
            to.push_back(it == wanted.end() ? QModelIndex() : createIndex(it->second, index.column()));
        }
        rows_ = std::move(rows);
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }
    // Same rows in the same places: only the cells that changed, each on its
    // own, since a view repaints its whole viewport for a range.
    std::vector<std::pair<int, int>> changed;
    const int columns = columnCount();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& now = rows[i];
        const auto& was = rows_[i];
        if (now == was) continue;
        const int row = int(i);
        // StripeRole is answered for every column, so a new stripe touches the whole row. With
        // unequal text counts, the comparison by position below could read past the end of the old
        // texts.
        if (now.stripe != was.stripe || now.texts.size() != was.texts.size()) {
            for (int c = 0; c < columns; ++c)
                changed.emplace_back(row, c);
            continue;
        }
        if (now.name != was.name || now.icon != was.icon || now.pinned != was.pinned || now.open != was.open)
            changed.emplace_back(row, 0);
        // Text t is shown in column t + 1, after the name. The bar belongs to column 1 and can
        // change while its text doesn't, for instance when another app's figure alters the scale.
        for (std::size_t t = 0; t < now.texts.size(); ++t)
            if (now.texts[t] != was.texts[t] || (t == 0 && now.fraction != was.fraction))
                changed.emplace_back(row, int(t) + 1);
    }
    // The new rows go in before the signals, because a view may call data() while handling them.
    rows_ = std::move(rows);
    for (const auto& [row, column] : changed) {
        const QModelIndex cell = index(row, column);
        Q_EMIT dataChanged(cell, cell);
    }
}

void AppTableModel::setSort(AppColumn column, bool ascending) {
    if (column == sort_ && ascending == ascending_) return;
    sort_ = column;
    ascending_ = ascending;
    // Every section is reported, as the old sort column loses its mark and the new one gains it.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// Signals both the row that loses the selection and the one that gains it. A name with no row is
// kept too, and its row counts as selected once it appears.
void AppTableModel::setSelected(const std::optional<std::string>& app) {
    if (app == selected_) return;
    const auto old = selected_;
    selected_ = app;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& r = rows_[i];
        if (r.process) continue;
        if ((old && r.name == *old) || (app && r.name == *app))
            Q_EMIT dataChanged(index(int(i), 0), index(int(i), columnCount() - 1), {SelectedRole});
    }
}

std::optional<AppColumn> AppTableModel::columnAt(int section) const {
    // Section 0 is the name column. Negative sections are turned away before the cast, which would
    // make them huge.
    if (section <= 0 || std::size_t(section) > columns_.size()) return std::nullopt;
    return columns_[std::size_t(section - 1)];
}

int AppTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int AppTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size()) + 1;
}

QVariant AppTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || std::size_t(index.row()) >= rows_.size()) return {};
    const auto& row = rows_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        // An app's or a process's own name, shown escaped.
        if (index.column() == 0) return QString::fromStdString(text::terminalSafe(row.name));
        // Column 1 reads texts[0]. A row with fewer texts than there are columns gets empty cells
        // at its end.
        if (std::size_t(index.column()) <= row.texts.size())
            return QString::fromStdString(row.texts[std::size_t(index.column() - 1)]);
        return {};
    case Qt::AccessibleTextRole: {
        if (index.column() != 0) return data(index, Qt::DisplayRole);
        // What the eye reads beside the name: the process's PID, the app's pin and choice.
        QString name = QString::fromStdString(text::terminalSafe(row.name));
        if (row.process) return QStringLiteral("%1, PID %2").arg(name).arg(row.pid);
        if (row.pinned) name += QStringLiteral(", pinned");
        if (selected_ && *selected_ == row.name) name += QStringLiteral(", selected");
        return name;
    }
    case Qt::TextAlignmentRole:
        return index.column() == 0 ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter))
                                   : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    case ProcessRole:
        return row.process;
    case FractionRole:
        if (!row.process && index.column() == 1) return row.fraction;
        return {};
    case PinnedRole:
        return row.pinned;
    case OpenRole:
        return row.open;
    case StripeRole:
        return row.stripe;
    case IconRole:
        return QString::fromStdString(row.icon);
    case AppNameRole:
        return QString::fromStdString(row.appName);
    case PidRole:
        return int(row.pid);
    case SelectedRole:
        // A process may bear the same name as the selected app, hence the test for app rows.
        return !row.process && selected_ && *selected_ == row.name;
    default:
        return {};
    }
}

QVariant AppTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // A section out of range falls back to the name column's title.
    const AppColumn column = section == 0 ? AppColumn::name : columnAt(section).value_or(AppColumn::name);
    if (role == Qt::DisplayRole) return QString::fromStdString(AppColumns::title(column, hasBattery_));
    if (role == Qt::TextAlignmentRole)
        return section == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == SortRole) return column == sort_ ? (ascending_ ? 1 : 2) : 0;
    return {};
}

} // namespace havlorn
