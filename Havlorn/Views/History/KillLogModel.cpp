/*
 * Serves a list of kill log entries to a Qt table view, one entry per row and one field per
 * column. setEntries() replaces the whole list, and data() builds each cell's text on request, so
 * nothing is cached. The Column values are the column numbers, and the header titles rely on their
 * order.
 */
#include "Havlorn/Views/History/KillLogModel.h"

#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Model/DateTexts.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

namespace havlorn {

// Rows appear in the order given; nothing is sorted here. The swap sits between the reset calls
// because views must drop their old indexes before the rows change.
void KillLogModel::setEntries(std::vector<KillLogEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int KillLogModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : int(entries_.size());
}

int KillLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QString KillLogModel::timeText(Timestamp time) { return DateTexts::abbreviatedDateTime(time); }

QVariant KillLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& entry = entries_[std::size_t(index.row())];
    const auto column = Column(index.column());
    if (role == Qt::FontRole && column == command) return Fonts::mono(TextStyle::caption);
    if (role == Qt::ToolTipRole && column == command) return QString::fromStdString(entry.command);
    if (role == Qt::TextAlignmentRole && column == freed)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // Past this point only the displayed text is left; other roles get an empty value and so the
    // view's default.
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case time:
        return timeText(entry.time);
    case command:
        return QString::fromStdString(entry.command);
    case origin:
        // An entry without an origin shows an empty cell.
        return QString::fromStdString(entry.origin.value_or(""));
    case freed:
        return QString::fromStdString(ByteCountFormatter::memoryString(entry.freedBytes));
    case signal:
        return QString::fromStdString(entry.signal);
    case trigger:
        return QString::fromUtf8(KillLogEntry::rawValue(entry.trigger));
    // Not a real column; index 6 falls through to the empty value.
    case columnCount_:
        break;
    }
    return {};
}

QVariant KillLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Kept in the order of Column: section 5 gives "Trigger", while 6 fails the range test and
    // gives an empty value.
    static const char* const titles[] = {"Time", "Command", "Origin", "Freed", "Signal", "Trigger"};
    return section >= 0 && section < columnCount_ ? QString::fromLatin1(titles[section]) : QVariant();
}

} // namespace havlorn
