// The machine-readable reports of the command-line tool's `status`, `ports`,
// `agents` and idle `stop` commands, also the text of the MCP server's
// status, ports and agents tools. Four top-level documents (each opening with
// "schema" and "command") and five row types, all plain values holding only
// integers, texts, booleans and arrays. CLIReports builds and encodes them.
// JSON: keys are the field names; optional fields are left out when empty
// and read as absent when missing or null; every other field is required with
// its JSON type (reading fails with DecodeError otherwise); unknown keys are
// ignored; schema and command are not checked on reading.
// Thread-safe: plain values.
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/sessions/IdleStop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct StatusDocument {
    std::int64_t schema = 1;
    std::string command = "status";
    std::int64_t ghosts = 0;
    std::int64_t devServers = 0;
    std::int64_t agentSessions = 0;
    std::uint64_t memoryBytes = 0;
    std::vector<std::int64_t> ports; // distinct, ascending
    std::string summary;

    StatusDocument() = default;
    StatusDocument(std::int64_t schema, std::int64_t ghosts, std::int64_t devServers,
                   std::int64_t agentSessions, std::uint64_t memoryBytes, std::vector<std::int64_t> ports,
                   std::string summary);

    Json toJson() const;
    static StatusDocument fromJson(const Json& value);
    bool operator==(const StatusDocument&) const = default;
};

struct PortListener {
    std::int64_t port = 0;
    // Absent when the listening process cannot be seen: never guessed.
    std::optional<std::int32_t> pid;
    std::string name;
    std::optional<std::string> project;
    bool ownedByCurrentUser = false;
    std::optional<std::string> protectedReason; // JSON key "protected"

    Json toJson() const;
    static PortListener fromJson(const Json& value);
    bool operator==(const PortListener&) const = default;
};

struct PortsDocument {
    std::int64_t schema = 1;
    std::string command = "ports";
    std::vector<PortListener> listeners; // by port, then pid (absent last)

    PortsDocument() = default;
    PortsDocument(std::int64_t schema, std::vector<PortListener> listeners);

    Json toJson() const;
    static PortsDocument fromJson(const Json& value);
    bool operator==(const PortsDocument&) const = default;
};

struct AgentChildDocument {
    std::int32_t pid = 0;
    std::string name;
    std::string kind; // "mcp", "devServer", "testRunner", "browser", "other"
    std::vector<std::int64_t> ports;
    std::uint64_t memoryBytes = 0;

    Json toJson() const;
    static AgentChildDocument fromJson(const Json& value);
    bool operator==(const AgentChildDocument&) const = default;
};

struct AgentSessionDocument {
    std::int32_t pid = 0;
    std::string agent;
    std::optional<std::string> project;
    std::string activity; // "working", "waiting", "idle"
    std::int64_t uptimeSeconds = 0;
    std::uint64_t memoryBytes = 0;
    std::vector<std::int64_t> ports; // the session's order, duplicates kept
    std::vector<AgentChildDocument> started;

    Json toJson() const;
    static AgentSessionDocument fromJson(const Json& value);
    bool operator==(const AgentSessionDocument&) const = default;
};

struct LeftBehindDocument {
    std::int32_t pid = 0;
    std::string command; // the process's own (masked) command text
    std::string origin;
    std::uint64_t memoryBytes = 0;
    std::vector<std::int64_t> ports;

    Json toJson() const;
    static LeftBehindDocument fromJson(const Json& value);
    bool operator==(const LeftBehindDocument&) const = default;
};

struct AgentsDocument {
    std::int64_t schema = 1;
    std::string command = "agents";
    std::vector<AgentSessionDocument> sessions;
    std::vector<LeftBehindDocument> leftBehind;

    AgentsDocument() = default;
    AgentsDocument(std::int64_t schema, std::vector<AgentSessionDocument> sessions,
                   std::vector<LeftBehindDocument> leftBehind);

    Json toJson() const;
    static AgentsDocument fromJson(const Json& value);
    bool operator==(const AgentsDocument&) const = default;
};

struct IdleRow {
    std::int32_t pid = 0;
    std::vector<std::int64_t> ports;
    std::string name;
    std::optional<std::string> project;
    std::int64_t uptimeSeconds = 0;
    std::uint64_t memoryBytes = 0;
    std::optional<std::string> protectedReason; // JSON key "protected"
    // What stopping did to it ("stopped", "already gone" …); absent until
    // the stop has run.
    std::optional<std::string> outcome;

    IdleRow() = default;
    // uptime truncated toward zero; ownedByCurrentUser is not carried.
    explicit IdleRow(const IdleCandidate& candidate);

    Json toJson() const;
    static IdleRow fromJson(const Json& value);
    bool operator==(const IdleRow&) const = default;
};

struct IdleDocument {
    std::int64_t schema = 1;
    std::string command = "stop";
    bool idle = true;
    std::int64_t minimumAgeSeconds = 0;
    std::vector<IdleRow> stop;
    std::vector<IdleRow> skipped;
    std::string summary;

    IdleDocument() = default;
    // minimumAge truncated toward zero; summary from StopSummary, else
    // "Nothing idle to stop.".
    IdleDocument(const IdlePlan& plan, double minimumAge);

    Json toJson() const;
    static IdleDocument fromJson(const Json& value);
    bool operator==(const IdleDocument&) const = default;
};

} // namespace havlorn
