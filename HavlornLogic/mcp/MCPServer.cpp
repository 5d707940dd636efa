/*
 * Turns one JSON-RPC message into at most one reply line. The message is parsed by a reader that
 * also watches the id's text and the nesting depth, then its envelope is checked, and tools/call
 * goes on to the tool code, which asks the injected inputs. Protocol faults become JSON-RPC
 * errors, while a tool call that fails gives a normal result with isError set. Each return from
 * the tool code is preceded by a log record. An id that a double could alter travels beside the
 * reply as text and is put in after writing.
 */
#include "HavlornLogic/mcp/MCPServer.h"

#include "HavlornLogic/foundation/SecretMasker.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace havlorn {

namespace {

constexpr const char* kMissingTarget = "Say which pid, port or sessionPid.";

// A value that cannot be written comes back as an empty object, so callers need no failure path.
// withIdText then finds no id to fill and leaves that text alone.
std::string writeCompact(const Json& value) {
    try {
        return json::write(value, JsonStyle::CompactSorted, /*escapeSlash=*/true);
    } catch (...) {
        return "{}";
    }
}

Json resultReply(const Json& id, Json result) {
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    reply["result"] = std::move(result);
    reply["id"] = id;
    return reply;
}

// `id` is null when the request's id is unknown or unusable.
Json errorReply(const Json& id, int code, std::string_view message) {
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    Json error = Json::object();
    error["code"] = code;
    error["message"] = message;
    reply["error"] = std::move(error);
    reply["id"] = id;
    return reply;
}

// A request as json::parse reads it, and the text of its "id" when that is a
// number the parsed value holds only as a double (one past the 64-bit range
// comes back as 1.2345678901234568e+29): the reply echoes that text instead.
// A request nested deeper than json::maxDepth is read only down to that
// depth: `tooDeepIn` names the top-level member where it went deeper.
struct Request {
    Json value;
    std::optional<std::string> idText;
    std::optional<std::string> tooDeepIn;
};

// Builds the value through BoundedReader while noting two things the value alone does not show:
// the id's own digits and where the nesting passed the limit. Each override calls its base
// version, without which the value would not be built.
class RequestReader : public json::BoundedReader {
  public:
    using Base = json::BoundedReader;
    explicit RequestReader(Request& request) : Base(request.value), request_(request) {}

    // The base call is the argument, so the base has seen the new level before noteDepth asks
    // tooDeep. An id that opens an object or array clears idNext_, so a number inside it is not
    // taken for the id.
    bool start_object(std::size_t length) {
        ++depth_;
        idNext_ = false;
        return noteDepth(Base::start_object(length));
    }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool start_array(std::size_t length) {
        ++depth_;
        idNext_ = false;
        return noteDepth(Base::start_array(length));
    }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }
    // The last "id" of the request object is the one kept, as in the value.
    bool key(std::string& name) {
        // depth_ is 1 only directly inside the outermost container, so a nested key called id or
        // params neither renames member_ nor sets idNext_.
        if (depth_ == 1) member_ = name;
        idNext_ = depth_ == 1 && name == "id";
        // With {"id":1.5,"id":7} the text 1.5 is dropped when the second id starts, so idText does
        // not outlive the value it belongs to.
        if (idNext_) request_.idText.reset();
        return Base::key(name);
    }
    bool number_float(double value, const std::string& text) {
        // An id of 7 is not a float and leaves idText empty, while 3.0 is kept as text and echoed
        // as 3.0.
        if (idNext_ && depth_ == 1) request_.idText = text;
        idNext_ = false;
        return Base::number_float(value, text);
    }

  private:
    bool noteDepth(bool result) {
        // Only the first place that goes too deep is kept. At depth 1 no member has been read yet,
        // so the name is empty.
        if (tooDeep() && !request_.tooDeepIn) request_.tooDeepIn = depth_ > 1 ? member_ : std::string();
        return result;
    }

    Request& request_;
    std::size_t depth_ = 0;
    std::string member_; // the top-level member being read
    bool idNext_ = false;
};

// Gives nullopt when the text cannot be parsed. Valid JSON of the wrong shape, such as an array,
// still comes back and is refused by handle.
std::optional<Request> readRequest(std::string_view message) {
    Request request;
    try {
        RequestReader reader(request);
        if (!Json::sax_parse(message.begin(), message.end(), &reader) || reader.is_errored())
            return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return request;
}

// The reply with the id's own text in place of its null. Keys are sorted, so
// the top-level id is followed by "jsonrpc": the first such pair is it (an
// error's fixed message comes before it, a result's content after it).
std::string withIdText(std::string reply, const std::optional<std::string>& idText) {
    if (!idText) return reply;
    constexpr std::string_view marker = R"("id":null,"jsonrpc":)";
    const auto at = reply.find(marker);
    // The offset 5 skips "id": and 4 is the length of null, so for an id sent as 3.0 the reply
    // reads "id":3.0,"jsonrpc": at this place.
    if (at != std::string::npos) reply.replace(at + 5, 4, *idText);
    return reply;
}

// Whether a JSON number's text names a whole number ("3.0", "1.5e3" do,
// "1e-3" does not), judged on the digits, which a double may have rounded.
bool isWholeNumberText(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    const std::size_t e = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool negative = digits.starts_with('-');
        if (negative || digits.starts_with('+')) digits.remove_prefix(1);
        // The exponent stops growing at 1000000000, so a long run of digits cannot overflow it.
        // The sign is applied afterwards.
        for (const char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    const std::size_t dot = mantissa.find('.');
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
    // Trailing zeros of the fraction carry no value: 3.0 leaves an empty fraction and 2.50 leaves
    // 5.
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    // What the exponent does not lift past the point must be zeros.
    long long scale = exponent - static_cast<long long>(fraction.size());
    std::string digits(mantissa.substr(0, dot));
    digits += fraction;
    // The number is now digits times ten to the power scale. 1.5e3 gives 15 and scale 2, already
    // whole; 100e-2 gives 100 and -2, and dropping two zeros brings scale to 0; 1e-3 keeps its 1
    // at scale -3 and is not whole.
    while (scale < 0 && !digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    // A mantissa of zeros is whole at any exponent: 0e-5 runs out of digits while scale is still
    // negative, and the second test accepts it.
    return scale >= 0 || digits.find_first_not_of('0') == std::string::npos;
}

// A request id is a text or a whole number; a number written with a
// fraction part of zero still names a whole number. `text` is the number's
// own text where the parsed value is a double.
bool isUsableId(const Json& id, const std::optional<std::string>& text) {
    if (id.is_string() || id.is_number_integer() || id.is_number_unsigned()) return true;
    // Null, booleans, arrays and objects end here, so a request with "id": null is refused and not
    // taken for a notification.
    if (!id.is_number_float()) return false;
    // The text decides where there is one. 10000000000000000.5 rounds to a whole double, but its
    // text still shows the fraction and is rejected.
    if (text) return isWholeNumberText(*text);
    const double v = id.get<double>();
    return std::isfinite(v) && std::trunc(v) == v;
}

// An invalid argument value: the tool refuses the call with this text.
struct BadArgument {
    std::string text;
};

// Gives nullptr both for a missing key and for a value that is not an object, so callers test one
// thing. The pointer refers into object and is valid only while object lives unchanged.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A null exception or an empty message gives the bare sentence. The message "no input for status"
// gives "Havlorn could not answer that right now: no input for status."
std::string inputFailure(const std::exception* e) {
    std::string text = "Havlorn could not answer that right now";
    if (e && *e->what()) text += ": " + text::sanitizeUtf8(e->what());
    return text + ".";
}

// A single pair that starts with a text becomes an object here, {"type":"integer"}, not an array.
Json integerSchema() { return Json{{"type", "integer"}}; }

} // namespace

// Moves the inputs into the server. offMessage and clock keep the defaults from their declarations
// and can be replaced afterwards.
MCPServer::MCPServer(bool enabled, bool appRunning, TextInput status, TextInput ports, TextInput agents,
                     SafetyInput safety, QuitInput requestQuit, LogInput log)
    : enabled(enabled), appRunning(appRunning), status(std::move(status)), ports(std::move(ports)),
      agents(std::move(agents)), safety(std::move(safety)), requestQuit(std::move(requestQuit)),
      log(std::move(log)) {}

std::string MCPServer::oversizedReply() {
    return writeCompact(errorReply(Json(), -32600, "Invalid Request: a message may hold at most 16 MiB"));
}

std::string MCPServer::parseErrorReply() { return writeCompact(errorReply(Json(), -32700, "Parse error")); }

std::optional<std::int32_t> MCPServer::intArgument(const Json* value) {
    if (!value) return std::nullopt;
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // The unsigned test must come first: is_number_integer is also true for unsigned values, and
    // one past the signed 64-bit range would be misread as an int64.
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
        // 42.0 is 42; 42.5 is no pid at all.
        const double v = value->get<double>();
        // The range test precedes the cast because converting a double that does not fit 32 bits
        // is undefined. Both limits are exact as doubles, so 2147483647.0 passes and 2147483648.0
        // does not.
        if (!std::isfinite(v) || std::trunc(v) != v || v < lo || v > hi) return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    return std::nullopt;
}

std::string MCPServer::targetSummary(std::optional<std::int32_t> pid, std::optional<std::int64_t> port,
                                     std::optional<std::int32_t> sessionPid) {
    // A session takes precedence: pid 42 with sessionPid 7 is logged as "session 7", although the
    // safety and quit inputs receive both values.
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
    // Built once on the first call and then shared by reference. C++ makes the initialization of a
    // local static thread-safe, which concurrent handle calls rely on.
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
        // No key is listed as required, so a call without a target fits the schema and is refused
        // later with kMissingTarget.
        Json target = Json::object();
        target["pid"] = integerSchema();
        target["port"] = integerSchema();
        target["sessionPid"] = integerSchema();
        // A copy, so the note added to it does not appear in the schema of safety.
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
        // Without a log input nothing is recorded, and an empty clock falls back to the current
        // time. The clock runs inside the try too, so its failure is ignored like the log's.
        if (log) log(MCPLogEntry{clock ? clock() : Timestamp::now(), tool, summary, result});
    } catch (...) {
    }
}

// The order of the checks matters. Responses and notifications leave early because they get no
// reply, then the id is settled so that later errors can carry it, and only then come depth,
// version, method and params.
std::optional<std::string> MCPServer::handle(std::string_view message) const noexcept {
    Json id;                           // null until the request's id is known and usable
    std::optional<std::string> idText; // the id's own text, where the value would change it
    // Captures idText by reference, so replies made after the id is read carry its own text.
    // Refusals before that point call writeCompact directly and carry null.
    const auto answer = [&](const Json& reply) { return withIdText(writeCompact(reply), idText); };
    try {
        auto parsed = readRequest(message);
        if (!parsed) return parseErrorReply();
        if (parsed->value.is_array())
            return writeCompact(errorReply(id, -32600, "Invalid Request: batches are not supported"));
        if (!parsed->value.is_object())
            return writeCompact(errorReply(id, -32600, "Invalid Request: a request is a JSON object"));
        const Json& request = parsed->value;
        // These pointers refer into parsed->value, which must stay unchanged until the reply is
        // built. Only idText is moved out of parsed.
        const Json* idValue = member(request, "id");
        const Json* methodValue = member(request, "method");

        // A client's answer to a request: this server sends none, so there is nothing to say.
        if (!methodValue && idValue && (request.contains("result") || request.contains("error")))
            return std::nullopt;
        // A notification is never answered, not even with an error.
        if (!idValue && methodValue && methodValue->is_string()) return std::nullopt;
        // A message with neither an id nor a method text goes on with a null id and is answered by
        // one of the checks below.
        if (idValue) {
            if (!isUsableId(*idValue, parsed->idText))
                return writeCompact(
                    errorReply(id, -32600, "Invalid Request: the id must be a text or a whole number"));
            // id stays null in this case, because withIdText looks for that null and puts the text
            // in its place. Otherwise idText stays empty and the value itself is written.
            if (idValue->is_number_float() && parsed->idText)
                idText = std::move(parsed->idText);
            else
                id = *idValue;
        }
        // Only what lies within the depth limit was built: refused whole.
        if (parsed->tooDeepIn) {
            const std::string deeper = "nested deeper than " + std::to_string(json::maxDepth) + " levels";
            if (*parsed->tooDeepIn == "params")
                return answer(errorReply(id, -32602, "Invalid params: " + deeper));
            return answer(errorReply(id, -32600, "Invalid Request: " + deeper));
        }
        // The comparison is with a text, so a numeric 2.0 is refused just like a missing member.
        const Json* version = member(request, "jsonrpc");
        if (!version || *version != "2.0")
            return answer(errorReply(id, -32600, R"(Invalid Request: "jsonrpc" must be "2.0")"));
        if (!methodValue || !methodValue->is_string())
            return answer(errorReply(id, -32600, "Invalid Request: the method must be a text"));
        const std::string method = methodValue->get<std::string>();
        const Json* params = member(request, "params");
        if (params && !params->is_object())
            return answer(errorReply(id, -32602, "Invalid params: params must be an object"));

        Json reply;
        // initialize, ping and tools/list answer even when enabled is false; that switch is read
        // only in callTool.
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
            const Json* name = params ? member(*params, "name") : nullptr;
            const Json* arguments = params ? member(*params, "arguments") : nullptr;
            // A missing, empty or non-text name is a fault in the params and gives -32602. An
            // unknown but non-empty name goes on to callTool, which logs it and answers with a
            // tool result.
            if (!name || !name->is_string() || name->get_ref<const std::string&>().empty()) {
                reply = errorReply(id, -32602, "Invalid params: name must be the name of a tool");
            } else if (arguments && !arguments->is_object()) {
                reply = errorReply(id, -32602, "Invalid params: arguments must be an object");
            } else {
                // Stands in for missing arguments, so callTool gets a reference to an object that
                // outlives the call and nothing is copied.
                static const Json none = Json::object();
                reply = resultReply(id, callTool(name->get<std::string>(), arguments ? *arguments : none));
            }
        } else {
            reply = errorReply(id, -32601, "Method not found");
        }
        return answer(reply);
    } catch (...) {
        // Building the error reply may fail as well, so the last resort is a fixed text with its
        // keys in the writer's sorted order. It carries a null id even when the id was known.
        try {
            return answer(errorReply(id, -32603, "Internal error"));
        } catch (...) {
            return std::string(
                R"({"error":{"code":-32603,"message":"Internal error"},"id":null,"jsonrpc":"2.0"})");
        }
    }
}

std::optional<std::string> MCPServer::readTarget(const Json& arguments, Target& target) {
    // Checked in this order, and the first bad value ends the search, so one call reports one
    // fault. Slots filled before it keep their values, which is why callers drop the target when a
    // text comes back.
    const std::pair<const char*, std::optional<std::int32_t>*> keys[] = {
        {"pid", &target.pid}, {"port", &target.port}, {"sessionPid", &target.sessionPid}};
    for (const auto& [key, slot] : keys) {
        const Json* value = member(arguments, key);
        if (!value || value->is_null()) continue;
        *slot = intArgument(value);
        // The port is recognized by the address of its slot, and the extra range check applies to
        // that slot alone.
        const bool isPort = slot == &target.port;
        if (*slot && (!isPort || (**slot >= 1 && **slot <= 65535))) continue;
        std::string shown = writeCompact(*value);
        // Limits the quoted value to 40 graphemes and an ellipsis, so a long text or a large
        // object cannot swell the refusal. Counting graphemes keeps the cut from splitting a
        // character.
        if (text::graphemeCount(shown) > 40) shown = text::graphemePrefix(shown, 40) + "\u2026";
        // A filled slot here means the number was read but is no port: 70000 gives "port must be a
        // port from 1 to 65535, not 70000." An empty slot means it could not be read: 42.5 gives
        // "pid must be a whole number, not 42.5."
        if (*slot) return std::string(key) + " must be a port from 1 to 65535, not " + shown + ".";
        return std::string(key) + " must be a whole number, not " + shown + ".";
    }
    return std::nullopt;
}

Json MCPServer::callTool(const std::string& name, const Json& arguments) const {
    // Tested before the name, so while the server is off even an unknown tool gets offMessage, and
    // no report, safety or quit input is called.
    if (!enabled) {
        record(name, "off", "MCP is off");
        return toolResult(offMessage, true);
    }

    if (name == "status" || name == "ports" || name == "agents") {
        // The three reports differ only in the input they call; their arguments are ignored.
        const TextInput& input = name == "status" ? status : name == "ports" ? ports : agents;
        std::string text;
        try {
            // Throwing here gives the agent a message that names the tool, where calling an empty
            // function would give the library's own text.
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
        Target target;
        if (const auto bad = readTarget(arguments, target)) {
            record("safety", "bad argument", "error");
            return toolResult(*bad, true);
        }
        const auto& [pid, port, sessionPid] = target;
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
        // The verdict itself is the logged result, so the log shows what the agent was told.
        record("safety", summary, verdict.verdict);
        Json answer = Json::object();
        answer["verdict"] = verdict.verdict;
        answer["reason"] = verdict.reason;
        // The key is written even when the verdict has no name; the agent then reads an empty
        // text.
        answer["name"] = verdict.name.value_or("");
        return toolResult(writeCompact(answer), false);
    }

    if (name == "request_quit") return callRequestQuit(arguments);

    record(name, "unknown tool", "error");
    return toolResult("Unknown tool.", true);
}

Json MCPServer::callRequestQuit(const Json& arguments) const {
    Target target;
    if (const auto bad = readTarget(arguments, target)) {
        record("request_quit", "bad argument", "error");
        return toolResult(*bad, true);
    }
    const auto& [pid, port, sessionPid] = target;
    const Json* noteValue = member(arguments, "note");
    // A null note counts as absent. Numbers, objects and other types are refused, not converted to
    // text.
    if (noteValue && !noteValue->is_null() && !noteValue->is_string()) {
        record("request_quit", "bad argument", "error");
        return toolResult("note must be a text.", true);
    }
    // Masked before anything else sees it: the inbox, the log and the app.
    const std::string note =
        SecretMasker::maskFreeText(noteValue && noteValue->is_string() ? noteValue->get<std::string>() : "");

    // Comes after the note check, so a call with a bad note and no target hears about the note
    // first.
    if (!pid && !port && !sessionPid) {
        record("request_quit", "missing target", "error");
        return toolResult(kMissingTarget, true);
    }
    const std::string summary = targetSummary(pid, port, sessionPid);

    MCPSafetyVerdict verdict;
    MCPQuitReceipt receipt;
    // Both inputs share one try: if either throws, the call is logged as an error and nothing is
    // reported as accepted.
    try {
        if (!safety) throw std::runtime_error("no safety input");
        verdict = safety(pid, port, sessionPid);
        // A request is queued only for askFirst. With any other verdict requestQuit is not called,
        // receipt keeps its defaults and the refusal branch below answers.
        if (verdict.verdict == "askFirst") {
            // The order is session, pid, port: pid 42 with port 3000 gives "pid", and port 3000
            // alone gives "port". A call with no target has already returned.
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
        // The same receipt id goes into the log and the reply, so the two can be matched.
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
    // A refusal by verdict is a completed call, so isError is false for both outcomes and the
    // agent must read accepted to tell them apart.
    return toolResult(writeCompact(answer), false);
}

} // namespace havlorn
