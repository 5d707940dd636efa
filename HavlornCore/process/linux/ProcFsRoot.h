// Whether an open folder is a real procfs (not a fixture tree on another file
// system): only the kernel's /proc keeps the promises its readers rely on.
// And a process's CPU clock, which tells its readers whether it has run.
#pragma once

#include <cstdint>
#include <ctime>
#include <linux/magic.h>
#include <optional>
#include <sys/vfs.h>

namespace havlorn::procfs {

inline bool isProcfs(int folderFd) {
    struct statfs fs {};
    return folderFd >= 0 && ::fstatfs(folderFd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The CPU time all of pid's threads, living and ended, have used, in
// nanoseconds (exact, where stat counts whole clock ticks); nullopt once it
// has gone. A process whose clock stands still has made no call since.
inline std::optional<std::uint64_t> cpuNanoseconds(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    // The kernel's id for another process's CPU clock (its scheduler time),
    // as clock_getcpuclockid makes it, without the call that checks the pid.
    constexpr std::uint32_t kSchedulerClock = 2;
    const auto clock = static_cast<clockid_t>((~static_cast<std::uint32_t>(pid) << 3) | kSchedulerClock);
    timespec used{};
    if (::clock_gettime(clock, &used) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(used.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(used.tv_nsec);
}

} // namespace havlorn::procfs
