// TOML basic-string escaping, the one rule for every TOML line Havlorn writes
// (the Codex notify line, the MCP client snippet for Codex). Codex runs the
// notify array without a shell, so this is the only quoting a path gets.
// Thread-safe: pure function.
#pragma once

#include <string>
#include <string_view>

namespace havlorn::toml {

// The inside of a "..." basic string: \\ and \" escaped, control characters
// as \b \t \n \f \r or \u00XX (DEL too); everything else kept as UTF-8.
std::string basicEscaped(std::string_view text);

} // namespace havlorn::toml
