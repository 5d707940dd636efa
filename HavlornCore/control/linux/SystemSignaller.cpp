/*
 * Sends signals to a pid, to a process group or through a pin that holds a pidfd, and reports each
 * result as a SignalOutcome. pin() opens the pidfd, and from then on the pin's send() and exited()
 * speak to that very process, even if its pid number is reused. Where pidfd signalling is not
 * implemented, the pin falls back to kill() by pid. Each path first refuses targets below the
 * minimum pid and this program's own pid or group.
 */
#include "HavlornCore/control/linux/SystemSignaller.h"

#include "HavlornCore/control/KillOptions.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace havlorn {

namespace {

// Reads errno, so it must run straight after the system call, with nothing between that could
// change it.
SignalOutcome fromResult(int rc) {
    if (rc == 0) return SignalOutcome::sent;
    switch (errno) {
    case ESRCH: return SignalOutcome::noSuchProcess;
    case EPERM: return SignalOutcome::notPermitted;
    default: return SignalOutcome::refused;
    }
}

bool refusedPID(std::int32_t pid) { return pid < KillLimits::minimumPID || pid == getpid(); }

// Owns the descriptor: the destructor closes it, hence one pin per pidfd and no use of
// exitDescriptor() after the pin is gone.
class PidfdPin final : public ProcessPin {
  public:
    PidfdPin(std::int32_t pid, int fd) : pid_(pid), fd_(fd) {}
    ~PidfdPin() override { close(fd_); }

    std::int32_t pid() const override { return pid_; }

    bool exited() const override {
        // A pidfd turns readable when its process exits (zombie included).
        pollfd p{fd_, POLLIN, 0};
        int rc;
        do {
            // A zero timeout makes this a look, not a wait; a look cut short by a signal is
            // repeated.
            rc = poll(&p, 1, 0);
        } while (rc < 0 && errno == EINTR);
        return rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }

    int exitDescriptor() const override { return fd_; }

    SignalOutcome send(std::int32_t signal) const override {
        if (refusedPID(pid_)) return SignalOutcome::refused;
        const long rc = syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0U);
        if (rc != 0 && errno == ENOSYS) return fromResult(::kill(pid_, signal));
        return fromResult(static_cast<int>(rc));
    }

  private:
    std::int32_t pid_;
    int fd_;
};

} // namespace

SignalOutcome SystemSignaller::send(std::int32_t signal, std::int32_t pid) const {
    if (refusedPID(pid)) return SignalOutcome::refused;
    return fromResult(::kill(pid, signal));
}

SignalOutcome SystemSignaller::sendToGroup(std::int32_t signal, std::int32_t pgid) const {
    // killpg() on the caller's own group would signal this program too.
    if (pgid < KillLimits::minimumPID || pgid == getpgrp()) return SignalOutcome::refused;
    return fromResult(::killpg(pgid, signal));
}

Signaller::PinResult SystemSignaller::pin(std::int32_t pid) const {
    PinResult result;
    if (refusedPID(pid)) return result; // unavailable: send() refuses it anyway
    // pidfds are close-on-exec by default.
    const long fd = syscall(SYS_pidfd_open, pid, 0U);
    if (fd >= 0) {
        result.kind = PinResult::Kind::pinned;
        result.pin = std::make_unique<PidfdPin>(pid, static_cast<int>(fd));
    } else if (errno == ESRCH) {
        // ESRCH is the one failure that proves the process ended; the rest keep the default kind.
        result.kind = PinResult::Kind::gone;
    }
    // ENOSYS, EMFILE, ENFILE, ...: signal by pid instead.
    return result;
}

} // namespace havlorn
