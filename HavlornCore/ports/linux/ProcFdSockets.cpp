#include "HavlornCore/ports/SocketDescriptorReader.h"
#include "HavlornCore/process/linux/ProcFsRoot.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace havlorn {

namespace {

// From this many open descriptors a folder is opened to ask its links.
constexpr std::int64_t kOpenFolderFrom = 8;

// "socket:[12345]" → 12345.
std::optional<std::uint64_t> socketInode(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']')) return std::nullopt;
    std::string_view digits = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    std::uint64_t inode = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return inode;
}

// "<pid>/fd" into buf.
std::string_view fdDirName(std::int32_t pid, char (&buf)[32]) {
    auto r = std::to_chars(buf, buf + 20, pid);
    std::memcpy(r.ptr, "/fd", 3);
    r.ptr[3] = '\0';
    return std::string_view(buf, static_cast<std::size_t>(r.ptr + 3 - buf));
}

// "<pid>/fd/<fd>" into buf, dir being "<pid>/fd": a link asked by path.
const char* fdLinkName(std::string_view dir, int fd, char (&buf)[48]) {
    std::memcpy(buf, dir.data(), dir.size());
    buf[dir.size()] = '/';
    *std::to_chars(buf + dir.size() + 1, buf + sizeof buf - 1, fd).ptr = '\0';
    return buf;
}

} // namespace

SocketDescriptorReader::SocketDescriptorReader(const std::filesystem::path& procRoot)
    : procFd_(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      procfs_(procfs::isProcfs(procFd_)) {}

SocketDescriptorReader::~SocketDescriptorReader() {
    if (procFd_ >= 0) ::close(procFd_);
}

std::vector<SocketDescriptor> SocketDescriptorReader::socketDescriptors(std::int32_t pid, bool* whole) const {
    std::vector<SocketDescriptor> out;
    bool unused = true;
    bool& complete = whole ? *whole : unused;
    complete = true;
    if (procFd_ < 0 || pid <= 0) return out;
    // A process that has gone, or whose descriptors are refused, is answered
    // in full; any other failure leaves the list short.
    const auto failed = [&] {
        if (errno != ENOENT && errno != ESRCH && errno != EACCES && errno != EPERM) complete = false;
    };
    char dirBuf[32];
    const std::string_view dir = fdDirName(pid, dirBuf);
    char path[48];
    char link[64];
    bool denied = false;
    // Whether descriptor fd is open, asked relative to at; a socket goes to out.
    const auto read = [&](int at, const char* name, int fd) {
        const ssize_t n = ::readlinkat(at, name, link, sizeof(link));
        if (n < 0) {
            // The kernel checks access per process, not per descriptor: a
            // folder that lists but refuses one link refuses them all.
            if (errno == EACCES || errno == EPERM) denied = true;
            failed();
            return false;
        }
        if (n == 0 || n >= static_cast<ssize_t>(sizeof(link))) return true;
        if (const auto inode = socketInode(std::string_view(link, static_cast<std::size_t>(n))))
            out.push_back({fd, *inode});
        return true;
    };

    // procfs gives the folder the number of open descriptors as its size
    // (Linux 6.2 on). Most processes hold 0 to n-1 without a gap: those are
    // read without listing the folder, which costs the kernel more than the
    // size does; the listing takes over at the first gap. A few are asked by
    // path from the root; past that the folder is opened and each asked
    // relative to it, which spares the kernel two lookups a descriptor. A
    // size of 0 is no descriptor only once some folder has shown a size: an
    // older kernel gives 0 for all.
    int probed = 0;
    int dirFd = -1;
    if (procfs_) {
        struct stat st {};
        if (::fstatat(procFd_, dirBuf, &st, 0) != 0) {
            failed();
            return out;
        }
        const std::int64_t open = st.st_size;
        if (open > 0)
            sizesShown_.store(true, std::memory_order_relaxed);
        else if (sizesShown_.load(std::memory_order_relaxed))
            return out;
        if (open >= kOpenFolderFrom) {
            dirFd = ::openat(procFd_, dirBuf, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dirFd < 0) {
                failed();
                return out;
            }
            // Past a gap too, while gaps stay few: a long-lived program's
            // descriptors have some, and asking for one that is not there
            // costs less than listing the folder.
            char name[16];
            std::int64_t found = 0;
            std::int64_t gaps = 0;
            while (found < open && !denied && gaps <= open / 4 + 8) {
                *std::to_chars(name, name + sizeof name - 1, probed).ptr = '\0';
                if (read(dirFd, name, probed))
                    ++found;
                else
                    ++gaps;
                ++probed;
            }
            if (denied || found == open) {
                ::close(dirFd);
                return out;
            }
        } else {
            while (probed < open && !denied) {
                if (!read(procFd_, fdLinkName(dir, probed, path), probed)) break;
                ++probed;
            }
        }
        if (dirFd < 0) {
            if (denied || (probed > 0 && probed == open)) return out;
            if (probed < open) ++probed; // the gap itself was asked
        }
    }

    if (dirFd < 0) dirFd = ::openat(procFd_, dirBuf, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        failed();
        return out;
    }
    // The entries straight from the kernel: a directory stream costs three
    // more calls per folder (fstat and two fcntl), on every process.
    alignas(dirent64) char entries[8192];
    while (!denied) {
        const ssize_t got = ::getdents64(dirFd, entries, sizeof entries);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed();
        if (got <= 0) break;
        for (ssize_t at = 0; at < got && !denied;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            int fd = -1;
            const std::string_view fdName(entry->d_name);
            std::from_chars(fdName.data(), fdName.data() + fdName.size(), fd);
            if (fd < probed) continue;
            read(dirFd, entry->d_name, fd);
        }
        // procfs fills the buffer until the entries end or the next one does
        // not fit: room left for the longest entry means there is no more,
        // and a call that would only say so is saved on every process.
        if (procfs_ && sizeof entries - static_cast<std::size_t>(got) >= sizeof(dirent64)) break;
    }
    ::close(dirFd);
    return out;
}

bool SocketDescriptorReader::holds(std::int32_t pid, int fd, std::uint64_t inode) const {
    if (procFd_ < 0 || pid <= 0 || fd < 0) return false;
    char dirBuf[32];
    char path[48];
    char link[64];
    const ssize_t n = ::readlinkat(procFd_, fdLinkName(fdDirName(pid, dirBuf), fd, path), link, sizeof(link));
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof(link))) return false;
    auto found = socketInode(std::string_view(link, static_cast<std::size_t>(n)));
    return found && *found == inode;
}

std::optional<std::uint64_t> SocketDescriptorReader::runClock(std::int32_t pid) const {
    if (!procfs_) return std::nullopt;
    return procfs::cpuNanoseconds(pid);
}

bool SocketDescriptorReader::mayShareDescriptors(std::int32_t pid, std::int32_t other) const {
    // 0 is the same table; 1 to 3 are told apart; -1 cannot say (no kcmp in
    // this kernel, no right to look, gone).
    return ::syscall(SYS_kcmp, pid, other, KCMP_FILES, 0, 0) <= 0;
}

} // namespace havlorn
