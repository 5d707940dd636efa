// The overview's hardware row: temperatures and fans, sound, Bluetooth, three
// wide tiles sharing the row, each a door to its tab. Asks the monitor for a
// fresh Bluetooth reading (unless it has a recent one) each time it shows.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Vitals/OverviewHardware.h"

#include <QWidget>

#include <functional>

namespace havlorn {

class Label;
class Preferences;
class SystemMonitor;

class HardwareRowView : public QWidget {
  public:
    HardwareRowView(SystemMonitor& monitor, const Preferences& preferences, std::function<void(MainTab)> open,
                    QWidget* parent = nullptr);
    void refresh();
    QWidget* tile(std::size_t index) const { return tiles_[index]; }
    const std::array<HardwareTile, 3>& shown() const { return shown_; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    SystemMonitor& monitor_;
    const Preferences& preferences_;
    std::function<void(MainTab)> open_;
    std::array<QWidget*, 3> tiles_{};
    std::array<Label*, 3> values_{};
    std::array<Label*, 3> captions_{};
    std::array<HardwareTile, 3> shown_;
};

} // namespace havlorn
