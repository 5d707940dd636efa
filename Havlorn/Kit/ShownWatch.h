// Holds a model watch exactly while a widget shows: `take` on show, `release`
// on hide or when the widget is destroyed while shown (a deleted shown widget
// gets no hideEvent). Every view that watches the monitor, Docker or the
// network holds one, so the watcher counts stay balanced.
// Thread-safety: GUI thread; a child of the watched widget.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace havlorn {

class ShownWatch final : public QObject {
  public:
    ShownWatch(QWidget* widget, std::function<void()> take, std::function<void()> release);
    ~ShownWatch() override;

    bool holding() const { return holding_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setHolding(bool hold);

    std::function<void()> take_;
    std::function<void()> release_;
    bool holding_ = false;
};

} // namespace havlorn
