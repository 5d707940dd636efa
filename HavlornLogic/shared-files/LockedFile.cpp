#include "HavlornLogic/shared-files/LockedFile.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Uuid.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace havlorn {
namespace {

// Closes a descriptor once, whatever path leaves the scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }
    int get() const { return fd_; }
    // Reports the close's own error (for a data file, the last chance to
    // learn that the bytes did not reach the disk).
    int close() {
        if (fd_ < 0) return 0;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes every byte; returns 0 or the errno of the write that failed.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

bool isPermissionError(int err) { return err == EACCES || err == EPERM || err == EROFS; }

} // namespace

std::string lockFileName(std::string_view dataFileName) {
    const std::size_t dot = dataFileName.rfind('.');
    const std::string_view stem =
        (dot == std::string_view::npos || dot == 0) ? dataFileName : dataFileName.substr(0, dot);
    return std::string(stem) + ".lock";
}

void withLockFileImpl(std::string_view lockName, const std::filesystem::path& dir,
                      const std::function<void(const std::filesystem::path&)>& body) {
    folders::ensurePrivateDirectory(dir);
    const std::filesystem::path lockPath = dir / lockName;
    Descriptor lock(openRetrying(lockPath.c_str(), O_RDWR | O_CREAT, 0600));
    // Whatever the cause, a lock file that cannot be opened is reported as
    // the stores have always reported it.
    if (lock.get() < 0) throw HavlornError::noPermission(lockPath.string());
    int rc;
    do {
        rc = ::flock(lock.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        throw HavlornError(ErrorCode::System, "lock " + lockPath.string() + " failed", err);
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::flock(fd, LOCK_UN); }
    } unlock{lock.get()};
    body(dir);
}

void appendWholeLine(const std::filesystem::path& path, std::string_view line, bool truncateFirst) {
    const int flags = O_WRONLY | O_APPEND | O_CREAT | (truncateFirst ? O_TRUNC : 0);
    Descriptor file(openRetrying(path.c_str(), flags, 0600));
    if (file.get() < 0) throw HavlornError::noPermission(path.string());
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) throw HavlornError::fromErrno("inspect", path.string(), errno);
    if (const int err = writeAll(file.get(), line); err != 0) {
        // A partial line would run into the next record: cut it off again.
        if (::ftruncate(file.get(), st.st_size) != 0) {
            // Nothing more can be done; the write error below is the one to report.
        }
        throw HavlornError::fromErrno("append to", path.string(), err);
    }
    if (const int err = file.close(); err != 0 && err != EINTR)
        throw HavlornError::fromErrno("close", path.string(), err);
}

void appendLine(const std::filesystem::path& dir, std::string_view dataFileName, std::string_view line) {
    std::string whole(line);
    if (whole.empty() || whole.back() != '\n') whole.push_back('\n');
    withLockFile(lockFileName(dataFileName), dir,
                 [&](const std::filesystem::path& d) { appendWholeLine(d / dataFileName, whole); });
}

void atomicWrite(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::filesystem::path temp = folder / ("." + path.filename().string() + ".tmp-" + uuid::make());
    Descriptor file(openRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (file.get() < 0) {
        const int err = errno;
        if (isPermissionError(err)) throw HavlornError::noPermission(path.string());
        throw HavlornError::fromErrno("create a temporary file for", path.string(), err);
    }
    const auto fail = [&](const char* what, int err) {
        file.close();
        ::unlink(temp.c_str());
        return HavlornError::fromErrno(what, path.string(), err);
    };
    // The umask can only narrow the creation mode; make it exactly 0600.
    if (::fchmod(file.get(), 0600) != 0) throw fail("set the mode of", errno);
    if (const int err = writeAll(file.get(), bytes); err != 0) throw fail("write", err);
    if (::fsync(file.get()) != 0) throw fail("flush", errno);
    if (const int err = file.close(); err != 0 && err != EINTR) throw fail("close", err);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        if (isPermissionError(err)) throw HavlornError::noPermission(path.string());
        throw HavlornError::fromErrno("replace", path.string(), err);
    }
    // Make the rename itself durable. The data is already in place, so a
    // folder that cannot be synced is not a failure of the write.
    Descriptor dirFd(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY, 0));
    if (dirFd.get() >= 0 && ::fsync(dirFd.get()) != 0) {
        // Ignored on purpose (see above).
    }
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    Descriptor file(openRetrying(path.c_str(), O_RDONLY, 0));
    if (file.get() < 0) return std::nullopt;
    struct stat st {};
    std::string out;
    if (::fstat(file.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<std::string> readBoundedFile(const std::filesystem::path& path, std::size_t limit,
                                           bool followLinks) {
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
    Descriptor file(openRetrying(path.c_str(), flags, 0));
    if (file.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > limit)
        return std::nullopt;
    // One byte more than allowed, so a file that grew since fstat is caught.
    std::string out(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > limit) return std::nullopt;
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(file.get(), out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > limit) return std::nullopt;
    out.resize(used);
    return out;
}

std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!piece.empty()) lines.push_back(piece);
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::filesystem::path badCopyPath(const std::filesystem::path& file, Timestamp now) {
    std::string time = now.iso8601();
    std::erase(time, ':');
    const std::string base = file.filename().string() + ".bad-" + time;
    std::filesystem::path bad = file.parent_path() / base;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(bad, ec)); ++n)
        bad = file.parent_path() / (base + "-" + std::to_string(n));
    return bad;
}

std::filesystem::path copyAside(const std::filesystem::path& file, Timestamp now) {
    const auto bytes = readWholeFile(file);
    if (!bytes)
        throw HavlornError(
            ErrorCode::FileSystem,
            "Havlorn can't read " + file.string() +
                " to keep a copy of it, so it did not replace it. Check the file's permissions.",
            EACCES);
    const auto bad = badCopyPath(file, now);
    atomicWrite(bad, *bytes);
    return bad;
}

} // namespace havlorn
