/*
 * Holds the scanned launch agents and serves them to Qt views by role. A scan result enters
 * through setItems, which either resets the model or updates single rows, and views then read it
 * back through data(). The status text and the offered action are computed from the item on each
 * read, so they can't drift from it. The busy flag belongs to the whole list, and every row
 * reports the same value.
 */
#include "Havlorn/Model/Settings/LaunchAgentList.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn {

LaunchAgentListModel::LaunchAgentListModel(QObject* parent) : QAbstractListModel(parent) {}

QString LaunchAgentListModel::statusText(const LaunchAgentItem& item) {
    // Tested first, so an autostart entry disabled by Havlorn reads as disabled and not as running
    // at login.
    if (item.isDisabledByHavlorn) return QStringLiteral("Not loaded (disabled by Havlorn)");
    if (item.kind == LaunchAgentItem::Kind::autostart) return QStringLiteral("Runs at login");
    return item.loaded ? QStringLiteral("Loaded") : QStringLiteral("Not loaded");
}

LaunchAgentListModel::Action LaunchAgentListModel::actionOf(const LaunchAgentItem& item) {
    // Comes before the disabled test, so the own entry offers nothing in either state.
    if (item.label == ownEntry) return Action::none;
    return item.isDisabledByHavlorn ? Action::enable : Action::disable;
}

QString LaunchAgentListModel::actionTitle(Action action) {
    switch (action) {
    case Action::disable:
        return QStringLiteral("Disable");
    case Action::enable:
        return QStringLiteral("Re-enable");
    case Action::none:
        break;
    }
    return {};
}

void LaunchAgentListModel::setItems(std::vector<LaunchAgentItem> items) {
    // Rows match only if id and label agree at each position; a mere reordering counts as a
    // different list. Comparing sizes first keeps the indexing into items_ in range.
    bool sameRows = items.size() == items_.size();
    for (std::size_t i = 0; sameRows && i < items.size(); ++i)
        sameRows = items[i].id() == items_[i].id() && items[i].label == items_[i].label;
    if (!sameRows) {
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
        return;
    }
    // Each appearance rescans and most scans find what is shown: only the
    // rows that differ repaint.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == items_[i]) continue;
        // Stored before the signal, because views answer dataChanged by calling data() and must
        // find the new item.
        items_[i] = std::move(items[i]);
        const auto at = index(static_cast<int>(i));
        Q_EMIT dataChanged(at, at);
    }
}

void LaunchAgentListModel::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    // An empty list has no first or last row to name in the signal. Passing BusyRole tells views
    // that the other roles are unchanged.
    if (!items_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {BusyRole});
}

std::optional<int> LaunchAgentListModel::rowOf(const std::string& label) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].label == label) return static_cast<int>(i);
    return std::nullopt;
}

int LaunchAgentListModel::rowCount(const QModelIndex& parent) const {
    // Rows of a flat list have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant LaunchAgentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
    // A unit's name, program and file are whoever wrote it: shown escaped.
    case Qt::DisplayRole:
        return QString::fromStdString(text::terminalSafe(item.label));
    case ProgramRole:
        return item.program ? QString::fromStdString(text::terminalSafe(*item.program))
                            : QString::fromUtf8(noProgram);
    case StatusRole:
        return statusText(item);
    case StaleRole:
        return item.isStale;
    case DevLeftoverRole:
        return item.isDevLeftover;
    case DisabledRole:
        return item.isDisabledByHavlorn;
    // These are fixed keys for the view to branch on, separate from the button words in
    // actionTitle.
    case ActionRole:
        switch (actionOf(item)) {
        case Action::disable:
            return QStringLiteral("disable");
        case Action::enable:
            return QStringLiteral("enable");
        case Action::none:
            return QString();
        }
        return QString();
    case BusyRole:
        return busy_;
    // Joins into one sentence what the row shows in separate places, for instance "name, Loaded,
    // dev leftover".
    case Qt::AccessibleTextRole: {
        QString text = QString::fromStdString(text::terminalSafe(item.label)) + ", " + statusText(item);
        if (item.isStale) text += QStringLiteral(", stale: its program is missing");
        if (item.isDevLeftover) text += QStringLiteral(", dev leftover");
        if (actionOf(item) == Action::none)
            text += QStringLiteral(", Havlorn's own: change it under General");
        return text;
    }
    case Qt::ToolTipRole:
        return QString::fromStdString(text::terminalSafe(item.url.string()));
    default:
        return {};
    }
}

} // namespace havlorn
