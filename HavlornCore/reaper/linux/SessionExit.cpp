// The session-end waiter's system side: fork + setsid to leave the hook,
// the kernel's child lists, flock(LOCK_NB) for one waiter per session, and a
// pidfd poll for the exit.
#include "HavlornCore/reaper/SessionExit.h"

#include "HavlornCore/process/SystemProcessInspector.h"
#include "HavlornLogic/foundation/Error.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <thread>

namespace havlorn::SessionExit {

namespace fs = std::filesystem;

namespace {

// Descriptors this program opens carry FD_CLOEXEC; one without it came in
// across exec from whoever started the tool.
void closeInherited() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    std::vector<int> inherited;
    while (const dirent* entry = ::readdir(dir)) {
        int fd = -1;
        const std::string_view name(entry->d_name);
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() || fd <= 2)
            continue;
        if (fd == ::dirfd(dir)) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) inherited.push_back(fd);
    }
    ::closedir(dir);
    for (const int fd : inherited)
        ::close(fd);
}

} // namespace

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
    closeInherited();
    return true;
}

std::optional<std::vector<std::int32_t>> children(std::int32_t pid) {
    static const bool kernelLists = [] {
        const std::string own = "/proc/self/task/" + std::to_string(::gettid()) + "/children";
        return ::access(own.c_str(), R_OK) == 0;
    }();
    if (!kernelLists) return std::nullopt;
    std::vector<std::int32_t> out;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return out; // gone
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string file = tasks + "/" + entry->d_name + "/children";
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue; // the thread ended
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        for (std::size_t at = 0; at < text.size();) {
            std::int32_t child = 0;
            const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), child);
            if (ec == std::errc()) {
                out.push_back(child);
                at = static_cast<std::size_t>(end - text.data());
            } else {
                ++at;
            }
        }
    }
    ::closedir(dir);
    return out;
}

namespace {

// The waiters' folder, private to the user: 0700 when made here, narrowed to
// 0700 when found wider. Not a link and not someone else's.
bool privateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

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
    if (!privateFolder(folder)) return nullptr;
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

int removeStaleLocks(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.starts_with("reap-") && name.ends_with(".lock")) names.emplace_back(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const auto& name : names) {
        const fs::path path = folder / name;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held {
        }, now{};
        // Unlinked while held, as a holder does on its way out, so a waiter
        // that opened it meanwhile sees the inode change and starts afresh.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino && held.st_dev == now.st_dev &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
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
