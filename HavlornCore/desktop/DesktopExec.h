// The Exec= (and TryExec=) word splitter of desktop entries: double quotes
// group a word, and inside them \" \` \$ \\ stand for the character; outside
// quotes a backslash keeps the next character. Field codes (%f, %U, %i …)
// outside quotes are dropped, "%%" is a literal '%'. The value given is the
// one the key-file unescaping (\s \n \t \r \\) already went through, as
// DesktopEntry hands it out. Used by the launch-agent scanner, the app
// inventory (which program an entry runs) and the entry reader.
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::desktopexec {

// The words; nullopt when a double quote is left open (the desktop ignores
// such an entry). Blank gives no words.
std::optional<std::vector<std::string>> split(std::string_view value);

// The first word, or nullopt when there is none or the quoting is broken.
std::optional<std::string> program(std::string_view value);

} // namespace havlorn::desktopexec
