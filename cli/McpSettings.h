// The MCP switch, "mcp" -> "enabled" in settings.json of the
// application-support folder, read by the `mcp` command before every message
// (an `mcp` process lives as long as the agent session, while the user may
// switch MCP on or off meanwhile). Off by default: a missing or unreadable
// file, a missing key, or a file that does not decode as the settings value
// all read as off.
// Thread-safe: reads the file on each call.
#pragma once

#include <filesystem>

namespace havlorn::cli {

bool mcpEnabled(const std::filesystem::path& appSupport) noexcept;

} // namespace havlorn::cli
