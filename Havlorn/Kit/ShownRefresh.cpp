/*
 * Filters the widget's events so that requests made while it is hidden collapse into one flag,
 * spent at the next Show.
 */
#include "Havlorn/Kit/ShownRefresh.h"

#include <QEvent>
#include <QWidget>

namespace havlorn {

ShownRefresh::ShownRefresh(QWidget* widget, std::function<void()> refresh)
    : QObject(widget), widget_(widget), refresh_(std::move(refresh)) {
    widget->installEventFilter(this);
}

void ShownRefresh::request() {
    if (!widget_->isVisible()) {
        pending_ = true;
        return;
    }
    pending_ = false;
    refresh_();
}

bool ShownRefresh::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Show && pending_) {
        // Cleared first, so a request made inside refresh_ is not lost.
        pending_ = false;
        refresh_();
    }
    return false;
}

} // namespace havlorn
