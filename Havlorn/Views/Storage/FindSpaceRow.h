// The row at the foot of the popover's disk figures, under a divider and
// above the disk-write section: "Find space to free" with Scan before any
// scan, else the space safe to clear with Open. The button scans when there
// is no result, then opens the storage page.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Storage/StorageTexts.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace havlorn {

class AppState;

class FindSpaceRow : public QWidget {
  public:
    explicit FindSpaceRow(AppState& state, QWidget* parent = nullptr);
    // Adds a divider and the row at the end of a card's box layout.
    static void append(QWidget* card, AppState& state);
    const FindSpaceRowModel& model() const { return model_; }
    QPushButton* button() const { return button_; }

  private:
    void refresh();
    void act();

    AppState& state_;
    FindSpaceRowModel model_;
    QLabel* text_;
    QPushButton* button_;
};

} // namespace havlorn
