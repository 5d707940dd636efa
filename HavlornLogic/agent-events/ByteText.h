// A byte count as a short text in decimal units ("1.23 GB", "12 MB", "1 KB",
// "999 B"): the byte text of the reports and the command-line tool. The
// application writes process memory in ByteCountFormatter's memory style.
// Thread-safe: pure function.
#pragma once

#include <cstdint>
#include <string>

namespace havlorn::ByteText {

// 1 KB = 1,000 bytes; no unit above GB. GB: "%.1f" from 10 up, else "%.2f";
// MB: "%.0f" from 10 up, else "%.1f"; KB: "%.0f"; below 1,000: the count and
// " B". The unit is chosen on the exact quotient, so 999,999 gives "1000 KB".
// Formatted as printf would in the C locale, whatever the process locale.
std::string string(std::uint64_t bytes);

} // namespace havlorn::ByteText
