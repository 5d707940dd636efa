#include "HavlornCore/ports/SocketDescriptorReader.h"
#include "HavlornCore/process/linux/ProcFsRoot.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace havlorn {

namespace {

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

} // namespace

SocketDescriptorReader::SocketDescriptorReader(const std::filesystem::path& procRoot)
    : procFd_(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      procfs_(procfs::isProcfs(procFd_)) {}

SocketDescriptorReader::~SocketDescriptorReader() {
    if (procFd_ >= 0) ::close(procFd_);
}

std::vector<SocketDescriptor> SocketDescriptorReader::socketDescriptors(std::int32_t pid) const {
    std::vector<SocketDescriptor> out;
    if (procFd_ < 0 || pid <= 0) return out;
    char name[32];
    fdDirName(pid, name);
    const int dirFd = ::openat(procFd_, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return out;
    char link[64];
    bool denied = false;
    // Whether descriptor fd, named fdName, is open; a socket goes to out.
    const auto read = [&](int fd, const char* fdName) {
        const ssize_t n = ::readlinkat(dirFd, fdName, link, sizeof(link));
        if (n < 0) {
            // The kernel checks access per process, not per descriptor: a
            // folder that lists but refuses one link refuses them all.
            if (errno == EACCES || errno == EPERM) denied = true;
            return false;
        }
        if (n == 0 || n >= static_cast<ssize_t>(sizeof(link))) return true;
        if (const auto inode = socketInode(std::string_view(link, static_cast<std::size_t>(n))))
            out.push_back({fd, *inode});
        return true;
    };

    // procfs gives the folder the number of open descriptors as its size
    // (Linux 6.2 on). Most processes hold 0 to n-1 without a gap, and those
    // are read without listing the folder, which costs the kernel more than
    // the size does; the listing takes over at the first gap.
    int probed = 0;
    if (procfs_) {
        struct stat st {};
        const std::int64_t open = ::fstat(dirFd, &st) == 0 ? st.st_size : 0;
        while (probed < open && !denied) {
            char fdName[16];
            *std::to_chars(fdName, fdName + sizeof fdName - 1, probed).ptr = '\0';
            if (!read(probed, fdName)) break;
            ++probed;
        }
        if (probed > 0 && probed == open) {
            ::close(dirFd);
            return out;
        }
        if (probed < open && !denied) ++probed; // the gap itself was asked
    }

    // The entries straight from the kernel: a directory stream costs three
    // more calls per folder (fstat and two fcntl), on every process.
    alignas(dirent64) char entries[8192];
    while (!denied) {
        const ssize_t got = ::getdents64(dirFd, entries, sizeof entries);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got && !denied;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            int fd = -1;
            const std::string_view fdName(entry->d_name);
            std::from_chars(fdName.data(), fdName.data() + fdName.size(), fd);
            if (fd < probed) continue;
            read(fd, entry->d_name);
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
    char path[48];
    char dirBuf[32];
    std::string_view dir = fdDirName(pid, dirBuf);
    std::memcpy(path, dir.data(), dir.size());
    path[dir.size()] = '/';
    auto r = std::to_chars(path + dir.size() + 1, path + sizeof(path) - 1, fd);
    *r.ptr = '\0';
    char link[64];
    ssize_t n = ::readlinkat(procFd_, path, link, sizeof(link));
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof(link))) return false;
    auto found = socketInode(std::string_view(link, static_cast<std::size_t>(n)));
    return found && *found == inode;
}

} // namespace havlorn
