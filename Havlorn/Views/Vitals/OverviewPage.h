// The main window's first page: six vitals tiles (CPU, Memory, GPU, Disk,
// Network, Agents), each a door to its tab, then Worth a look (the monitor's
// insights, each leading to its tab) and Over time. Figures are computed once
// per tick; the network totals and the average read the store by reference.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/MainTab.h"

#include <QWidget>

#include <array>
#include <functional>

class QGridLayout;
class QVBoxLayout;

namespace havlorn {

class AppState;
class BigTile;
class FileChooser;
class OverTimeSection;

class OverviewPage : public QWidget {
  public:
    OverviewPage(AppState& state, FileChooser& files, QWidget* parent = nullptr);

    BigTile* tile(MainTab tab) const;
    QWidget* worthALook() const { return looks_; }
    OverTimeSection* overTime() const { return overTime_; }
    // Recomputes the tiles (each tick).
    void refresh();
    void rebuildLooks();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void open(MainTab tab);

    AppState& state_;
    std::array<BigTile*, 6> tiles_{};
    QWidget* looks_;
    QVBoxLayout* lookRows_;
    OverTimeSection* overTime_;
};

} // namespace havlorn
