// What a widget paints, seen through an event filter installed on it: the
// number of paint events and the region they covered.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

namespace havlorn::test {

struct PaintRecorder : QObject {
    int count = 0;
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

} // namespace havlorn::test
