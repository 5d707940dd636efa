#include "HavlornCore/support/Xvfb.h"

#include "common/TestTime.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace havlorn::test {

Xvfb::Xvfb(const std::string& screen) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], 3);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setpgid(0, 0);
        // -noreset: a server that resets when its last client leaves drops a
        // client connecting at that moment (a program that re-executes itself).
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0",
                 screen.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    // Bounds a hang only: the server answers within a second normally.
    while (::poll(&p, 1, scaledMillis(30'000)) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

std::string Xvfb::state() const {
    if (pid_ <= 0 || display_.empty()) return "Xvfb never started";
    siginfo_t info{};
    // WNOWAIT: the destructor still collects it.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_)
        return "Xvfb " + display_ + " has ended (" + (info.si_code == CLD_EXITED ? "exit " : "signal ") +
               std::to_string(info.si_status) + ")";
    const std::string socket = "/tmp/.X11-unix/X" + display_.substr(1);
    return "Xvfb " + display_ + " runs; " + socket +
           (::access(socket.c_str(), F_OK) == 0 ? " is there" : " is gone");
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

} // namespace havlorn::test
