#include "HavlornLogic/mcp/MCPConfigSnippet.h"
#include "HavlornLogic/mcp/MCPCallStats.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

TEST(MCPConfigSnippet, ClaudeCodeQuoting) {
    const auto line = [](std::string_view cmd) {
        return MCPConfigSnippet::snippet(MCPClient::claudeCode, cmd);
    };
    EXPECT_EQ(line("/usr/local/bin/havlorn_1.2-x"),
              "claude mcp add --scope user havlorn -- /usr/local/bin/havlorn_1.2-x mcp");
    EXPECT_EQ(line("/opt/my tools/havlorn"),
              "claude mcp add --scope user havlorn -- '/opt/my tools/havlorn' mcp");
    EXPECT_EQ(line("/opt/caf\u00e9/havlorn"),
              "claude mcp add --scope user havlorn -- /opt/caf\u00e9/havlorn mcp");
    EXPECT_EQ(line("/o'k/h"), "claude mcp add --scope user havlorn -- '/o'\\''k/h' mcp");
    EXPECT_EQ(line(""), "claude mcp add --scope user havlorn -- '' mcp");
}

TEST(MCPConfigSnippet, CursorAndCodex) {
    EXPECT_EQ(MCPConfigSnippet::snippet(MCPClient::cursor, "/usr/bin/havlorn"), R"({
  "mcpServers" : {
    "havlorn" : {
      "args" : [
        "mcp"
      ],
      "command" : "/usr/bin/havlorn"
    }
  }
})");
    EXPECT_EQ(MCPConfigSnippet::snippet(MCPClient::codex, R"(C:\a"b)"),
              "[mcp_servers.havlorn]\ncommand = \"C:\\\\a\\\"b\"\nargs = [\"mcp\"]");
}

TEST(MCPClient, TextsAndLabels) {
    EXPECT_EQ(mcpClientFromString("cursor"), MCPClient::cursor);
    EXPECT_EQ(mcpClientFromString("Cursor"), std::nullopt);
    EXPECT_EQ(label(MCPClient::claudeCode), "Claude Code");
    EXPECT_EQ(destination(MCPClient::codex), "Add to ~/.codex/config.toml");
    EXPECT_EQ(destination(MCPClient::claudeCode), "Run in a terminal");
}

TEST(MCPCallStats, CountsOnlyCallsOfTheFiveTools) {
    const Timestamp since = Timestamp::fromSecondsSince1970(1000);
    const std::vector<MCPLogEntry> entries = {
        {since, "status", "status", "ok"},
        {since - 0.001, "status", "status", "ok"},
        {since + 5, "request_quit", "pid 4", "confirmed in the app"},
        {since + 5, "request_quit", "refused", "That session already ended."},
        {since + 5, "request_quit", "pid 4", "needs confirmation X"},
        {since + 5, "tools/call", "unknown tool", "error"},
    };
    const auto counts = MCPCallStats::counts(entries, since);
    EXPECT_EQ(counts, (std::map<std::string, int>{
                          {"agents", 0}, {"ports", 0}, {"request_quit", 1}, {"safety", 0}, {"status", 1}}));
    EXPECT_EQ(MCPCallStats::counts({}, since).size(), 5u);
}

} // namespace
} // namespace havlorn
