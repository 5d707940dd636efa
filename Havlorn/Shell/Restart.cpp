/*
 * Carries the wish to restart past the end of the event loop, then replaces the program within the
 * same process, keeping its process id.
 */
#include "Havlorn/Shell/Restart.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace havlorn::Restart {

namespace {
std::atomic<bool> wanted{false};
} // namespace

void request() {
    wanted = true;
    QCoreApplication::quit();
}

bool requested() { return wanted; }

void execIfRequested(char** argv) {
    if (!wanted) return;
    // A successful exec discards unflushed stdio buffers.
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv);
    std::fprintf(stderr, "Havlorn: cannot restart: %s\n", std::strerror(errno));
}

} // namespace havlorn::Restart
