/*
 * Turns live values into report records with schema number 1 and writes JSON text. status, ports
 * and agents each copy their input into a document, widening 16-bit ports to 64-bit integers and
 * leaving the caller's lists unchanged. Durations pass through wholeSeconds, and encodeJson is the
 * last step for every document type.
 */
#include "HavlornLogic/reports/CLIReports.h"

#include "HavlornLogic/agent-events/StopSummary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace havlorn::CLIReports {

std::int64_t wholeSeconds(double seconds) {
    // NaN compares false with both limits below, so without this test it would reach the cast,
    // which is undefined for it.
    if (std::isnan(seconds)) return 0;
    // 2^63 is exact as a double; anything at or past it would overflow.
    constexpr double limit = 9223372036854775808.0;
    if (seconds >= limit) return std::numeric_limits<std::int64_t>::max();
    if (seconds <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(seconds));
}

StatusDocument status(std::int64_t ghosts, std::int64_t devServers, std::int64_t agentSessions,
                      std::uint64_t memoryBytes, const std::vector<std::uint16_t>& ports) {
    std::vector<std::uint16_t> distinct = ports;
    // std::unique removes only neighbouring duplicates, so the sort has to come first: 3000, 80,
    // 3000 becomes 80, 3000.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::string summary = StopSummary::line(memoryBytes, distinct).value_or("Nothing to stop.");
    return StatusDocument(1, ghosts, devServers, agentSessions, memoryBytes,
                          std::vector<std::int64_t>(distinct.begin(), distinct.end()), std::move(summary));
}

PortsDocument ports(const std::vector<ListenerRow>& rows) {
    std::vector<PortListener> listeners;
    listeners.reserve(rows.size());
    for (const auto& row : rows)
        listeners.push_back(
            PortListener{row.port, row.pid, row.name, row.project, row.owned, row.protectedReason});
    std::stable_sort(listeners.begin(), listeners.end(), [](const PortListener& a, const PortListener& b) {
        if (a.port != b.port) return a.port < b.port;
        // An empty optional compares less than any value, so without this test rows with no pid
        // would come first. Past it both pids are set or both empty, and two empty ones count as
        // equal and keep the order of the input.
        if (a.pid.has_value() != b.pid.has_value()) return a.pid.has_value();
        return a.pid < b.pid;
    });
    return PortsDocument(1, std::move(listeners));
}

AgentsDocument agents(const std::vector<AgentSession>& sessions,
                      const std::vector<LeftBehindDocument>& leftBehind, Timestamp now) {
    std::vector<AgentSessionDocument> rows;
    rows.reserve(sessions.size());
    for (const auto& s : sessions) {
        AgentSessionDocument row;
        row.pid = s.pid;
        row.agent = s.agent;
        row.project = s.project;
        row.activity = std::string(toString(s.activity));
        // A start later than `now`, as after the clock was set back, would give a negative uptime;
        // it becomes 0.
        row.uptimeSeconds = std::max<std::int64_t>(0, wholeSeconds(now - s.start));
        row.memoryBytes = s.footprint;
        row.ports.assign(s.ports.begin(), s.ports.end());
        for (const auto& child : s.children) {
            row.started.push_back(AgentChildDocument{
                child.pid, child.name, std::string(toString(child.kind)),
                std::vector<std::int64_t>(child.ports.begin(), child.ports.end()), child.footprint});
        }
        rows.push_back(std::move(row));
    }
    return AgentsDocument(1, std::move(rows), leftBehind);
}

std::string encodeJson(const Json& value) {
    return json::write(value, JsonStyle::PrettySorted, /*escapeSlash=*/false);
}

} // namespace havlorn::CLIReports
