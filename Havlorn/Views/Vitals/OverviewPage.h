// The main window's first page: six vitals tiles (CPU, Memory, GPU, Disk,
// Network, Agents), each a door to its tab, then Worth a look (the monitor's
// insights, each leading to its tab), Right now and Over time, with the
// hardware row under the tiles. Figures are computed once
// per tick; the network totals and the average read the store by reference.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/BigTile.h"
#include "Havlorn/Model/MainTab.h"

#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QGridLayout;
class QVBoxLayout;

namespace havlorn {

class AppState;
class FileChooser;
class HardwareRowView;
class LookRow;
class OverTimeSection;
class RightNowSection;
class ScrollAnchor;
class ShownRefresh;

class OverviewPage : public QWidget {
  public:
    OverviewPage(AppState& state, FileChooser& files, QWidget* parent = nullptr);

    BigTile* tile(MainTab tab) const;
    QWidget* worthALook() const { return looks_; }
    OverTimeSection* overTime() const { return overTime_; }
    HardwareRowView* hardware() const { return hardware_; }
    RightNowSection* rightNow() const { return rightNow_; }
    // The Agents tile's plan rings (none until plan usage is read).
    void setAgentRings(const std::optional<BigTile::Rings>& rings);
    // Recomputes the tiles (each tick).
    void refresh();
    void rebuildLooks();
    // The insight rows' app icons follow the usage sample.
    void updateLookIcons();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void open(MainTab tab);

    AppState& state_;
    std::array<BigTile*, 6> tiles_{};
    HardwareRowView* hardware_;
    QWidget* looks_;
    struct LookIcon {
        LookRow* row;
        std::string app;
        std::string shown; // the icon name on the row
    };
    std::vector<LookIcon> lookIcons_;
    QWidget* clear_;
    // The tiles follow the readings while the page shows (behind another
    // page they would tell a screen reader of figures nobody sees).
    ShownRefresh* shown_ = nullptr;
    QVBoxLayout* lookRows_;
    RightNowSection* rightNow_;
    OverTimeSection* overTime_;
    std::optional<BigTile::Rings> rings_;
    ScrollAnchor* anchor_ = nullptr;
};

} // namespace havlorn
