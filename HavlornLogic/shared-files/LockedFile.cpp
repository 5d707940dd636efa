#include "HavlornLogic/shared-files/LockedFile.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/UniqueFd.h"
#include "HavlornLogic/foundation/Uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace havlorn {
namespace {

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

// An own file opened, or why not: `problem` is empty when nothing is there.
struct Opened {
    int fd = -1;
    int err = 0; // the open's errno, 0 when the open worked but the file was refused
    std::string problem;
    struct stat st {};
};

constexpr const char* kFolder = "it is a folder";
constexpr const char* kNotRegular = "it is not a regular file (a FIFO, socket or device)";

std::string openProblem(int err) {
    switch (err) {
    case ELOOP:
        return "it is a symbolic link";
    case EISDIR:
        return kFolder;
    case ENXIO:
    case ENODEV:
        return kNotRegular;
    default:
        return std::string("it cannot be opened (") + std::strerror(err) + ")";
    }
}

std::string refusalOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return kFolder;
    if (!S_ISREG(st.st_mode)) return kNotRegular;
    if (st.st_uid != ::geteuid()) return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    return {};
}

// O_NOFOLLOW refuses a link, O_NONBLOCK keeps a FIFO from holding the open
// (and makes a FIFO without reader fail at once); fstat then decides.
Opened openOwnFile(const std::filesystem::path& path, int flags, mode_t mode) {
    Opened out;
    const int fd = openRetrying(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) {
        out.err = errno;
        if (out.err != ENOENT || (flags & O_CREAT)) out.problem = openProblem(out.err);
        return out;
    }
    if (::fstat(fd, &out.st) != 0) {
        out.err = errno;
        out.problem = openProblem(out.err);
    } else {
        out.problem = refusalOf(out.st);
    }
    if (!out.problem.empty()) {
        ::close(fd);
        return out;
    }
    out.fd = fd;
    return out;
}

// The error for an own file that could not be opened for writing: code 513
// as the stores have always reported it, in one line that names the file.
HavlornError refusedForWriting(const std::filesystem::path& path, const Opened& opened) {
    if (opened.err != 0 && isPermissionError(opened.err)) return HavlornError::noPermission(path.string());
    return HavlornError(ErrorCode::FileWriteNoPermission,
                        "Havlorn won't write to " + path.string() + ": " + opened.problem +
                            ". Move it away and Havlorn will make a new one.");
}

enum class ReadEnd { whole, tooLarge, failed };

// Reads an open file to its end into `out`, at most `limit` bytes; `sizeHint`
// from fstat (0 for files that do not know their size, as in /proc).
ReadEnd readAtMost(int fd, std::uint64_t sizeHint, std::size_t limit, std::string& out, int& err) {
    if (sizeHint > limit) return ReadEnd::tooLarge;
    // One byte more than the size, so a file that grew since fstat is caught.
    // Kernel files report size 0 and a sysctl answers only a read at offset
    // 0, so they get a page-sized first read that takes them whole.
    constexpr std::size_t kFirstRead = 4096;
    out.assign(std::min(std::max(static_cast<std::size_t>(sizeHint) + 1, kFirstRead), limit + 1), '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > limit) return ReadEnd::tooLarge;
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return ReadEnd::failed;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > limit) return ReadEnd::tooLarge;
    out.resize(used);
    return ReadEnd::whole;
}

std::string sizeText(std::size_t bytes) {
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    if (bytes >= mebibyte && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

std::string lockFileName(std::string_view dataFileName) {
    const std::size_t dot = dataFileName.rfind('.');
    const std::string_view stem =
        (dot == std::string_view::npos || dot == 0) ? dataFileName : dataFileName.substr(0, dot);
    return std::string(stem) + ".lock";
}

int openLockFile(std::string_view lockName, const std::filesystem::path& dir) {
    folders::ensurePrivateDirectory(dir);
    const std::filesystem::path lockPath = dir / lockName;
    const Opened opened = openOwnFile(lockPath, O_RDWR | O_CREAT, 0600);
    if (opened.fd < 0) throw refusedForWriting(lockPath, opened);
    return opened.fd;
}

void withLockFileImpl(std::string_view lockName, const std::filesystem::path& dir,
                      const std::function<void(const std::filesystem::path&)>& body) {
    UniqueFd lock(openLockFile(lockName, dir));
    const std::filesystem::path lockPath = dir / lockName;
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

void appendWholeLine(const std::filesystem::path& path, std::string_view line) {
    // Read access too: the last byte tells whether a line was left unfinished.
    const Opened opened = openOwnFile(path, O_RDWR | O_APPEND | O_CREAT, 0600);
    if (opened.fd < 0) throw refusedForWriting(path, opened);
    UniqueFd file(opened.fd);
    const auto size = static_cast<std::uint64_t>(opened.st.st_size);
    std::string freshLine;
    char last = '\n';
    if (size > 0 && ::pread(file.get(), &last, 1, static_cast<off_t>(size - 1)) == 1 && last != '\n') {
        freshLine.reserve(line.size() + 1);
        freshLine.push_back('\n');
        freshLine.append(line);
        line = freshLine;
    }
    if (const int err = writeAll(file.get(), line); err != 0) {
        // A partial line would run into the next record: cut it off again.
        if (::ftruncate(file.get(), static_cast<off_t>(size)) != 0) {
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

namespace {

// ".NAME.tmp-<UUID>", the name AtomicFile gives its temporary file.
bool isTemporaryName(std::string_view name) {
    constexpr std::string_view marker = ".tmp-";
    constexpr std::size_t uuidLength = 36;
    if (name.size() < 2 + marker.size() + uuidLength || name.front() != '.') return false;
    const std::size_t uuidAt = name.size() - uuidLength;
    return name.substr(uuidAt - marker.size(), marker.size()) == marker && uuid::isValid(name.substr(uuidAt));
}

// Removes what writers killed mid-write left in the folder (see
// atomicWrite). Best effort: what cannot be listed or looked at stays.
void removeStaleTemporaries(const std::filesystem::path& folder) {
    const int dirFd = openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (dirFd < 0) return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name)) continue;
        UniqueFd file(
            ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (now.tv_sec - st.st_mtim.tv_sec <= staleTemporaryAge) continue;
        // A live writer holds its file's lock; the kernel let go of a dead one's.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

constexpr std::size_t kAtomicFileBuffer = std::size_t{1} << 20;

} // namespace

AtomicFile::AtomicFile(std::filesystem::path path)
    : path_(std::move(path)),
      folder_(path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".")) {
    removeStaleTemporaries(folder_);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict" // GCC 12 reports a false overlap in the inlined string insert
    temp_ = folder_ / ("." + path_.filename().string() + ".tmp-" + uuid::make());
#pragma GCC diagnostic pop
    fd_.reset(openRetrying(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!fd_) {
        const int err = errno;
        temp_.clear();
        if (isPermissionError(err)) throw HavlornError::noPermission(path_.string());
        throw HavlornError::fromErrno("create a temporary file for", path_.string(), err);
    }
    // Held until the file is closed, so another writer's sweep leaves it be.
    // The file is new: nothing else can hold its lock yet.
    ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    // The umask can only narrow the creation mode; make it exactly 0600.
    if (::fchmod(fd_.get(), 0600) != 0) throw failure("set the mode of", errno);
}

AtomicFile::~AtomicFile() {
    fd_.reset();
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

HavlornError AtomicFile::failure(const char* what, int err) {
    fd_.reset();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    return HavlornError::fromErrno(what, path_.string(), err);
}

void AtomicFile::flush() {
    if (buffer_.empty()) return;
    if (const int err = writeAll(fd_.get(), buffer_); err != 0) throw failure("write", err);
    buffer_.clear();
}

void AtomicFile::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() <= kAtomicFileBuffer) {
        buffer_.append(bytes);
        return;
    }
    flush();
    if (const int err = writeAll(fd_.get(), bytes); err != 0) throw failure("write", err);
}

void AtomicFile::commit() {
    flush();
    if (::fsync(fd_.get()) != 0) throw failure("flush", errno);
    const int closeErr = fd_.close();
    if (closeErr != 0 && closeErr != EINTR) throw failure("close", closeErr);
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp_.c_str());
        temp_.clear();
        if (isPermissionError(err)) throw HavlornError::noPermission(path_.string());
        throw HavlornError::fromErrno("replace", path_.string(), err);
    }
    temp_.clear();
    // Make the rename itself durable. The data is already in place, so a
    // folder that cannot be synced is not a failure of the write.
    UniqueFd dirFd(openRetrying(folder_.c_str(), O_RDONLY | O_DIRECTORY, 0));
    if (dirFd.get() >= 0 && ::fsync(dirFd.get()) != 0) {
        // Ignored on purpose (see above).
    }
}

void atomicWrite(const std::filesystem::path& path, std::string_view bytes) {
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    return readBoundedFile(path, systemFileLimit, /*followLinks=*/true);
}

std::optional<std::string> readBoundedFile(const std::filesystem::path& path, std::size_t limit,
                                           bool followLinks, int* error) {
    return readBoundedFileAt(AT_FDCWD, path, limit, followLinks, error);
}

std::string boundedReadProblem(int error, std::size_t limit) {
    switch (error) {
    case EISDIR:
        return kFolder;
    case EINVAL:
    case ENXIO:
        return kNotRegular;
    case EFBIG:
        return "it is larger than " + sizeText(limit);
    default:
        return std::strerror(error);
    }
}

std::optional<std::string> readBoundedFileAt(int dirFd, const std::filesystem::path& path, std::size_t limit,
                                             bool followLinks, int* error) {
    const auto failed = [error](int err) -> std::optional<std::string> {
        if (error) *error = err;
        return std::nullopt;
    };
    // O_NONBLOCK: opening a FIFO does not wait for a writer; fstat then decides.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = ::openat(dirFd, path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed(errno);
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return failed(errno);
    if (S_ISDIR(st.st_mode)) return failed(EISDIR);
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return failed(EINVAL);
    std::string out;
    int err = 0;
    switch (readAtMost(file.get(), static_cast<std::uint64_t>(st.st_size), limit, out, err)) {
    case ReadEnd::whole:
        return out;
    case ReadEnd::tooLarge:
        return failed(EFBIG);
    case ReadEnd::failed:
        break;
    }
    return failed(err);
}

namespace {

// What a read of an own file found when it could not be opened or read.
StateFileRead unread(const Opened& opened) {
    StateFileRead result;
    result.found = opened.problem.empty() ? StateFileRead::Found::missing : StateFileRead::Found::refused;
    result.problem = opened.problem;
    return result;
}

StateFileRead readFailure(int err) {
    StateFileRead result;
    result.found = StateFileRead::Found::refused;
    result.problem = std::string("it cannot be read (") + std::strerror(err) + ")";
    return result;
}

// [offset, offset + count) of an open file; fewer bytes at its end.
int readRange(int fd, std::uint64_t offset, std::size_t count, std::string& out) {
    out.assign(count, '\0');
    std::size_t used = 0;
    while (used < count) {
        const ssize_t n = ::pread(fd, out.data() + used, count - used, static_cast<off_t>(offset + used));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return 0;
}

} // namespace

StateFileRead readStateFile(const std::filesystem::path& path, std::size_t limit) {
    const Opened opened = openOwnFile(path, O_RDONLY, 0);
    if (opened.fd < 0) return unread(opened);
    UniqueFd file(opened.fd);
    StateFileRead result;
    int err = 0;
    switch (readAtMost(file.get(), static_cast<std::uint64_t>(opened.st.st_size), limit, result.bytes, err)) {
    case ReadEnd::whole:
        result.found = StateFileRead::Found::read;
        return result;
    case ReadEnd::tooLarge:
        result.found = StateFileRead::Found::refused;
        result.problem = "it is larger than " + sizeText(limit);
        result.bytes.clear();
        return result;
    case ReadEnd::failed:
        break;
    }
    return readFailure(err);
}

StateFileRead readStateTail(const std::filesystem::path& path, std::size_t limit) {
    const Opened opened = openOwnFile(path, O_RDONLY, 0);
    if (opened.fd < 0) return unread(opened);
    UniqueFd file(opened.fd);
    StateFileRead result;
    int err = 0;
    auto size = static_cast<std::uint64_t>(opened.st.st_size);
    if (size <= limit) {
        switch (readAtMost(file.get(), size, limit, result.bytes, err)) {
        case ReadEnd::whole:
            result.found = StateFileRead::Found::read;
            return result;
        case ReadEnd::failed:
            return readFailure(err);
        case ReadEnd::tooLarge: { // it grew meanwhile: read its end instead
            struct stat st {};
            if (::fstat(file.get(), &st) != 0) return readFailure(errno);
            size = static_cast<std::uint64_t>(st.st_size);
            break;
        }
        }
    }
    // One byte before the window tells whether the window starts a line.
    const std::uint64_t start = size > limit ? size - limit - 1 : 0;
    if (const int e = readRange(file.get(), start, static_cast<std::size_t>(size - start), result.bytes);
        e != 0)
        return readFailure(e);
    std::size_t drop = 0;
    if (start > 0) {
        const std::size_t lineEnd = result.bytes.find('\n');
        drop = lineEnd == std::string::npos ? result.bytes.size() : lineEnd + 1;
        result.bytes.erase(0, drop);
    }
    result.skipped = start + drop;
    result.found = StateFileRead::Found::read;
    return result;
}

StateFileRead readStateLines(const std::filesystem::path& path,
                             const std::function<void(std::string_view line, bool whole)>& line,
                             std::size_t maxLine) {
    const Opened opened = openOwnFile(path, O_RDONLY, 0);
    if (opened.fd < 0) return unread(opened);
    UniqueFd file(opened.fd);
    std::string piece(std::size_t{1} << 20, '\0');
    std::string partial;   // the start of a line that goes on in the next piece
    bool skipping = false; // in a line longer than maxLine, up to its end
    for (;;) {
        const ssize_t n = ::read(file.get(), piece.data(), piece.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return readFailure(errno);
        }
        if (n == 0) break;
        std::string_view bytes(piece.data(), static_cast<std::size_t>(n));
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view part = bytes.substr(0, end);
            if (!skipping && partial.size() + part.size() > maxLine) {
                partial.clear();
                skipping = true;
                line({}, false);
            }
            if (!skipping) {
                if (end == std::string_view::npos) {
                    partial.append(part);
                } else if (partial.empty()) {
                    if (!part.empty()) line(part, true);
                } else {
                    partial.append(part);
                    line(partial, true);
                    partial.clear();
                }
            }
            if (end == std::string_view::npos) break;
            skipping = false;
            bytes.remove_prefix(end + 1);
        }
    }
    if (!partial.empty()) line(partial, true);
    StateFileRead result;
    result.found = StateFileRead::Found::read;
    return result;
}

StateFileRead readStateLinesBackward(const std::filesystem::path& path,
                                     const std::function<bool(std::string_view line, bool whole)>& line,
                                     std::size_t maxLine) {
    const Opened opened = openOwnFile(path, O_RDONLY, 0);
    if (opened.fd < 0) return unread(opened);
    UniqueFd file(opened.fd);
    StateFileRead result;
    result.found = StateFileRead::Found::read;
    constexpr std::size_t pieceSize = std::size_t{1} << 20;
    std::string piece;
    // The end of a line whose start lies in an earlier piece, its parts in
    // the order they were read (last part first).
    std::vector<std::string> tail;
    std::size_t tailSize = 0;
    bool skipping = false; // in a line longer than maxLine, up to its start
    // Emits tail plus `head` in front of it; false when the reader stops.
    const auto finish = [&](std::string_view head) {
        bool go = true;
        if (!skipping && head.size() + tailSize > 0) {
            if (tail.empty()) {
                go = line(head, true);
            } else {
                std::string whole(head);
                whole.reserve(head.size() + tailSize);
                for (auto it = tail.rbegin(); it != tail.rend(); ++it)
                    whole += *it;
                go = line(whole, true);
            }
        }
        tail.clear();
        tailSize = 0;
        skipping = false;
        return go;
    };
    auto position = static_cast<std::uint64_t>(opened.st.st_size);
    while (position > 0) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, position));
        position -= count;
        if (const int e = readRange(file.get(), position, count, piece); e != 0) return readFailure(e);
        // A file cut short meanwhile: what was read is all there is.
        if (piece.size() < count) position = 0;
        std::string_view bytes(piece);
        for (;;) {
            const std::size_t newline = bytes.rfind('\n');
            const std::string_view part =
                newline == std::string_view::npos ? bytes : bytes.substr(newline + 1);
            if (!skipping && part.size() + tailSize > maxLine) {
                tail.clear();
                tailSize = 0;
                skipping = true;
                if (!line({}, false)) return result;
            }
            if (newline == std::string_view::npos) {
                if (!skipping && !part.empty()) {
                    tail.emplace_back(part);
                    tailSize += part.size();
                }
                break;
            }
            if (!finish(part)) return result;
            bytes = bytes.substr(0, newline);
        }
    }
    finish({});
    return result;
}

std::optional<std::string> readStateBytes(const std::filesystem::path& path, std::size_t limit) {
    auto read = readStateFile(path, limit);
    if (read.found != StateFileRead::Found::read) return std::nullopt;
    return std::move(read.bytes);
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
    const auto read = readStateFile(file);
    const auto bad = badCopyPath(file, now);
    if (read.found == StateFileRead::Found::read) {
        atomicWrite(bad, read.bytes);
        return bad;
    }
    // linkat without AT_SYMLINK_FOLLOW names the link itself, not its target.
    if (read.found == StateFileRead::Found::refused &&
        ::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, bad.c_str(), 0) == 0)
        return bad;
    const int err = read.found == StateFileRead::Found::missing ? ENOENT : errno;
    const std::string why = read.problem.empty() ? std::string(std::strerror(err)) : read.problem;
    throw HavlornError(ErrorCode::FileSystem,
                       "Havlorn can't keep a copy of " + file.string() + " (" + why +
                           "), so it did not replace it. Move it away, then try again.",
                       err);
}

} // namespace havlorn
