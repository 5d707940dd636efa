/*
 * Turns a signal that can strike at any moment into an ordinary event. The handler writes one byte
 * to a process-wide pipe; the notifier then empties the pipe on the event loop, reports each
 * number and quits once.
 */
#include "Havlorn/Shell/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace havlorn {

namespace {

int pipeFds[2] = {-1, -1};
constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signal) {
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &number, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    // The pipe outlives the object, so a later instance reuses it. Non-blocking ends keep the
    // handler from stalling on a full pipe and let the read loop end on an empty one.
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        bool any = false;
        while (::read(pipeFds[0], &number, 1) == 1) {
            any = true;
            Q_EMIT received(number);
        }
        if (any) QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = true;
    for (const int s : quitSignals)
        if (::sigaction(s, &action, nullptr) != 0) installed_ = false;
}

QuitSignals::~QuitSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    for (const int s : quitSignals)
        ::sigaction(s, &action, nullptr);
}

} // namespace havlorn
