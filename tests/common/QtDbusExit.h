// For test programs that connect Qt to a D-Bus bus. Qt serves its
// connections from a thread of its own, which one of Qt's exit handlers stops.
// The wait there returns once the thread's work has ended, but the thread
// still holds Qt's per-thread data until its thread-specific destructors have
// run. On a busy machine the leak check at exit can come first and report
// that data as leaked. Registered when the program starts, before any
// connection, this handler runs after Qt's and waits until the thread is gone.
// Include it in each file of such a program that connects to a bus.
#pragma once

#include "common/TestTime.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace havlorn::test {

// Qt names a thread after its class, which the kernel cuts to 15 characters.
inline bool qtDbusThreadAlive() {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "QDBusConnection") return true;
    }
    return false;
}

inline void awaitQtDbusThread() {
    waitUntil([] { return !qtDbusThreadAlive(); }, std::chrono::seconds(10), std::chrono::milliseconds(2));
}

inline const bool qtDbusExitRegistered = std::atexit(awaitQtDbusThread) == 0;

} // namespace havlorn::test
