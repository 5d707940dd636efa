/*
 * Tallies log entries per tool in a map seeded with every known tool at zero, so unused tools
 * still appear and entries with other names find no slot.
 */
#include "HavlornLogic/mcp/MCPCallStats.h"

namespace havlorn::MCPCallStats {

std::map<std::string, int> counts(const std::vector<MCPLogEntry>& entries, Timestamp since) {
    std::map<std::string, int> out;
    for (const auto t : tools)
        out[std::string(t)] = 0;
    for (const auto& e : entries) {
        if (e.time < since) continue;
        const auto it = out.find(e.tool);
        if (it == out.end()) continue;
        if (e.result.ends_with("in the app") || e.summary == "refused") continue;
        ++it->second;
    }
    return out;
}

} // namespace havlorn::MCPCallStats
