// The text a signature pattern cannot match without: the longest run of
// literal characters that every match holds (or one of a few alternatives), so a command line that lacks it
// need not go to the regex engine. Patterns are matched case-insensitively,
// so the run is lowercased ASCII and is compared with an ASCII-only text,
// lowercased; a text with other characters goes to the regex engine (Unicode
// folding maps a few of them onto ASCII letters).
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::RequiredText {

// Empty when no run can be told safely (alternation at the top, inline flags,
// quoting, escapes with arguments, non-ASCII literals) or the pattern has none.
std::string of(std::string_view pattern);

// Texts one of which every match holds: the longest run, or a group of
// alternatives each with texts of its own ("(chromedriver|geckodriver)"),
// whichever has the longest shortest text. A group that may be absent
// (?, *, {) or looks around does not count. Empty when nothing can be told
// (as `of`, alternation at the top being a group too).
std::vector<std::string> anyOf(std::string_view pattern);

// Everything `anyOf` can tell at once: every match holds one text of each
// set (each run of the top level, each required group's alternatives), the
// rarest set first. A line that fails one set need not go to the regex
// engine. Empty when nothing can be told; alternation at the top gives the
// one set of `anyOf`.
std::vector<std::vector<std::string>> allOf(std::string_view pattern);

// The text lowercased, or nullopt when it holds a byte outside ASCII.
std::optional<std::string> asciiLowered(std::string_view text);

} // namespace havlorn::RequiredText
