// The kill log as a six-column table, newest first: time (the locale's
// abbreviated date and short time), command (monospaced, the whole text as
// its tooltip), origin, freed bytes, signal and the trigger's raw value.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/control/KillLogEntry.h"

#include <QAbstractTableModel>

#include <vector>

namespace havlorn {

class KillLogModel : public QAbstractTableModel {
  public:
    enum Column { time, command, origin, freed, signal, trigger, columnCount_ };

    using QAbstractTableModel::QAbstractTableModel;
    void setEntries(std::vector<KillLogEntry> entries);
    const std::vector<KillLogEntry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The time column's text for a moment, in the locale's form.
    static QString timeText(Timestamp time);

  private:
    std::vector<KillLogEntry> entries_;
};

} // namespace havlorn
