// The boot time (btime) that process start times are counted from, pinned per
// boot: btime in /proc/stat moves when the clock is stepped, which would give
// every process a new identity. The first Havlorn program of a boot writes
// {bootID, btime} (0600, atomically) and every later one uses the pinned value
// while the kernel's boot id still matches. Called once by each reader.
// Thread-safe: no shared state; concurrent pinners write equal documents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace havlorn::procfs {

// The live btime of <procRoot>/stat, or nullopt.
std::optional<std::uint64_t> liveBootTime(const std::filesystem::path& procRoot);

// The pinned btime for this boot: the pin file's when its bootID equals
// <procRoot>/sys/kernel/random/boot_id, else the live one, written to the pin
// file (its folder created private). Without a pin file, or when the boot id
// is unreadable, the live value. 0 when nothing is readable. Never throws.
std::uint64_t pinnedBootTime(const std::filesystem::path& procRoot,
                             const std::optional<std::filesystem::path>& pinFile);

} // namespace havlorn::procfs
