// The sensors, sound and Bluetooth pages of the main window: titled cards of
// rows from HardwarePages, rebuilt only when the rows change. The Bluetooth
// page asks for a fresh read when it shows (at most once a minute) and the
// Refresh button at the end of its card forces one.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/MainTab.h"
#include "Havlorn/Model/Vitals/HardwarePages.h"

#include <QWidget>

class QVBoxLayout;

namespace havlorn {

class AppState;
class HeroCard;
class Label;

class HardwarePageView : public QWidget {
  public:
    HardwarePageView(MainTab tab, AppState& state, QWidget* parent = nullptr);
    void refresh();
    const HardwarePage& page() const { return page_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* rowView(const HardwareRow& row, QWidget* parent);

    MainTab tab_;
    AppState& state_;
    HardwarePage page_;
    HeroCard* hero_ = nullptr;
    QWidget* cards_;
    QVBoxLayout* cardsColumn_;
    Label* empty_;
    bool built_ = false;
};

bool isHardwarePage(MainTab tab);

} // namespace havlorn
