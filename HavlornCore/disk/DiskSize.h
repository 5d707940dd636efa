// Byte counts as the storage views write them: short text in the file style
// (units of 1,000) and the same text spelled out for screen readers.
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace havlorn::DiskSize {

// The file style of the byte formatter, "0 KB" for 0.
std::string text(std::uint64_t bytes);
// The file style with its units written out: "1.5 megabytes".
std::string spoken(std::uint64_t bytes);

} // namespace havlorn::DiskSize
