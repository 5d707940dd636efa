// Claude Code's own chat retention: reads "cleanupPeriodDays" from its
// settings.json (never written here) and makes the line the user pastes.
// The file is read without following a link or waiting, a regular file of at
// most maxBytes. The storage window's detail pane calls it.
// Thread-safe: pure functions over one file read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace havlorn::ClaudeSettings {

inline constexpr std::int64_t maxBytes = 65536;
inline constexpr std::int64_t defaultDays = 30;

// None when the file is missing, a link, not a regular file, too big, not a
// JSON object, or the key is not a number (true reads as 1). Fractions are
// cut toward zero; values past the 64-bit range are clamped.
std::optional<std::int64_t> cleanupPeriodDays(const std::string& configDir);

// "\"cleanupPeriodDays\": 30"
std::string snippet(std::int64_t days);

} // namespace havlorn::ClaudeSettings
