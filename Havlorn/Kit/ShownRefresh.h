// Runs a view's refresh while the view shows and defers it while it is
// hidden: a page behind another, a closed popover or window does no work per
// tick, and catches up once when it shows again.
// Thread-safety: GUI thread; a child of the watched widget.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace havlorn {

class ShownRefresh final : public QObject {
  public:
    ShownRefresh(QWidget* widget, std::function<void()> refresh);

    // Refreshes now when the widget shows, else at its next show.
    void request();
    bool pending() const { return pending_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* widget_;
    std::function<void()> refresh_;
    bool pending_ = false;
};

} // namespace havlorn
