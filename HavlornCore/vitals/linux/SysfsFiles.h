// Small reads of /proc and /sys attribute files shared by the vitals readers:
// one trimmed value, a number, and folder entries in natural order (hwmon2
// before hwmon10). Missing or unreadable files are absent, never errors.
// Thread-safe: pure functions over the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::sysfs {

// The file's text without trailing white space and NULs (device-tree strings
// end in one); nullopt when it cannot be read.
std::optional<std::string> value(const std::filesystem::path& file);
// The whole value as a decimal integer; nullopt when absent or malformed.
std::optional<std::int64_t> integer(const std::filesystem::path& file);
std::optional<std::uint64_t> unsignedInteger(const std::filesystem::path& file);
// Entries of `folder` whose names begin with `prefix`, digit runs compared
// as numbers; empty when the folder cannot be read.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder, std::string_view prefix);
// Natural order of two names.
bool naturalLess(std::string_view a, std::string_view b);

} // namespace havlorn::sysfs
