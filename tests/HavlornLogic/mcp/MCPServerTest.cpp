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

TEST(MCPServer, IdsNotificationsAndUnknownMethods) {
    Calls calls;
    const auto server = makeServer(calls);
    EXPECT_FALSE(server.handle(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    EXPECT_EQ(reply(server, R"({"id":5,"method":"notifications/initialized"})"),
              json::parse(R"({"error":{"code":-32601,"message":"Method not found"},"id":5,"jsonrpc":"2.0"})")
                  .value());
    EXPECT_EQ(*server.handle(R"({"id":"a/b","method":"ping"})"),
              R"({"id":"a\/b","jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(*server.handle(R"({"method":"ping"})"), R"({"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(*server.handle(R"({"id":null,"method":"ping"})"), R"({"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(reply(server, R"({"id":7,"method":"ping"})")["id"], 7);
    for (const char* bad : {"[{\"id\":1,\"method\":\"ping\"}]", "not json", "\"text\"", "{\"a\":\xff}"})
        EXPECT_EQ(*server.handle(bad), R"({"error":{"code":-32700,"message":"Parse error"},"jsonrpc":"2.0"})")
            << bad;
    EXPECT_EQ(reply(server, R"({"id":1})")["error"]["code"], -32601);
    EXPECT_TRUE(calls.log.empty());
}

TEST(MCPServer, InitializeAndListWorkWhileOff) {
    Calls calls;
    const auto server = makeServer(calls, false);
    const auto init =
        reply(server, R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    EXPECT_EQ(init["result"]["protocolVersion"], "2024-11-05");
    EXPECT_EQ(init["result"]["serverInfo"], json::parse(R"({"name":"havlorn","version":"1.3.0"})").value());
    EXPECT_EQ(init["result"]["capabilities"], json::parse(R"({"tools":{}})").value());
    EXPECT_EQ(init["result"]["instructions"], std::string(MCPServer::instructions));
    const auto tools = reply(server, R"({"id":2,"method":"tools/list"})")["result"]["tools"];
    ASSERT_EQ(tools.size(), 5u);
    EXPECT_EQ(tools[4]["name"], "request_quit");
    EXPECT_EQ(tools[4]["inputSchema"]["properties"]["note"]["type"], "string");
    EXPECT_EQ(tools[3]["inputSchema"]["properties"]["sessionPid"]["type"], "integer");

    const auto off = call(server, {{"name", "status"}});
    EXPECT_EQ(resultText(off), std::string(MCPServer::defaultOffMessage));
    EXPECT_TRUE(off["isError"].get<bool>());
    call(server, Json::object());
    ASSERT_EQ(calls.log.size(), 2u);
    EXPECT_EQ(calls.log[0].summary, "off");
    EXPECT_EQ(calls.log[0].result, "MCP is off");
    EXPECT_EQ(calls.log[1].tool, "tools/call");
    EXPECT_TRUE(calls.safety.empty());
}

TEST(MCPServer, ReportToolsPassTheirTextThrough) {
    Calls calls;
    const auto server = makeServer(calls);
    const auto status = call(server, {{"name", "status"}});
    EXPECT_EQ(resultText(status), "STATUS/TEXT");
    EXPECT_FALSE(status["isError"].get<bool>());
    EXPECT_NE(
        server.handle(R"({"id":1,"method":"tools/call","params":{"name":"status"}})")->find("STATUS\\/TEXT"),
        std::string::npos);
    ASSERT_EQ(calls.log.size(), 2u);
    EXPECT_EQ(calls.log[0], (MCPLogEntry{Timestamp::fromSecondsSince1970(1000), "status", "status", "ok"}));

    const auto unknown = call(server, {{"name", "nope"}});
    EXPECT_EQ(resultText(unknown), "Unknown tool.");
    const auto noParams = reply(server, R"({"id":3,"method":"tools/call"})")["result"];
    EXPECT_EQ(resultText(noParams), "Unknown tool.");
    EXPECT_EQ(calls.log.back().tool, "tools/call");
    EXPECT_EQ(calls.log.back().summary, "unknown tool");
}

TEST(MCPServer, SafetyTargetsAndArgumentReading) {
    Calls calls;
    const auto server = makeServer(calls);
    const auto missing = call(server, {{"name", "safety"}, {"arguments", {{"pid", "42"}, {"port", true}}}});
    EXPECT_EQ(resultText(missing), "Say which pid, port or sessionPid.");
    EXPECT_TRUE(missing["isError"].get<bool>());
    EXPECT_EQ(calls.log.back().summary, "missing target");

    call(server, {{"name", "safety"}, {"arguments", {{"pid", 42}, {"port", 3000}}}});
    EXPECT_EQ(calls.log.back().summary, "pid 42 port 3000");
    EXPECT_EQ(calls.log.back().result, "askFirst");
    call(server, {{"name", "safety"}, {"arguments", {{"pid", 42}, {"sessionPid", 7}}}});
    EXPECT_EQ(calls.log.back().summary, "session 7");

    calls.verdict = MCPSafetyVerdict{"leaveAlone", "Nothing of yours matches.", std::nullopt};
    const auto answer = call(server, {{"name", "safety"}, {"arguments", {{"pid", 42.9}}}});
    EXPECT_EQ(resultText(answer),
              R"({"name":"","reason":"Nothing of yours matches.","verdict":"leaveAlone"})");
    EXPECT_EQ(std::get<0>(calls.safety.back()), 42);

    // Out of 32-bit range counts as absent, never wraps.
    const Json cases[] = {
        Json(4294967338LL), Json(-2147483649LL), Json(1e20),    Json(18446744073709551615ULL),
        Json(nullptr),      Json::array(),       Json::object()};
    for (const auto& v : cases)
        EXPECT_EQ(MCPServer::intArgument(&v), std::nullopt) << v.dump();
    const Json neg = -2147483648LL;
    EXPECT_EQ(MCPServer::intArgument(&neg), INT32_MIN);
    const Json frac = -3.7;
    EXPECT_EQ(MCPServer::intArgument(&frac), -3);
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
    EXPECT_FALSE(json::parse(MCPServer::oversizedReply()).value().contains("id"));
    EXPECT_EQ(MCPServer::parseErrorReply(),
              R"({"error":{"code":-32700,"message":"Parse error"},"jsonrpc":"2.0"})");
}

} // namespace
} // namespace havlorn
