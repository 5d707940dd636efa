// Masks secrets in the free-text note an agent attaches to a quit request,
// before the note is queued or logged: the value after a secret flag
// (--token x, --api-key=x) and long token-like words become "•••".
// Split at single spaces only, so the note's spacing survives.
// Thread-safe: pure functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn::MCPText {

inline constexpr std::string_view mask = "\u2022\u2022\u2022";

inline constexpr std::array<std::string_view, 9> sensitiveFlagNames = {
    "token", "key", "password", "passwd", "secret", "api-key", "apikey", "auth", "access-token"};

std::string redact(std::string_view text);

// The lower-cased name of a flag word ("--Token=x" -> "token"); absent for a
// word that is no flag or whose name is empty.
std::optional<std::string> flagName(std::string_view piece);

} // namespace havlorn::MCPText
