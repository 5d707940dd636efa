// The one QCoreApplication of a state test program, and a wait on the event
// loop bounded only against hangs.
// Not thread-safe: the test's main thread.
#pragma once

#include "common/TestTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace havlorn::test {

inline QCoreApplication& qtApp() {
    static int argc = 1;
    static char name[] = "HavlornStateTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = QCoreApplication::instance()
                                            ? static_cast<QCoreApplication*>(QCoreApplication::instance())
                                            : new QCoreApplication(argc, argv);
    return *instance;
}

// Runs the event loop until the condition holds; false after the bound
// (scaled by the test time factor).
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 60'000) {
    qtApp();
    const int bound = scaledMillis(milliseconds);
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > bound) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace havlorn::test
