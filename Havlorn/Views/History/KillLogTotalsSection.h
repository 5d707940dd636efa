// The kill log summed over today, 7 or 30 calendar days: kills, memory and
// CPU freed, dry runs, the split by cause, and the three newest entries of
// the whole log. Read on the I/O pool when shown, on a range change and
// whenever the log's file changes.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/control/KillLogEntry.h"
#include "HavlornCore/control/KillLogSummary.h"

#include <QWidget>

#include <vector>

class QButtonGroup;
class QVBoxLayout;

namespace havlorn {

class AppState;
class Label;

class KillLogTotalsSection : public QWidget {
  public:
    explicit KillLogTotalsSection(AppState& state, QWidget* parent = nullptr);

    int days() const { return days_; }
    void setDays(int days);
    void reload();
    // What the section last applied (for tests and pictures).
    const KillLogTotals& totals() const { return totals_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void apply(KillLogTotals totals, std::vector<KillLogEntry> latest);

    AppState& state_;
    int days_ = 30;
    std::uint64_t generation_ = 0;
    KillLogTotals totals_;
    Label* summary_;
    QButtonGroup* range_;
    QVBoxLayout* rows_;
    QWidget* body_ = nullptr;
};

} // namespace havlorn
