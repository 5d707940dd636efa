// What the MCP server may tell an agent about stopping one target, and what
// queuing a quit request hands back. SafetyGate::verdict turns the facts the
// tool gathered about a process or agent session into "askFirst" (the user
// is asked in the app) or "leaveAlone", with a reason in plain words.
// Callers: the tool's safety input of MCPServer. Pure: no state, no files.
// Thread-safe: plain values and pure functions.
#pragma once

#include <optional>
#include <string>

namespace havlorn {

struct MCPSafetyVerdict {
    std::string verdict; // "askFirst" or "leaveAlone"
    std::string reason;
    std::optional<std::string> name; // absent when nothing matched

    bool asksFirst() const { return verdict == "askFirst"; }
    bool operator==(const MCPSafetyVerdict&) const = default;
};

struct MCPQuitReceipt {
    std::string id; // the queued request's id
    std::string message;
    bool operator==(const MCPQuitReceipt&) const = default;
};

namespace SafetyGate {

struct Input {
    bool found = false;
    std::string name;
    bool system = false;
    bool otherUser = false;
    bool havlorn = false;
    std::optional<std::string> protectedReason;
    bool isSession = false;

    bool operator==(const Input&) const = default;
};

// First rule that applies: not found, other user, system, Havlorn itself,
// a session (unless protected by something other than the AI-agents rule),
// unprotected single process, protected single process.
MCPSafetyVerdict verdict(const Input& input);

} // namespace SafetyGate
} // namespace havlorn
