// The one way a list of words becomes a POSIX shell line that a shell (sh,
// bash, zsh) reads back as exactly those words. Used wherever Havlorn shows,
// writes or installs a command: the cleanup engine's lines and scripts, and
// the agent hooks and wrapper snippets that call the command-line tool.
// A word made only of safe characters is written bare; any other word is put
// between single quotes, an inner single quote written as '\''.
// Thread-safe: pure functions over a constant table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace havlorn::ShellQuote {

// The characters that no shell treats specially. All ASCII, so a byte test
// is a scalar test: every byte of a non-ASCII scalar is unsafe.
inline constexpr std::string_view safeCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,.-";

// The word unchanged when it is not empty, wholly safe and does not start
// with "=" (zsh expands "=cmd" to a path), else single-quoted.
std::string word(std::string_view w);

// The word between single quotes whatever it holds ('\'' for an inner quote).
std::string singleQuoted(std::string_view w);

// The words joined by single spaces; the first word (the program) may also
// hold "/" bare, so an absolute path of safe characters stays unquoted.
std::string line(const std::vector<std::string>& words);

} // namespace havlorn::ShellQuote
