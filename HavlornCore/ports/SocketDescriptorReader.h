// Reads which socket inodes a process holds: the links of /proc/<pid>/fd that
// read "socket:[<inode>]". The socket scanner joins them to the kernel's
// socket dump to find the owners of listening and connected sockets. Keeps
// one open descriptor on the /proc root and resolves everything relative to
// it (openat / readlinkat). A process that has gone or whose descriptors may
// not be read gives nothing. Thread-safe: const methods only; the one thing
// it learns of the kernel is an atomic flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace havlorn {

struct SocketDescriptor {
    int fd = -1;
    std::uint64_t inode = 0;
    bool operator==(const SocketDescriptor&) const = default;
};

class SocketDescriptorReader {
  public:
    explicit SocketDescriptorReader(const std::filesystem::path& procRoot = "/proc");
    ~SocketDescriptorReader();
    SocketDescriptorReader(const SocketDescriptorReader&) = delete;
    SocketDescriptorReader& operator=(const SocketDescriptorReader&) = delete;

    // Every socket descriptor of pid, in directory order; empty when the
    // descriptor folder cannot be read. whole, when given, says false when a
    // read failed for another cause than the process having gone or its
    // descriptors being refused (no descriptor left here, no memory): the
    // list may miss some.
    std::vector<SocketDescriptor> socketDescriptors(std::int32_t pid, bool* whole = nullptr) const;
    // Whether descriptor fd of pid still refers to the socket inode.
    bool holds(std::int32_t pid, int fd, std::uint64_t inode) const;
    // pid's CPU clock: one that stands where it stood before a walk has taken
    // no descriptor since. nullopt when gone or the root is no real /proc.
    std::optional<std::uint64_t> runClock(std::int32_t pid) const;
    // Whether two processes may share one descriptor table (a clone with
    // CLONE_FILES, not a thread): true unless the kernel says they do not.
    bool mayShareDescriptors(std::int32_t pid, std::int32_t other) const;

  private:
    int procFd_ = -1;
    // The root is a real procfs, whose listings fill each buffer they can.
    bool procfs_ = false;
    // Some fd folder has shown a size, so this kernel gives them.
    mutable std::atomic<bool> sizesShown_{false};
};

} // namespace havlorn
