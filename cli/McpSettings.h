// The MCP switch, "mcp" -> "enabled" in settings.json of the
// application-support folder, read by the `mcp` command before every message
// (an `mcp` process lives as long as the agent session, while the user may
// switch MCP on or off meanwhile). Off by default: a missing file or key
// reads as off. A file that is there but cannot be read also keeps MCP off,
// but the answer then says so instead of claiming the user switched it off.
// Thread-safe: reads the file on each call.
#pragma once

#include <filesystem>
#include <string>

namespace havlorn::cli {

struct McpSwitch {
    bool enabled = false;
    // "settings.json cannot be read (…)" while it cannot; empty otherwise.
    std::string settingsNotice;

    // What every tool call is answered while MCP is off this way.
    std::string offMessage() const;
};

McpSwitch readMcpSwitch(const std::filesystem::path& appSupport) noexcept;

} // namespace havlorn::cli
