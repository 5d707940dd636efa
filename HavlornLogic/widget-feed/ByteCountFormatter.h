// Byte counts in memory style (units of 1,024) and file style (units of
// 1,000): "KB", "MB", "GB", "TB", "PB", "EB" with whole KB, one decimal for MB
// and two for GB and above, trailing zeros dropped ("512 bytes", "1 KB",
// "1.5 MB", "1.12 GB", "0 KB" for 0: the one spelling of nothing, as the
// storage texts have it). Every memory figure is written in the memory
// style, wherever it shows (the application's rows, buttons, sheets, toasts
// and notifications, the command-line tool's text and reports, the kill
// log's texts), so one figure reads the same on every surface; disk sizes in
// the file style. Numbers are locale-independent.
// Thread-safe: pure function.
#pragma once

#include <cstdint>
#include <string>

namespace havlorn::ByteCountFormatter {

// Counts above the largest signed 64-bit number are formatted as that number.
std::string memoryString(std::uint64_t bytes);
std::string fileString(std::uint64_t bytes);

} // namespace havlorn::ByteCountFormatter
