// The popover's icon-only tab bar: fourteen items sharing the width, the
// selected one filled with its tab's tint, badge dots from the tab counts.
// One stop for the keyboard, as a tab bar is: Tab reaches the selected item,
// Left, Right, Home and End pick and focus another.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/PopoverTab.h"

#include <QWidget>

#include <array>

namespace havlorn {

class PopoverTabBar : public QWidget {
    Q_OBJECT

  public:
    explicit PopoverTabBar(QWidget* parent = nullptr);
    void setTab(PopoverTab tab);
    // As a pick by key: selects the tab, focuses its item, emits tabChosen.
    void choose(PopoverTab tab);
    void setCounts(const TabCounts& counts);
    PopoverTab tab() const { return tab_; }
    // The item of a tab (for clicks in tests).
    QWidget* item(PopoverTab tab) const;
    bool hasBadge(PopoverTab tab) const;

  Q_SIGNALS:
    void tabChosen(havlorn::PopoverTab tab);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    class Item;
    std::array<Item*, 14> items_{};
    PopoverTab tab_ = PopoverTab::overview;
};

} // namespace havlorn
