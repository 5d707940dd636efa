// Builds the report documents (ReportDocuments.h) from the system's own
// values and turns any of them into the tool's JSON text: pretty-printed,
// keys ascending, "/" unescaped, no final newline. Callers: the tool's
// `status`, `ports`, `agents` and `stop` commands and its MCP inputs. Reads
// no clock and no file: the caller passes the current time.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/reports/ReportDocuments.h"
#include "HavlornLogic/sessions/AgentSession.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::CLIReports {

// One listener row as the tool's socket scan gives it.
struct ListenerRow {
    std::uint16_t port = 0;
    std::optional<std::int32_t> pid; // absent when the process cannot be seen
    std::string name;
    std::optional<std::string> project;
    bool owned = false;
    std::optional<std::string> protectedReason;
};

// Ports made distinct and ascending; summary from StopSummary, else "Nothing to stop.".
StatusDocument status(std::int64_t ghosts, std::int64_t devServers, std::int64_t agentSessions,
                      std::uint64_t memoryBytes, const std::vector<std::uint16_t>& ports);
// Every row kept; sorted by port, then pid (absent last), stable.
PortsDocument ports(const std::vector<ListenerRow>& rows);
// Sessions and left-behind rows in the order given; uptime from start to
// now, truncated, never negative.
AgentsDocument agents(const std::vector<AgentSession>& sessions,
                      const std::vector<LeftBehindDocument>& leftBehind, Timestamp now);

// Pretty, sorted keys, slashes plain; throws HavlornError(Encoding) only for
// values that cannot be written, which these records never hold.
template <typename Document> std::string encode(const Document& document);
std::string encodeJson(const Json& value);

// Seconds truncated toward zero; NaN gives 0 and values beyond the signed
// 64-bit range stop at its ends, so no conversion is undefined.
std::int64_t wholeSeconds(double seconds);

template <typename Document> std::string encode(const Document& document) {
    return encodeJson(document.toJson());
}

} // namespace havlorn::CLIReports
