// Byte counts in memory style (units of 1,024) and file style (units of
// 1,000): "KB", "MB", "GB", "TB", "PB", "EB" with whole KB, one decimal for MB
// and two for GB and above, trailing zeros dropped ("512 bytes", "1 KB",
// "1.5 MB", "1.12 GB", "0 KB" for 0: the one spelling of nothing, as the
// storage texts have it). The application writes process memory in the
// memory style (rows, buttons, sheets, toasts, notifications), disk sizes in
// the file style; the decimal ByteText of the reports and the command-line
// tool is a different formatter. Numbers are locale-independent.
// Thread-safe: pure function.
#pragma once

#include <cstdint>
#include <string>

namespace havlorn::ByteCountFormatter {

// Counts above the largest signed 64-bit number are formatted as that number.
std::string memoryString(std::uint64_t bytes);
std::string fileString(std::uint64_t bytes);

} // namespace havlorn::ByteCountFormatter
