// Bytes a process has caused to be written to storage: write_bytes of
// /proc/<pid>/io (readable for the user's own processes).
// Thread-safe: reads one file per call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace havlorn::ProcIoWrites {

std::optional<std::uint64_t> writeBytes(std::int32_t pid, const std::filesystem::path& procRoot = "/proc");

} // namespace havlorn::ProcIoWrites
