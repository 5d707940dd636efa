// SessionChild: one process an agent session started, with its kind
// (SessionChildKind). Made by AgentSessionBuilder, carried inside AgentSession
// and shown by the application and the reports.
// JSON: {"pid","name","commandLine","kind","ports","footprint"}, all required;
// the kind as its text.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

enum class SessionChildKind { mcp, devServer, testRunner, browser, other };

// The text form ("mcp", "devServer", "testRunner", "browser", "other"), also the JSON form.
std::string_view toString(SessionChildKind kind);
std::optional<SessionChildKind> sessionChildKindFromString(std::string_view text);

Json toJson(SessionChildKind kind);
// Throws DecodeError for a non-string or an unknown text.
SessionChildKind sessionChildKindFromJson(const Json& value, std::string_view what = "kind");

struct SessionChild {
    std::int32_t pid = 0;
    std::string name;
    std::string commandLine; // masked, as TrackedProcess::commandLine
    SessionChildKind kind = SessionChildKind::other;
    std::vector<std::uint16_t> ports;
    std::uint64_t footprint = 0; // bytes

    std::int32_t id() const { return pid; }

    // Keys in field order.
    Json toJson() const;
    // Throws DecodeError when a key is missing, null or of the wrong type.
    static SessionChild fromJson(const Json& value);

    bool operator==(const SessionChild&) const = default;
};

} // namespace havlorn
