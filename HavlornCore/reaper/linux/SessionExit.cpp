// The session-end waiter's system side: fork + setsid to leave the hook,
// flock(LOCK_NB) for one waiter per session, and a pidfd poll for the exit.
#include "HavlornCore/reaper/SessionExit.h"

#include "HavlornCore/process/SystemProcessInspector.h"
#include "HavlornLogic/foundation/Error.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

namespace havlorn::SessionExit {

namespace fs = std::filesystem;

bool detach() {
    const pid_t child = ::fork();
    if (child < 0) throw HavlornError(ErrorCode::FileSystem, "Could not start the session waiter.", errno);
    if (child > 0) return false;
    ::setsid();
    ::signal(SIGHUP, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) ::close(null);
    }
    return true;
}

namespace {

class FileLock final : public WaiterLock {
  public:
    FileLock(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
    ~FileLock() override {
        ::unlink(path_.c_str()); // while still held: a later waiter makes a fresh file
        ::close(fd_);
    }

  private:
    int fd_;
    fs::path path_;
};

} // namespace

std::unique_ptr<WaiterLock> tryLock(const fs::path& folder, const ProcessIdentity& session) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path path = folder / ("reap-" + session.description() + ".lock");
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return nullptr;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return nullptr;
        }
        // The holder before us may have removed the file after we opened it:
        // then our lock is on a dead inode; take the new file instead.
        struct stat held {
        }, now{};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
            held.st_dev == now.st_dev)
            return std::make_unique<FileLock>(fd, path);
        ::close(fd);
    }
    return nullptr;
}

Wait waitForExit(const ProcessIdentity& process, double timeoutSeconds) {
    const SystemProcessInspector inspector;
    const auto same = [&] {
        auto state = inspector.state(process.pid);
        return state && state->startTime == process.startTime && state->status != ProcessStatus::zombie;
    };
    const long fd = ::syscall(SYS_pidfd_open, process.pid, 0U);
    // Checked after the pin: a pid reused before the open is not our process.
    if (!same()) {
        if (fd >= 0) ::close(static_cast<int>(fd));
        return Wait::exited;
    }
    const double limit = std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? timeoutSeconds : 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    if (fd >= 0) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{static_cast<int>(fd), POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
            if (r > 0) {
                ::close(static_cast<int>(fd));
                return Wait::exited;
            }
            if (r < 0 && errno != EINTR) break;
        }
        ::close(static_cast<int>(fd));
        return same() ? Wait::stillRunning : Wait::exited;
    }
    while (std::chrono::steady_clock::now() < end) {
        if (!same()) return Wait::exited;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return same() ? Wait::stillRunning : Wait::exited;
}

} // namespace havlorn::SessionExit
