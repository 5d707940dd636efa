// The main window's tab strip: one button per tab, the system group and the
// tool group in the user's order with a thin rule between them, on the card
// look. The selected tab is filled with the accent; Left behind carries the
// warning dot while ghosts are listed. The strip sits in a sideways scroll
// area without a scroll bar; when the window is too narrow for every tab, an
// arrow on each cut edge brings the hidden tabs in, and a tab the edge would
// cut is not drawn at all. To the keyboard it is one stop, the shown tab;
// the arrows, Home and End move between the tabs as a tab bar's do.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/MainTab.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QHBoxLayout;

namespace havlorn {

class MainTabButton : public QAbstractButton {
  public:
    MainTabButton(MainTab tab, QWidget* parent);
    MainTab tab() const { return tab_; }
    void setDot(bool dot);
    bool dot() const { return dot_; }
    // Partly under an edge arrow: drawn not at all, and clicks pass it by.
    void setCut(bool cut);
    bool cut() const { return cut_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    MainTab tab_;
    bool dot_ = false;
    bool cut_ = false;
};

class MainTabStrip : public QWidget {
  public:
    MainTabStrip(std::function<void(MainTab)> chosen, QWidget* parent = nullptr);

    // Lays the buttons out in these orders; nothing moves when they are unchanged.
    void setOrder(const std::vector<MainTab>& system, const std::vector<MainTab>& tools);
    void setCurrent(MainTab tab);
    void setGhostDot(bool dot);

    MainTabButton* button(MainTab tab) const { return buttons_.at(tab); }
    // The buttons left to right.
    std::vector<MainTab> order() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void fitContent();

    std::function<void(MainTab)> chosen_;
    std::map<MainTab, MainTabButton*> buttons_;
    QHBoxLayout* row_;
    QWidget* rule_;
    std::vector<MainTab> system_, tools_;
};

// The strip scrolled sideways: the wheel moves it, the selected tab is kept in
// view, and an arrow shows on each edge past which tabs are hidden; a click on
// it brings the next hidden tab on that side fully in.
class MainTabStripScroll : public QScrollArea {
  public:
    MainTabStripScroll(MainTabStrip* strip, QWidget* parent);

    // Scrolled no further than `current` needs, from the start.
    void keepInView(QWidget* current);
    QAbstractButton* backArrow() const { return back_; }
    QAbstractButton* forwardArrow() const { return forward_; }
    // The part of the strip a click reaches: the viewport less the arrows shown.
    QRect reachable() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void step(int direction);
    void updateArrows();

    MainTabStrip* strip_;
    QAbstractButton* back_;
    QAbstractButton* forward_;
    QPointer<QWidget> current_;
};

} // namespace havlorn
