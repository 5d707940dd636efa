// The kernel's process-table limits for the storm watchdog's table fill:
// the system-wide limit is the least of /proc/sys/kernel/pid_max,
// /proc/sys/kernel/threads-max and this program's pids cgroup limit (v2
// pids.max up the hierarchy, or v1) where one is set; the per-user limit is
// RLIMIT_NPROC, 0 when unlimited. Unreadable values count as 0 (no limit).
// Thread-safe: reads files only.
#pragma once

#include <cstdint>
#include <filesystem>

namespace havlorn::ProcessLimits {

std::int64_t systemLimit(const std::filesystem::path& procRoot = "/proc",
                         const std::filesystem::path& cgroupRoot = "/sys/fs/cgroup");
std::int64_t perUserLimit();

} // namespace havlorn::ProcessLimits
