// The disk walker's system side: the walk reads each folder once with
// getdents64 and takes every entry's status with fstatat on the folder's own
// descriptor, so the kernel never looks up a whole path again (a walk of
// full paths spent most of its time there); ioprio for the throttle.
#include "HavlornCore/disk/DiskWalker.h"

#include "HavlornLogic/foundation/UniqueFd.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace havlorn::DiskWalker {
namespace {

// The kernel's ABI values. <linux/ioprio.h> is not included: newer kernel
// headers define an inline function with a parameter named `class`, which a
// C++ compiler rejects.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassShift = 13;

constexpr int ioprioValue(int ioClass, int level) { return (ioClass << kIoprioClassShift) | level; }

// Folders nearer the walk's start keep their descriptor while the walk is
// below them; deeper ones are opened again from the deepest kept one when
// the walk comes back, so a walk holds at most this many open.
constexpr std::size_t kKeptFolders = 24;

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return path;
    return path.substr(slash + 1);
}

bool isDenied(int error) { return error == EACCES || error == EPERM || error == ENAMETOOLONG; }

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// One folder being walked: its listing, where the walk is in it, and its
// place in the path.
struct Level {
    UniqueFd fd;
    std::string names; // NUL-terminated, one after another
    std::vector<std::uint32_t> offsets;
    std::size_t next = 0;
    std::size_t pathLength = 0; // of the folder's own path
    dev_t device = 0;
    ino_t inode = 0;
};

class FolderWalk {
  public:
    FolderWalk(const detail::Folder& start, const Body& body, const detail::HandOver& handOver)
        : start_(start), body_(body), handOver_(handOver) {
        path_.reserve(PATH_MAX + 256);
        path_ = start.path;
    }

    // Lists `start` (already delivered) and walks below it.
    void run(int startFd, dev_t device, ino_t inode) {
        if (!enter(startFd, device, inode)) return;
        while (!levels_.empty() && !stopped_) {
            Level& level = levels_.back();
            if (level.next == level.offsets.size()) {
                leave();
                continue;
            }
            step(levels_.size() - 1);
        }
    }

  private:
    int depthOf(std::size_t level) const { return start_.depth + static_cast<int>(level) + 1; }

    // The folder's descriptor, opened again from the deepest kept one when
    // the walk let it go.
    int descriptor(std::size_t index) {
        Level& level = levels_[index];
        if (level.fd) return level.fd.get();
        std::size_t kept = index;
        while (kept > 0 && !levels_[kept - 1].fd)
            --kept;
        std::string relative = path_.substr(0, level.pathLength);
        int base = AT_FDCWD;
        if (kept > 0) {
            const std::size_t from = levels_[kept - 1].pathLength;
            const std::size_t separator = path_[from - 1] == '/' ? 0 : 1;
            relative = path_.substr(from + separator, level.pathLength - from - separator);
            base = levels_[kept - 1].fd.get();
        }
        level.fd.reset(::openat(base, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return level.fd.get();
    }

    void step(std::size_t index) {
        Level& level = levels_[index];
        const char* name = level.names.data() + level.offsets[level.next++];
        const std::size_t nameLength = std::strlen(name);
        path_.resize(level.pathLength);
        if (path_.empty() || path_.back() != '/') path_.push_back('/');
        path_.append(name, nameLength);

        Entry entry;
        entry.path = path_;
        entry.name = std::string_view(path_).substr(path_.size() - nameLength);
        const std::string_view below = std::string_view(path_).substr(std::min(start_.cut, path_.size()));
        entry.firstComponent = below.substr(0, below.find('/'));
        const int depth = depthOf(index);

        // Past the longest path nothing could reach it by name: cut there,
        // as unreadable, so the size above is a lower bound.
        if (path_.size() >= PATH_MAX) {
            deliver(entry, nullptr, depth, EntryKind::noAccess);
            return;
        }
        const int fd = descriptor(index);
        struct stat st {};
        if (fd < 0 || ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = fd < 0 ? EACCES : errno;
            if (isDenied(error)) deliver(entry, nullptr, depth, EntryKind::noAccess);
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            deliver(entry, &st, depth, EntryKind::file);
            return;
        }
        for (const auto& above : levels_)
            if (above.device == st.st_dev && above.inode == st.st_ino) return; // a cycle: passed over
        const Decision decision = body_(entry, &st, depth, EntryKind::directory);
        if (decision == Decision::stop) {
            stopped_ = true;
            return;
        }
        // Folders of another file system are delivered, never entered.
        if (decision == Decision::skip || st.st_dev != start_.device) return;
        if (handOver_ && handOver_(detail::Folder{path_, start_.cut, depth, start_.device})) return;

        const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Deep folders let their descriptor go while the walk is below them.
        if (index >= kKeptFolders) levels_[index].fd.reset();
        enter(child, st.st_dev, st.st_ino);
    }

    // Lists the folder at the end of path_ into a new level; a folder that
    // cannot be listed comes once more, as noAccess.
    bool enter(int fd, dev_t device, ino_t inode) {
        UniqueFd owned(fd);
        const std::size_t pathLength = path_.size();
        if (owned && list(owned.get())) {
            levels_.back().fd = std::move(owned);
            levels_.back().pathLength = pathLength;
            levels_.back().device = device;
            levels_.back().inode = inode;
            return true;
        }
        Entry entry;
        entry.path = path_;
        entry.name = lastComponent(path_);
        if (start_.depth + static_cast<int>(levels_.size()) > 0) {
            const std::string_view below = std::string_view(path_).substr(std::min(start_.cut, path_.size()));
            entry.firstComponent = below.substr(0, below.find('/'));
        }
        deliver(entry, nullptr, start_.depth + static_cast<int>(levels_.size()), EntryKind::noAccess);
        return false;
    }

    // Reads every name of the folder into a new level.
    bool list(int fd) {
        levels_.emplace_back();
        Level& level = levels_.back();
        if (buffer_.empty()) buffer_.resize(32 * 1024);
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buffer_.data(), buffer_.size());
            if (n == 0) return true;
            if (n < 0) {
                if (errno == EINTR) continue;
                levels_.pop_back();
                return false;
            }
            for (long at = 0; at < n;) {
                const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer_.data() + at);
                at += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                level.offsets.push_back(static_cast<std::uint32_t>(level.names.size()));
                level.names.append(name, std::strlen(name) + 1);
            }
        }
    }

    void leave() {
        levels_.pop_back();
        if (!levels_.empty()) path_.resize(levels_.back().pathLength);
    }

    void deliver(const Entry& entry, const struct stat* st, int depth, EntryKind kind) {
        if (body_(entry, st, depth, kind) == Decision::stop) stopped_ = true;
    }

    const detail::Folder& start_;
    const Body& body_;
    const detail::HandOver& handOver_;
    std::string path_;
    std::vector<Level> levels_;
    std::vector<char> buffer_;
    bool stopped_ = false;
};

} // namespace

namespace detail {

void walkFolder(const Folder& folder, const Body& body, const HandOver& handOver) {
    struct stat st {};
    const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &st) != 0) st = {};
    FolderWalk(folder, body, handOver).run(fd, st.st_dev, st.st_ino);
}

void walkTree(const std::string& root, const Body& body, const HandOver& handOver) {
    struct stat st {};
    Entry entry;
    entry.path = root;
    entry.name = lastComponent(root);
    if (::lstat(root.c_str(), &st) != 0) {
        if (isDenied(errno)) body(entry, nullptr, 0, EntryKind::noAccess);
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        body(entry, &st, 0, EntryKind::file);
        return;
    }
    if (body(entry, &st, 0, EntryKind::directory) != Decision::descend) return;
    // Paths below the root begin after it and one "/", not doubled.
    const Folder folder{root, root.size() + (!root.empty() && root.back() == '/' ? 0 : 1), 0, st.st_dev};
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    FolderWalk(folder, body, handOver).run(fd, st.st_dev, st.st_ino);
}

} // namespace detail

void walk(const std::string& root, const Body& body) { detail::walkTree(root, body, {}); }

IoThrottle::IoThrottle() noexcept {
    const pid_t tid = ::gettid();
    const long current = ::syscall(SYS_ioprio_get, kIoprioWhoProcess, tid);
    // Without the current value it could not be put back: leave it alone.
    if (current < 0) return;
    const int lowered = ioprioValue(kIoprioClassBestEffort, 7);
    if (current == lowered) return;
    if (::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, lowered) == 0)
        previous_ = static_cast<int>(current);
}

IoThrottle::~IoThrottle() {
    if (previous_ >= 0) ::syscall(SYS_ioprio_set, kIoprioWhoProcess, ::gettid(), previous_);
}

} // namespace havlorn::DiskWalker
