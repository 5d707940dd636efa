// AgentSession: one live AI-agent session: the root agent process with all it
// started, their ports, footprint and CPU, and a guess at its activity
// (SessionActivity). Built afresh on every pass by AgentSessionBuilder; the
// application keys per-session state by id(), and the reports turn sessions
// into documents of their own.
//
// JSON (keys in field order): "pid", "startTime", "start", "agent",
// "project"?, "cwd"?, "activity", "footprint", "children", "ports",
// "cpuPercent"?. The three marked keys are written only when set and read as
// absent when missing (or null); the others are required. "start" is ISO 8601
// text in UTC to the whole second with "Z" ("2026-03-01T09:30:00Z"), the form
// of every other date in the logs, so a fraction of a second does not survive
// a round trip (startTime keeps the microseconds).
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/sessions/SessionChild.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

enum class SessionActivity { working, waiting, idle };

// The text form ("working", "waiting", "idle"), also the JSON form.
std::string_view toString(SessionActivity activity);
std::optional<SessionActivity> sessionActivityFromString(std::string_view text);
// What the user reads: "working", "waiting for you", "idle". Never written to JSON.
std::string_view label(SessionActivity activity);

Json toJson(SessionActivity activity);
// Throws DecodeError for a non-string or an unknown text (a label included).
SessionActivity sessionActivityFromJson(const Json& value, std::string_view what = "activity");

struct AgentSession {
    std::int32_t pid = 0;        // the root agent process
    std::uint64_t startTime = 0; // the root's start, µs since 1970
    Timestamp start;             // the root's start
    std::string agent;           // the root's agent name, else its process name
    std::optional<std::string> project;
    std::optional<std::string> cwd; // the root's working folder
    SessionActivity activity = SessionActivity::working;
    std::uint64_t footprint = 0; // bytes: root plus children
    std::vector<SessionChild> children;
    std::vector<std::uint16_t> ports; // root and children, each once, ascending
    std::optional<double> cpuPercent; // sum of the known figures; absent when none

    // "<pid>@<startTime>": stable while the root lives; a reused pid gets a new id.
    std::string id() const;
    // What the session started, counted by kind ("2 dev servers, 1 MCP server"),
    // or "Nothing else yet".
    std::string startedLine() const;

    Json toJson() const;
    // Throws DecodeError when a required key is missing or any key has the wrong type.
    static AgentSession fromJson(const Json& value);

    bool operator==(const AgentSession&) const = default;
};

} // namespace havlorn
