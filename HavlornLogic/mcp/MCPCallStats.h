// Per-tool call counts of the MCP server, drawn from the request log for the
// settings ("calls in the last hour"). The application's own lines (answers
// "... in the app", summary "refused") are not calls.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::MCPCallStats {

inline constexpr std::array<std::string_view, 5> tools = {"status", "ports", "agents", "safety",
                                                          "request_quit"};

// Always exactly the five tool names, counting entries at or after `since`.
std::map<std::string, int> counts(const std::vector<MCPLogEntry>& entries, Timestamp since);

} // namespace havlorn::MCPCallStats
