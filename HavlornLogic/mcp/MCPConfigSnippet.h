// The set-up texts that register the MCP server with an agent client
// (Claude Code, Cursor, Codex), which the settings copy to the pasteboard
// and docs/mcp.md repeats. The server always runs as the command plus "mcp".
// Thread-safe: pure values and functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

enum class MCPClient { claudeCode, cursor, codex };

inline constexpr std::array<MCPClient, 3> allMCPClients = {MCPClient::claudeCode, MCPClient::cursor,
                                                           MCPClient::codex};

// "claudeCode", "cursor", "codex": the text value and id.
std::string_view toString(MCPClient client);
// Exactly the three text values, case-sensitive.
std::optional<MCPClient> mcpClientFromString(std::string_view text);
// "Claude Code", "Cursor", "Codex".
std::string_view label(MCPClient client);
// "Run in a terminal", "Add to ~/.cursor/mcp.json", "Add to ~/.codex/config.toml".
std::string_view destination(MCPClient client);

namespace MCPConfigSnippet {

inline constexpr std::string_view serverName = "havlorn";

// claudeCode: a shell line, the command single-quoted unless it is made only
// of letters, marks, numbers and "/._-+:@%"; cursor: pretty JSON with keys
// ascending and plain slashes; codex: three TOML lines, the command a basic
// string.
std::string snippet(MCPClient client, std::string_view command);

} // namespace MCPConfigSnippet
} // namespace havlorn
