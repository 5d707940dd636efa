/*
 * Maps each client to its fixed texts and builds the set-up text that registers the server with
 * it. The command passes through the escaping of the format that will hold it: shell quoting, the
 * JSON writer or TOML escaping. Parsing a client name runs toString over the client list, so the
 * two directions cannot drift apart.
 */
#include "HavlornLogic/mcp/MCPConfigSnippet.h"

#include "HavlornLogic/foundation/TomlString.h"

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>

namespace havlorn {

std::string_view toString(MCPClient client) {
    switch (client) {
    case MCPClient::claudeCode:
        return "claudeCode";
    case MCPClient::cursor:
        return "cursor";
    case MCPClient::codex:
        return "codex";
    }
    return "claudeCode";
}

std::optional<MCPClient> mcpClientFromString(std::string_view text) {
    for (const auto c : allMCPClients)
        if (toString(c) == text) return c;
    return std::nullopt;
}

std::string_view label(MCPClient client) {
    switch (client) {
    case MCPClient::claudeCode:
        return "Claude Code";
    case MCPClient::cursor:
        return "Cursor";
    case MCPClient::codex:
        return "Codex";
    }
    return "";
}

std::string_view destination(MCPClient client) {
    switch (client) {
    case MCPClient::claudeCode:
        return "Run in a terminal";
    case MCPClient::cursor:
        return "Add to ~/.cursor/mcp.json";
    case MCPClient::codex:
        return "Add to ~/.codex/config.toml";
    }
    return "";
}

namespace MCPConfigSnippet {

namespace {

std::string shellQuoted(std::string_view command) {
    const std::u32string scalars = text::toUtf32(command);
    // An empty command is not plain: it comes out as '' and so still counts as one shell word.
    // Decoding to code points first lets letters outside ASCII pass unquoted.
    const bool plain = !command.empty() && std::all_of(scalars.begin(), scalars.end(), [](char32_t c) {
        return text::isAlphanumeric(c) ||
               std::u32string_view(U"/._-+:@%").find(c) != std::u32string_view::npos;
    });
    if (plain) return std::string(command);
    std::string out = "'";
    for (const char c : command) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
            // escaped quote and opens it again: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}


} // namespace

std::string snippet(MCPClient client, std::string_view command) {
    switch (client) {
    case MCPClient::claudeCode:
        return "claude mcp add --scope user havlorn -- " + shellQuoted(command) + " mcp";
    case MCPClient::cursor: {
        try {
            Json server = Json::object();
            server["command"] = std::string(command);
            server["args"] = Json::array({"mcp"});
            Json servers = Json::object();
            servers[std::string(serverName)] = std::move(server);
            Json root = Json::object();
            root["mcpServers"] = std::move(servers);
            return json::write(root, JsonStyle::PrettySorted, /*escapeSlash=*/false);
        } catch (...) {
            // An exception while building or writing the JSON ends here, so an empty text means
            // that no snippet could be made.
            return "";
        }
    }
    case MCPClient::codex:
        // The name is spelled out here and in the shell line, while the JSON takes serverName;
        // renaming the server means changing all three.
        return "[mcp_servers.havlorn]\ncommand = \"" + toml::basicEscaped(command) + "\"\nargs = [\"mcp\"]";
    }
    return "";
}

} // namespace MCPConfigSnippet
} // namespace havlorn
