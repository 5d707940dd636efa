// The text a signature pattern cannot match without: the longest run of
// literal characters that every match holds, so a command line that lacks it
// need not go to the regex engine. Patterns are matched case-insensitively,
// so the run is lowercased ASCII and is compared with an ASCII-only text,
// lowercased; a text with other characters goes to the regex engine (Unicode
// folding maps a few of them onto ASCII letters).
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace havlorn::RequiredText {

// Empty when no run can be told safely (alternation at the top, inline flags,
// quoting, escapes with arguments, non-ASCII literals) or the pattern has none.
std::string of(std::string_view pattern);

// The text lowercased, or nullopt when it holds a byte outside ASCII.
std::optional<std::string> asciiLowered(std::string_view text);

} // namespace havlorn::RequiredText
