// The MCP server: answers the JSON-RPC 2.0 messages an AI agent sends over
// the `mcp` command's standard input ("initialize", "ping", "tools/list",
// "tools/call") and offers five tools: status, ports, agents (reports),
// safety (would a stop be allowed) and request_quit (queue a request that
// waits for the user's confirmation in the application). It never signals a
// process and holds no state: everything it knows comes from its inputs,
// which the tool supplies, and each tool call produces one log entry. A quit
// request's note is masked (SecretMasker's free text) before it goes anywhere.
// Replies are compact JSON on one line with keys ascending and "/" escaped.
// An exception from an input is answered, never thrown: a tool result with
// isError true (the log input's own failures are ignored), and any other
// failure inside handle() a JSON-RPC error -32603.
// Thread-safe: handle() calls the inputs on the caller's thread, one at a
// time; the record itself has no shared state.
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/foundation/Version.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"
#include "HavlornLogic/mcp/SafetyGate.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

struct MCPServer {
    using TextInput = std::function<std::string()>;
    using SafetyInput =
        std::function<MCPSafetyVerdict(std::optional<std::int32_t> pid, std::optional<std::int32_t> port,
                                       std::optional<std::int32_t> sessionPid)>;
    using QuitInput = std::function<MCPQuitReceipt(
        const std::string& kind, std::optional<std::int32_t> pid, std::optional<std::int32_t> port,
        std::optional<std::int32_t> sessionPid, const std::string& note)>;
    using LogInput = std::function<void(const MCPLogEntry&)>;

    static constexpr std::string_view defaultOffMessage =
        "MCP is off in Havlorn. Turn it on in Settings, then try again.";
    static constexpr std::string_view instructions =
        "Read only. Havlorn never stops a process from this server. request_quit asks the person in the "
        "Havlorn app, "
        "and nothing stops until they confirm. System processes and other users' processes are left alone. "
        "This "
        "covers every AI agent, not one vendor.";
    static constexpr std::string_view protocolVersion = "2024-11-05";
    static constexpr std::string_view serverName = "havlorn";
    static constexpr std::string_view serverVersion = havlorn::version;

    bool enabled = false;
    bool appRunning = false;
    TextInput status;
    TextInput ports;
    TextInput agents;
    SafetyInput safety;
    QuitInput requestQuit;
    LogInput log;
    std::string offMessage{defaultOffMessage};
    // Stamps the log entries; replaceable for tests.
    std::function<Timestamp()> clock = &Timestamp::now;

    MCPServer(bool enabled, bool appRunning, TextInput status, TextInput ports, TextInput agents,
              SafetyInput safety, QuitInput requestQuit, LogInput log);

    // The reply, or nullopt for a notification or a client's response.
    // JSON-RPC 2.0 strictly: an error whose request id is unknown or unusable
    // carries "id": null; batches are refused, and so is a request nested
    // deeper than json::maxDepth (-32602 when that is in its params, else
    // -32600), with its id. Never throws.
    std::optional<std::string> handle(std::string_view message) const noexcept;

    // The JSON-RPC error for an input that is too large (-32600) or not a
    // message at all (-32700), with a null id, for the framing's items.
    static std::string oversizedReply();
    static std::string parseErrorReply();

    // A tool argument as a signed 32-bit integer: integers in range, and
    // numbers written with a zero fraction (42.0); fractions, booleans,
    // texts, other types, null and out-of-range values are absent.
    static std::optional<std::int32_t> intArgument(const Json* value);
    // "session 7", "pid 42 port 3000", "port 3000", "pid 42" or "unknown":
    // the target in the request log, for the call and for the user's answer.
    static std::string targetSummary(std::optional<std::int32_t> pid, std::optional<std::int64_t> port,
                                     std::optional<std::int32_t> sessionPid);
    static Json toolResult(const std::string& text, bool isError);
    static const Json& toolDescriptors();

  private:
    struct Target {
        std::optional<std::int32_t> pid, port, sessionPid;
    };
    // Absent and null members stay absent; any other value must be a whole
    // 32-bit number, and a port one from 1 to 65535, or the text that
    // refuses the call comes back.
    static std::optional<std::string> readTarget(const Json& arguments, Target& target);
    Json callTool(const std::string& name, const Json& arguments) const;
    Json callRequestQuit(const Json& arguments) const;
    void record(const std::string& tool, const std::string& summary, const std::string& result) const;
};

} // namespace havlorn
