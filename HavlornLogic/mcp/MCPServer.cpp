#include "HavlornLogic/mcp/MCPServer.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/mcp/MCPText.h"

#include <cmath>
#include <limits>
#include <utility>

namespace havlorn {

namespace {

constexpr const char* kMissingTarget = "Say which pid, port or sessionPid.";

std::string writeCompact(const Json& value) {
    try {
        return json::write(value, JsonStyle::CompactSorted, /*escapeSlash=*/true);
    } catch (...) {
        return "{}";
    }
}

Json resultReply(const Json* id, Json result) {
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    reply["result"] = std::move(result);
    if (id && !id->is_null()) reply["id"] = *id;
    return reply;
}

Json errorReply(const Json* id, int code, std::string_view message) {
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    Json error = Json::object();
    error["code"] = code;
    error["message"] = message;
    reply["error"] = std::move(error);
    if (id && !id->is_null()) reply["id"] = *id;
    return reply;
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string inputFailure(const std::exception* e) {
    std::string text = "Havlorn could not answer that right now";
    if (e && *e->what()) text += ": " + text::sanitizeUtf8(e->what());
    return text + ".";
}

Json integerSchema() { return Json{{"type", "integer"}}; }

} // namespace

MCPServer::MCPServer(bool enabled, bool appRunning, TextInput status, TextInput ports, TextInput agents,
                     SafetyInput safety, QuitInput requestQuit, LogInput log)
    : enabled(enabled), appRunning(appRunning), status(std::move(status)), ports(std::move(ports)),
      agents(std::move(agents)), safety(std::move(safety)), requestQuit(std::move(requestQuit)),
      log(std::move(log)) {}

std::string MCPServer::oversizedReply() {
    return writeCompact(errorReply(nullptr, -32600, "Invalid Request: a message may hold at most 16 MiB"));
}

std::string MCPServer::parseErrorReply() { return writeCompact(errorReply(nullptr, -32700, "Parse error")); }

std::optional<std::int32_t> MCPServer::intArgument(const Json* value) {
    if (!value) return std::nullopt;
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(hi)) return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    if (value->is_number_integer()) {
        const auto v = value->get<std::int64_t>();
        if (v < lo || v > hi) return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    if (value->is_number_float()) {
        const double whole = std::trunc(value->get<double>());
        if (!std::isfinite(whole) || whole < lo || whole > hi) return std::nullopt;
        return static_cast<std::int32_t>(whole);
    }
    return std::nullopt;
}

std::string MCPServer::targetSummary(std::optional<std::int32_t> pid, std::optional<std::int32_t> port,
                                     std::optional<std::int32_t> sessionPid) {
    if (sessionPid) return "session " + text::formatInt(*sessionPid);
    if (pid && port) return "pid " + text::formatInt(*pid) + " port " + text::formatInt(*port);
    if (port) return "port " + text::formatInt(*port);
    if (pid) return "pid " + text::formatInt(*pid);
    return "unknown";
}

Json MCPServer::toolResult(const std::string& text, bool isError) {
    Json content = Json::object();
    content["type"] = "text";
    content["text"] = text;
    Json result = Json::object();
    result["content"] = Json::array({content});
    result["isError"] = isError;
    return result;
}

const Json& MCPServer::toolDescriptors() {
    static const Json tools = [] {
        const auto tool = [](const char* name, const char* description, Json properties) {
            Json schema = Json::object();
            schema["type"] = "object";
            schema["properties"] = std::move(properties);
            Json t = Json::object();
            t["name"] = name;
            t["description"] = description;
            t["inputSchema"] = std::move(schema);
            return t;
        };
        Json target = Json::object();
        target["pid"] = integerSchema();
        target["port"] = integerSchema();
        target["sessionPid"] = integerSchema();
        Json quit = target;
        quit["note"] = Json{{"type", "string"}, {"description", "Why you are asking. Secrets are redacted."}};
        Json list = Json::array();
        list.push_back(
            tool("status",
                 "What Havlorn sees right now: ghosts, dev servers, live agent sessions, memory and ports.",
                 Json::object()));
        list.push_back(
            tool("ports", "Which processes are listening, and whether each one is yours.", Json::object()));
        list.push_back(tool(
            "agents", "Live agent sessions and the processes they started, plus crash orphans left behind.",
            Json::object()));
        list.push_back(
            tool("safety",
                 "Whether Havlorn would ask you before stopping a pid, a port, or a session. This never "
                 "stops anything.",
                 target));
        list.push_back(
            tool("request_quit",
                 "Ask the person using Havlorn to confirm a stop. Nothing is signalled here. System "
                 "processes and other users are refused.",
                 quit));
        return list;
    }();
    return tools;
}

void MCPServer::record(const std::string& tool, const std::string& summary, const std::string& result) const {
    // A log that cannot be written must not cost the agent its answer.
    try {
        if (log) log(MCPLogEntry{clock ? clock() : Timestamp::now(), tool, summary, result});
    } catch (...) {
    }
}

std::optional<std::string> MCPServer::handle(std::string_view message) const noexcept {
    const Json* id = nullptr;
    std::optional<Json> parsed; // outlives the try: `id` points into it
    try {
        parsed = json::parse(message);
        if (!parsed || !parsed->is_object()) return parseErrorReply();
        const Json& request = *parsed;
        const Json* methodValue = member(request, "method");
        const std::string method =
            methodValue && methodValue->is_string() ? methodValue->get<std::string>() : "";
        id = member(request, "id");

        if (!id && method.starts_with("notifications/")) return std::nullopt;

        Json reply;
        if (method == "initialize") {
            Json result = Json::object();
            result["protocolVersion"] = protocolVersion;
            result["capabilities"] = Json{{"tools", Json::object()}};
            result["serverInfo"] = Json{{"name", serverName}, {"version", serverVersion}};
            result["instructions"] = instructions;
            reply = resultReply(id, std::move(result));
        } else if (method == "ping") {
            reply = resultReply(id, Json::object());
        } else if (method == "tools/list") {
            reply = resultReply(id, Json{{"tools", toolDescriptors()}});
        } else if (method == "tools/call") {
            const Json* params = member(request, "params");
            reply = resultReply(id, callTool(params && params->is_object() ? *params : Json::object()));
        } else {
            reply = errorReply(id, -32601, "Method not found");
        }
        return writeCompact(reply);
    } catch (...) {
        try {
            return writeCompact(errorReply(id, -32603, "Internal error"));
        } catch (...) {
            return std::string(R"({"error":{"code":-32603,"message":"Internal error"},"jsonrpc":"2.0"})");
        }
    }
}

Json MCPServer::callTool(const Json& params) const {
    const Json* nameValue = member(params, "name");
    const std::string name = nameValue && nameValue->is_string() ? nameValue->get<std::string>() : "";
    const Json* argumentsValue = member(params, "arguments");
    const Json arguments = argumentsValue && argumentsValue->is_object() ? *argumentsValue : Json::object();
    const std::string logName = name.empty() ? "tools/call" : name;

    if (!enabled) {
        record(logName, "off", "MCP is off");
        return toolResult(offMessage, true);
    }

    if (name == "status" || name == "ports" || name == "agents") {
        const TextInput& input = name == "status" ? status : name == "ports" ? ports : agents;
        std::string text;
        try {
            if (!input) throw std::runtime_error("no input for " + name);
            text = input();
        } catch (const std::exception& e) {
            record(name, name, "error");
            return toolResult(inputFailure(&e), true);
        } catch (...) {
            record(name, name, "error");
            return toolResult(inputFailure(nullptr), true);
        }
        record(name, name, "ok");
        return toolResult(text, false);
    }

    if (name == "safety") {
        const auto pid = intArgument(member(arguments, "pid"));
        const auto port = intArgument(member(arguments, "port"));
        const auto sessionPid = intArgument(member(arguments, "sessionPid"));
        if (!pid && !port && !sessionPid) {
            record("safety", "missing target", "error");
            return toolResult(kMissingTarget, true);
        }
        const std::string summary = targetSummary(pid, port, sessionPid);
        MCPSafetyVerdict verdict;
        try {
            if (!safety) throw std::runtime_error("no safety input");
            verdict = safety(pid, port, sessionPid);
        } catch (const std::exception& e) {
            record("safety", summary, "error");
            return toolResult(inputFailure(&e), true);
        } catch (...) {
            record("safety", summary, "error");
            return toolResult(inputFailure(nullptr), true);
        }
        record("safety", summary, verdict.verdict);
        Json answer = Json::object();
        answer["verdict"] = verdict.verdict;
        answer["reason"] = verdict.reason;
        answer["name"] = verdict.name.value_or("");
        return toolResult(writeCompact(answer), false);
    }

    if (name == "request_quit") return callRequestQuit(arguments);

    record(logName, "unknown tool", "error");
    return toolResult("Unknown tool.", true);
}

Json MCPServer::callRequestQuit(const Json& arguments) const {
    const auto pid = intArgument(member(arguments, "pid"));
    const auto port = intArgument(member(arguments, "port"));
    const auto sessionPid = intArgument(member(arguments, "sessionPid"));
    const Json* noteValue = member(arguments, "note");
    const std::string note =
        MCPText::redact(noteValue && noteValue->is_string() ? noteValue->get<std::string>() : "");

    if (!pid && !port && !sessionPid) {
        record("request_quit", "missing target", "error");
        return toolResult(kMissingTarget, true);
    }
    const std::string summary = targetSummary(pid, port, sessionPid);

    MCPSafetyVerdict verdict;
    MCPQuitReceipt receipt;
    try {
        if (!safety) throw std::runtime_error("no safety input");
        verdict = safety(pid, port, sessionPid);
        if (verdict.verdict == "askFirst") {
            const std::string kind = sessionPid ? "session" : (!pid && port) ? "port" : "pid";
            if (!requestQuit) throw std::runtime_error("no quit input");
            receipt = requestQuit(kind, pid, port, sessionPid, note);
        }
    } catch (const std::exception& e) {
        record("request_quit", summary, "error");
        return toolResult(inputFailure(&e), true);
    } catch (...) {
        record("request_quit", summary, "error");
        return toolResult(inputFailure(nullptr), true);
    }

    Json answer = Json::object();
    if (verdict.verdict == "askFirst") {
        record("request_quit", summary, "needs confirmation " + receipt.id);
        answer["accepted"] = true;
        answer["requestId"] = receipt.id;
        answer["verdict"] = "askFirst";
        answer["message"] =
            appRunning ? "Havlorn will ask you in the app. Nothing stops until you confirm."
                       : "Havlorn isn't open. The request waits until you open it, and nothing stops "
                         "until you confirm there.";
        answer["appRunning"] = appRunning;
    } else {
        record("request_quit", summary, "refused: " + verdict.reason);
        answer["accepted"] = false;
        answer["verdict"] = verdict.verdict;
        answer["reason"] = verdict.reason;
    }
    return toolResult(writeCompact(answer), false);
}

} // namespace havlorn
