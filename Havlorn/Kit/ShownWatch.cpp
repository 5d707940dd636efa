/*
 * Turns the widget's Show and Hide events into paired take and release calls, with holding_
 * dropping repeats.
 */
#include "Havlorn/Kit/ShownWatch.h"

#include <QEvent>
#include <QWidget>

namespace havlorn {

ShownWatch::ShownWatch(QWidget* widget, std::function<void()> take, std::function<void()> release)
    : QObject(widget), take_(std::move(take)), release_(std::move(release)) {
    widget->installEventFilter(this);
    // An already visible widget sends no Show event now, so take at once.
    if (widget->isVisible()) setHolding(true);
}

ShownWatch::~ShownWatch() { setHolding(false); }

bool ShownWatch::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Show)
        setHolding(true);
    else if (event->type() == QEvent::Hide)
        setHolding(false);
    return false;
}

void ShownWatch::setHolding(bool hold) {
    if (hold == holding_) return;
    // Set before the callbacks, so a nested call sees the new state.
    holding_ = hold;
    if (hold && take_) take_();
    if (!hold && release_) release_();
}

} // namespace havlorn
