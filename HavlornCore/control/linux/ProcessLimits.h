// The kernel's process-table limits for the storm watchdog's table fill, and
// the counts that go with them. Every one of these limits counts tasks
// (threads), not processes: pid_max and threads-max bound the whole system,
// a pids cgroup's pids.max bounds the tasks inside that cgroup, and
// RLIMIT_NPROC bounds the tasks of one real user. So the counts are threads
// too, each against the limit that bounds it.
// Thread-safe: reads files only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace havlorn::ProcessLimits {

// Tasks in use against the limit that bounds them; limit 0 when none could
// be read.
struct Fill {
    std::int64_t used = 0;
    std::int64_t limit = 0;
    bool operator==(const Fill&) const = default;
};

// The fuller of: every task of the system (/proc/loadavg) against the least
// of pid_max and threads-max; and each pids cgroup on the way from this
// program's cgroup to the root (v2, or v1's pids hierarchy) that sets a
// limit, its pids.current against its pids.max. used is 0 when the system's
// count cannot be read (the caller counts the snapshot's threads then) and no
// cgroup limit applies.
Fill systemFill(const std::filesystem::path& procRoot = "/proc",
                const std::filesystem::path& cgroupRoot = "/sys/fs/cgroup");

// The threads of these processes (num_threads of their stat); one for a
// process whose stat cannot be read, none for one that has gone.
std::int64_t threadsOf(const std::vector<std::int32_t>& pids,
                       const std::filesystem::path& procRoot = "/proc");

// RLIMIT_NPROC; 0 when unlimited, unreadable, or not enforced (root).
std::int64_t perUserLimit();

// pid_max: every pid of the system is below it; nullopt when unreadable.
std::optional<std::int64_t> pidMax(const std::filesystem::path& procRoot = "/proc");

} // namespace havlorn::ProcessLimits
