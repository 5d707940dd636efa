// The overview's "Right Now": the current sample as donut cards in two
// columns (memory by type, memory and CPU by app, power by app while some app
// draws power). Cards take new values in place; they are rebuilt only when
// their number changes.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Vitals/RightNow.h"

#include <QWidget>

class QGridLayout;

namespace havlorn {

class DonutCard;
class SystemMonitor;
struct DonutSlice;

// The kit's slices for `specs`: palette colours, and the app icons the theme
// has, drawn for `ratio`.
std::vector<DonutSlice> donutSlices(const std::vector<SliceSpec>& specs, qreal ratio);

class RightNowSection : public QWidget {
  public:
    explicit RightNowSection(SystemMonitor& monitor, QWidget* parent = nullptr);
    void refresh();
    const std::vector<DonutSpec>& cards() const { return shown_; }
    DonutCard* card(std::size_t index) const;

  private:
    SystemMonitor& monitor_;
    QGridLayout* grid_;
    std::vector<DonutSpec> shown_;
    std::vector<DonutCard*> widgets_;
};

} // namespace havlorn
