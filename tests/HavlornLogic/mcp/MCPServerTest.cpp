#include "HavlornLogic/mcp/MCPServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace havlorn {
namespace {

struct Calls {
    std::vector<MCPLogEntry> log;
    std::vector<std::tuple<std::string, std::optional<std::int32_t>, std::optional<std::int32_t>,
                           std::optional<std::int32_t>, std::string>>
        quits;
    std::vector<
        std::tuple<std::optional<std::int32_t>, std::optional<std::int32_t>, std::optional<std::int32_t>>>
        safety;
    MCPSafetyVerdict verdict{"askFirst", "Havlorn will ask you in the app before it stops anything.", "node"};
};

MCPServer makeServer(Calls& calls, bool enabled = true, bool appRunning = true) {
    MCPServer server(
        enabled, appRunning, [] { return std::string("STATUS/TEXT"); }, [] { return std::string("PORTS"); },
        [] { return std::string("AGENTS"); },
        [&calls](auto pid, auto port, auto session) {
            calls.safety.emplace_back(pid, port, session);
            return calls.verdict;
        },
        [&calls](const std::string& kind, auto pid, auto port, auto session, const std::string& note) {
            calls.quits.emplace_back(kind, pid, port, session, note);
            return MCPQuitReceipt{"REQ-1", ""};
        },
        [&calls](const MCPLogEntry& e) { calls.log.push_back(e); });
    server.clock = [] { return Timestamp::fromSecondsSince1970(1000); };
    return server;
}

Json reply(const MCPServer& server, const std::string& message) {
    const auto text = server.handle(message);
    EXPECT_TRUE(text);
    return text ? json::parse(*text).value_or(Json()) : Json();
}

Json call(const MCPServer& server, const Json& params) {
    Json request = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", params}};
    return reply(server, request.dump())["result"];
}

std::string resultText(const Json& result) { return result["content"][0]["text"].get<std::string>(); }

struct ConformanceCase {
    const char* what;
    std::string message;
    std::optional<std::string> reply; // nullopt: no reply at all
};

// Each message alone, the reply compared whole; null where the id is unknown.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(MCPServer, JsonRpcConformance) {
    const std::string ping = R"("method":"ping")";
    const std::string pastLimit = nestedArrays(json::maxDepth);
    const auto error = [](int code, const char* id) {
        return std::string(R"({"error":{"code":)") + std::to_string(code) + R"(},"id":)" + id +
               R"(,"jsonrpc":"2.0"})";
    };
    const ConformanceCase cases[] = {
        {"ping with a number id", R"({"jsonrpc":"2.0","id":7,)" + ping + "}",
         R"({"id":7,"jsonrpc":"2.0","result":{}})"},
        {"string id comes back as sent", R"({"jsonrpc":"2.0","id":"a/b",)" + ping + "}",
         R"({"id":"a\/b","jsonrpc":"2.0","result":{}})"},
        {"whole number written as a fraction", R"({"jsonrpc":"2.0","id":3.0,)" + ping + "}",
         R"({"id":3.0,"jsonrpc":"2.0","result":{}})"},
        {"unknown method", R"({"jsonrpc":"2.0","id":5,"method":"nope"})", error(-32601, "5")},
        {"not JSON", "not json", error(-32700, "null")},
        {"bad UTF-8", "{\"a\":\xff}", error(-32700, "null")},
        {"a batch", R"([{"jsonrpc":"2.0","id":1,)" + ping + "}]", error(-32600, "null")},
        {"an empty batch", "[]", error(-32600, "null")},
        {"a JSON text that is no object", R"("text")", error(-32600, "null")},
        {"object id", R"({"jsonrpc":"2.0","id":{},)" + ping + "}", error(-32600, "null")},
        {"array id", R"({"jsonrpc":"2.0","id":[1],)" + ping + "}", error(-32600, "null")},
        {"boolean id", R"({"jsonrpc":"2.0","id":true,)" + ping + "}", error(-32600, "null")},
        {"fractional id", R"({"jsonrpc":"2.0","id":1.5,)" + ping + "}", error(-32600, "null")},
        {"null id", R"({"jsonrpc":"2.0","id":null,)" + ping + "}", error(-32600, "null")},
        {"no jsonrpc member", R"({"id":4,)" + ping + "}", error(-32600, "4")},
        {"wrong jsonrpc version", R"({"jsonrpc":"1.0","id":4,)" + ping + "}", error(-32600, "4")},
        {"no method", R"({"jsonrpc":"2.0","id":4})", error(-32600, "4")},
        {"method not a text", R"({"jsonrpc":"2.0","id":4,"method":3})", error(-32600, "4")},
        {"params a text", R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":"status"})",
         error(-32602, "6")},
        {"params an array", R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":[]})",
         error(-32602, "6")},
        {"params null", R"({"jsonrpc":"2.0","id":6,"method":"ping","params":null})", error(-32602, "6")},
        {"tool name missing", R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{}})",
         error(-32602, "6")},
        {"tool name not a text", R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":1}})",
         error(-32602, "6")},
        {"arguments not an object",
         R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"status","arguments":[1]}})",
         error(-32602, "6")},
        {"a notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {"a notification of an unknown method", R"({"jsonrpc":"2.0","method":"nope"})", std::nullopt},
        {"a notification with bad params", R"({"jsonrpc":"2.0","method":"ping","params":1})", std::nullopt},
        {"a tool call sent as a notification",
         R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"status"}})", std::nullopt},
        {"a response from the client", R"({"jsonrpc":"2.0","id":9,"result":{}})", std::nullopt},
        {"params nested down to the depth limit",
         R"({"jsonrpc":"2.0","id":6,"method":"ping","params":{"a":)" + nestedArrays(json::maxDepth - 2) +
             "}}",
         R"({"id":6,"jsonrpc":"2.0","result":{}})"},
        {"arguments nested past the depth limit",
         R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"status","arguments":{"a":)" +
             pastLimit + "}}}",
         error(-32602, "6")},
        {"a member nested past the depth limit, the id after it",
         R"({"jsonrpc":"2.0","x":)" + pastLimit + R"(,"id":6,)" + ping + "}", error(-32600, "6")},
        {"an id nested past the depth limit", R"({"jsonrpc":"2.0","id":)" + pastLimit + "," + ping + "}",
         error(-32600, "null")},
        {"a notification nested past the depth limit",
         R"({"jsonrpc":"2.0","method":"ping","params":{"a":)" + pastLimit + "}}", std::nullopt},
    };
    for (const auto& c : cases) {
        Calls calls;
        const auto server = makeServer(calls);
        const auto got = server.handle(c.message);
        if (!c.reply) {
            EXPECT_EQ(got, std::nullopt) << c.what;
        } else {
            ASSERT_TRUE(got) << c.what;
            auto value = json::parse(*got).value_or(Json());
            if (value.contains("error")) {
                EXPECT_TRUE(value["error"]["message"].is_string()) << c.what;
                value["error"].erase("message");
            }
            EXPECT_EQ(value, json::parse(*c.reply).value()) << c.what << ": " << *got;
        }
        EXPECT_TRUE(calls.log.empty()) << c.what;
    }
}

// A number id comes back as the very text it was sent in, also past the
// 64-bit range where the parsed value is only a double; a number that is no
// whole one is refused with -32600 and a null id.
TEST(MCPServer, NumberIdsComeBackAsTheirOwnText) {
    const char* const echoed[] = {
        "7",
        "123456789012345678901234567890",
        "-123456789012345678901234567890",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e3",
        "3.0",
        "1.5e300",
        "100e-2",
    };
    Calls calls;
    const auto server = makeServer(calls);
    for (const std::string id : echoed) {
        EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"),
                  R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})");
        EXPECT_EQ(server.handle(R"({"id":)" + id + R"(,"method":"nope","jsonrpc":"2.0"})"),
                  R"({"error":{"code":-32601,"message":"Method not found"},"id":)" + id +
                      R"(,"jsonrpc":"2.0"})");
    }
    // The last "id" counts, as in the parsed request; one inside params is no id.
    EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":1e40,"id":"a","method":"ping"})"),
              R"({"id":"a","jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"id":1e40}})"),
              R"({"id":5,"jsonrpc":"2.0","result":{}})");

    const auto code = [&](const std::string& id) {
        const auto reply =
            json::parse(server.handle(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})").value_or(""))
                .value_or(Json());
        EXPECT_TRUE(reply.contains("id") && reply["id"].is_null()) << id;
        return reply["error"]["code"];
    };
    EXPECT_EQ(code("1.5"), -32600);
    EXPECT_EQ(code("123456789012345678901234567890.5"), -32600);
    EXPECT_EQ(code("1e-3"), -32600);
    EXPECT_EQ(code("1e400"), -32700);
}

TEST(MCPServer, InitializeAndListWorkWhileOff) {
    Calls calls;
    const auto server = makeServer(calls, false);
    const auto init =
        reply(server,
              R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    EXPECT_EQ(init["result"]["protocolVersion"], "2024-11-05");
    EXPECT_EQ(init["result"]["serverInfo"], (Json{{"name", "havlorn"}, {"version", std::string(version)}}));
    EXPECT_EQ(init["result"]["capabilities"], json::parse(R"({"tools":{}})").value());
    EXPECT_EQ(init["result"]["instructions"], std::string(MCPServer::instructions));
    const auto tools = reply(server, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})")["result"]["tools"];
    ASSERT_EQ(tools.size(), 5u);
    EXPECT_EQ(tools[4]["name"], "request_quit");
    EXPECT_EQ(tools[4]["inputSchema"]["properties"]["note"]["type"], "string");
    EXPECT_EQ(tools[3]["inputSchema"]["properties"]["sessionPid"]["type"], "integer");

    const auto off = call(server, {{"name", "status"}});
    EXPECT_EQ(resultText(off), std::string(MCPServer::defaultOffMessage));
    EXPECT_TRUE(off["isError"].get<bool>());
    ASSERT_EQ(calls.log.size(), 1u);
    EXPECT_EQ(calls.log[0].summary, "off");
    EXPECT_EQ(calls.log[0].result, "MCP is off");
    EXPECT_TRUE(calls.safety.empty());
}

TEST(MCPServer, ReportToolsPassTheirTextThrough) {
    Calls calls;
    const auto server = makeServer(calls);
    const auto status = call(server, {{"name", "status"}});
    EXPECT_EQ(resultText(status), "STATUS/TEXT");
    EXPECT_FALSE(status["isError"].get<bool>());
    EXPECT_NE(server.handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"status"}})")
                  ->find("STATUS\\/TEXT"),
              std::string::npos);
    ASSERT_EQ(calls.log.size(), 2u);
    EXPECT_EQ(calls.log[0], (MCPLogEntry{Timestamp::fromSecondsSince1970(1000), "status", "status", "ok"}));

    const auto unknown = call(server, {{"name", "nope"}});
    EXPECT_EQ(resultText(unknown), "Unknown tool.");
    EXPECT_EQ(calls.log.back().tool, "nope");
    EXPECT_EQ(calls.log.back().summary, "unknown tool");
}

TEST(MCPServer, SafetyTargetsAndArgumentReading) {
    Calls calls;
    const auto server = makeServer(calls);
    const auto missing = call(server, {{"name", "safety"}, {"arguments", {{"pid", nullptr}}}});
    EXPECT_EQ(resultText(missing), "Say which pid, port or sessionPid.");
    EXPECT_TRUE(missing["isError"].get<bool>());
    EXPECT_EQ(calls.log.back().summary, "missing target");

    call(server, {{"name", "safety"}, {"arguments", {{"pid", 42}, {"port", 3000}}}});
    EXPECT_EQ(calls.log.back().summary, "pid 42 port 3000");
    EXPECT_EQ(calls.log.back().result, "askFirst");
    call(server, {{"name", "safety"}, {"arguments", {{"pid", 42}, {"sessionPid", 7}}}});
    EXPECT_EQ(calls.log.back().summary, "session 7");

    calls.verdict = MCPSafetyVerdict{"leaveAlone", "Nothing of yours matches.", std::nullopt};
    const auto answer = call(server, {{"name", "safety"}, {"arguments", {{"pid", 42.0}}}});
    EXPECT_EQ(resultText(answer),
              R"({"name":"","reason":"Nothing of yours matches.","verdict":"leaveAlone"})");
    EXPECT_EQ(std::get<0>(calls.safety.back()), 42);
    const Json lowest = -2147483648LL;
    EXPECT_EQ(MCPServer::intArgument(&lowest), INT32_MIN);
}

// Arguments nested far past the limit (a line that once ended the server)
// are refused by name before any input is asked or anything is logged.
TEST(MCPServer, ArgumentsNestedPastTheLimitAreRefusedWithTheRequestId) {
    const std::string deep = nestedArrays(105'000);
    for (const std::string& arguments : {R"({"a":)" + deep + "}", R"({"pid":)" + deep + "}"}) {
        for (const char* tool : {"status", "safety"}) {
            Calls calls;
            const auto server = makeServer(calls);
            const std::string message =
                R"({"jsonrpc":"2.0","id":"deep","method":"tools/call","params":{"name":")" +
                std::string(tool) + R"(","arguments":)" + arguments + "}}";
            EXPECT_EQ(server.handle(message),
                      R"({"error":{"code":-32602,"message":"Invalid params: nested deeper than 512 levels"},)"
                      R"("id":"deep","jsonrpc":"2.0"})");
            EXPECT_TRUE(calls.log.empty());
            EXPECT_TRUE(calls.safety.empty());
        }
    }
}

// A target that is not a whole 32-bit number is refused as it is, never cut,
// wrapped or read as absent: the tool names the argument and asks nothing.
TEST(MCPServer, TargetsThatAreNoWholeNumbersAreRefused) {
    const Json bad[] = {Json(42.9),          Json(-3.7), Json(4294967338LL),
                        Json(-2147483649LL), Json(1e20), Json(18446744073709551615ULL),
                        Json("42"),          Json(true), Json::array({42}),
                        Json::object()};
    for (const char* tool : {"safety", "request_quit"}) {
        for (const char* key : {"pid", "port", "sessionPid"}) {
            for (const auto& value : bad) {
                Calls calls;
                const auto server = makeServer(calls);
                Json arguments = {{"pid", 42}};
                arguments[key] = value;
                const auto result = call(server, {{"name", tool}, {"arguments", arguments}});
                const std::string what = std::string(tool) + " " + key + "=" + value.dump();
                EXPECT_TRUE(result["isError"].get<bool>()) << what;
                EXPECT_NE(resultText(result).find(key), std::string::npos)
                    << what << ": " << resultText(result);
                EXPECT_TRUE(calls.safety.empty()) << what;
                EXPECT_TRUE(calls.quits.empty()) << what;
                ASSERT_FALSE(calls.log.empty()) << what;
                EXPECT_EQ(calls.log.back().result, "error") << what;
            }
        }
    }
}

// A port is a number from 1 to 65535: any other whole number is a bad
// argument, not a target that matches nothing.
TEST(MCPServer, PortsOutsideTheirRangeAreRefused) {
    const std::pair<Json, std::optional<std::string>> cases[] = {
        {Json(70000), "port must be a port from 1 to 65535, not 70000."},
        {Json(65536), "port must be a port from 1 to 65535, not 65536."},
        {Json(0), "port must be a port from 1 to 65535, not 0."},
        {Json(-80), "port must be a port from 1 to 65535, not -80."},
        {Json(1), std::nullopt},
        {Json(65535.0), std::nullopt},
    };
    for (const char* tool : {"safety", "request_quit"}) {
        for (const auto& [port, refusal] : cases) {
            Calls calls;
            const auto server = makeServer(calls);
            const auto result = call(server, {{"name", tool}, {"arguments", {{"port", port}}}});
            const std::string what = std::string(tool) + " port " + port.dump();
            EXPECT_EQ(result["isError"].get<bool>(), refusal.has_value()) << what;
            EXPECT_EQ(calls.safety.size(), refusal ? 0u : 1u) << what;
            if (refusal) {
                EXPECT_EQ(resultText(result), *refusal) << what;
                EXPECT_EQ(calls.log.back().summary, "bad argument") << what;
            }
        }
    }
}

// Whatever the agent writes in a note reaches the inbox masked; the rest of
// the note stays as written.
TEST(MCPServer, QuitNotesAreMaskedBeforeTheyAreQueued) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"stop it, the db is postgres://app:hunter2@db.internal:5432/app", {"hunter2"}},
        {"run with PGPASSWORD=hunter2 psql", {"hunter2"}},
        {"password: hunter2", {"hunter2"}},
        {R"({"password":"hunter2"})", {"hunter2"}},
        {"keys AKIAIOSFODNN7EXAMPLE and wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
         {"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI", "bPxRfiCYEXAMPLEKEY"}},
        {"Authorization: Bearer "
         "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.dBjftJeZ4CVPmB92K27uhbUJU1p1r_wW1gFWFOEjXk",
         {"eyJ", "dBjftJeZ4CVPmB92K27uhbUJU1p1r_wW1gFWFOEjXk"}},
        {"here it is:\n-----BEGIN OPENSSH PRIVATE "
         "KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\nQyNTUxOQAAACDx\n"
         "-----END OPENSSH PRIVATE KEY-----\nthanks",
         {"b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ", "QyNTUxOQAAACDx"}},
        {"use --token abc", {"abc"}},
    };
    for (const auto& [note, secrets] : cases) {
        Calls calls;
        const auto server = makeServer(calls);
        call(server, {{"name", "request_quit"}, {"arguments", {{"pid", 42}, {"note", note}}}});
        ASSERT_EQ(calls.quits.size(), 1u) << note;
        const std::string& queued = std::get<4>(calls.quits[0]);
        for (const auto& secret : secrets)
            EXPECT_EQ(queued.find(secret), std::string::npos) << note << " -> " << queued;
        EXPECT_NE(queued.find("\u2022\u2022\u2022"), std::string::npos) << queued;
    }
    Calls calls;
    const auto server = makeServer(calls);
    const std::string plain = "The dev server on port 3000\tis stuck;  please stop it.\nThanks";
    call(server, {{"name", "request_quit"}, {"arguments", {{"pid", 42}, {"note", plain}}}});
    ASSERT_EQ(calls.quits.size(), 1u);
    EXPECT_EQ(std::get<4>(calls.quits[0]), plain);
}

TEST(MCPServer, RequestQuitQueuesOnlyWhenAskFirst) {
    Calls calls;
    auto server = makeServer(calls, true, false);
    const auto queued = call(server, {{"name", "request_quit"}, {"arguments", {{"pid", 42}}}});
    ASSERT_EQ(calls.quits.size(), 1u);
    EXPECT_EQ(calls.quits[0],
              std::make_tuple(std::string("pid"), std::optional<std::int32_t>(42),
                              std::optional<std::int32_t>(), std::optional<std::int32_t>(), std::string()));
    EXPECT_EQ(
        json::parse(resultText(queued)).value(),
        json::parse(
            R"({"accepted":true,"appRunning":false,"message":"Havlorn isn't open. The request waits until you open it, and nothing stops until you confirm there.","requestId":"REQ-1","verdict":"askFirst"})")
            .value());
    EXPECT_EQ(calls.log.back().result, "needs confirmation REQ-1");

    server.appRunning = true;
    call(server, {{"name", "request_quit"}, {"arguments", {{"port", 3000}, {"note", "use --token abc"}}}});
    EXPECT_EQ(std::get<0>(calls.quits.back()), "port");
    EXPECT_EQ(std::get<4>(calls.quits.back()), "use --token \u2022\u2022\u2022");
    const auto running = call(
        server, {{"name", "request_quit"}, {"arguments", {{"port", 3000}, {"pid", 9}, {"sessionPid", 8}}}});
    EXPECT_EQ(std::get<0>(calls.quits.back()), "session");
    EXPECT_NE(resultText(running).find("Havlorn will ask you in the app. Nothing stops until you confirm."),
              std::string::npos);

    calls.verdict = MCPSafetyVerdict{"leaveAlone", "Owned by another user.", "sshd"};
    const auto refused = call(server, {{"name", "request_quit"}, {"arguments", {{"pid", 1}}}});
    EXPECT_EQ(calls.quits.size(), 3u);
    EXPECT_EQ(resultText(refused),
              R"({"accepted":false,"reason":"Owned by another user.","verdict":"leaveAlone"})");
    EXPECT_FALSE(refused["isError"].get<bool>());
    EXPECT_EQ(calls.log.back().result, "refused: Owned by another user.");

    call(server, {{"name", "request_quit"}, {"arguments", {{"note", "x"}}}});
    EXPECT_EQ(calls.log.back().summary, "missing target");
}

TEST(MCPServer, FailingInputsBecomeErrorResultsNeverEmptyObjects) {
    Calls calls;
    auto server = makeServer(calls);
    server.status = []() -> std::string { throw std::runtime_error("snapshot failed"); };
    server.safety = [](auto, auto, auto) -> MCPSafetyVerdict { throw 42; };
    server.log = [](const MCPLogEntry&) { throw std::runtime_error("disk full"); };
    const auto status = call(server, {{"name", "status"}});
    EXPECT_TRUE(status["isError"].get<bool>());
    EXPECT_EQ(resultText(status), "Havlorn could not answer that right now: snapshot failed.");
    const auto quit = call(server, {{"name", "request_quit"}, {"arguments", {{"pid", 1}}}});
    EXPECT_TRUE(quit["isError"].get<bool>());
    server.ports = nullptr;
    EXPECT_TRUE(call(server, {{"name", "ports"}})["isError"].get<bool>());
}

TEST(MCPServer, FramingErrorReplies) {
    EXPECT_EQ(json::parse(MCPServer::oversizedReply()).value()["error"]["code"], -32600);
    EXPECT_TRUE(json::parse(MCPServer::oversizedReply()).value()["id"].is_null());
    EXPECT_EQ(MCPServer::parseErrorReply(),
              R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
}

} // namespace
} // namespace havlorn
