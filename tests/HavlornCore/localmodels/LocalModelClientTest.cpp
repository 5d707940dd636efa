/*
 * Runs the local model client over real HTTP against small scripted servers on 127.0.0.1. Each
 * test starts a server with a fixed reply or behaviour, points a client at its port, and then
 * checks both the parsed result and the requests or connections the server saw. Any failure to get
 * a usable answer must come back as no value, which is different from an empty model list. The
 * tests also set limits on where requests may go and how long a silent server can hold the client.
 */
#include "HavlornCore/localmodels/LocalModelAPI.h"
#include "HavlornCore/localmodels/LocalModelClient.h"
#include "HavlornCore/localmodels/linux/CurlLocalHTTP.h"
#include "HavlornCore/support/ScriptedSocketServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace havlorn;
using test::ScriptedSocketServer;

namespace {

// Small servers on 127.0.0.1 that reply as Ollama and LM Studio do. An
// http_proxy pointing at a dead port proves no proxy is used.
class LocalModelClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("http_proxy", "http://127.0.0.1:9", 1);
        ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
        ::setenv("NO_PROXY", "", 1);
    }
    // The environment belongs to the whole process, so the dead proxy must be removed before tests
    // outside this fixture run.
    void TearDown() override {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        ::unsetenv("NO_PROXY");
    }

    // Sends the same reply to every request. The handler holds its own copies of status and body
    // because it runs after this function has returned.
    static std::unique_ptr<ScriptedSocketServer> replying(int status, std::string body) {
        return ScriptedSocketServer::tcp("127.0.0.1", [status, body](int fd, const std::string&) {
            ScriptedSocketServer::sendAll(fd, ScriptedSocketServer::httpReply(status, body));
        });
    }

    // Tests that use only Ollama leave the LM Studio port at 1, where no test starts a server.
    static LocalModelClient clientFor(std::uint16_t ollamaPort, std::uint16_t lmStudioPort = 1) {
        return LocalModelClient(std::make_shared<CurlLocalHTTP>(), LocalModelPorts{ollamaPort, lmStudioPort});
    }
};

// Uses the steady clock, so a change of the system time cannot distort the limits checked below.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST_F(LocalModelClientTest, ListsModelsOfBothServers) {
    auto ollama = replying(200, R"({"models":[{"name":"llama3:8b","model":"llama3:8b","size":4661224676,)"
                                R"("size_vram":4661224676,"expires_at":"2030-01-01T10:00:00.123456789+01:00"}]})");
    auto studio = replying(200, R"({"object":"list","data":[{"id":"qwen2.5-7b","state":"loaded"},)"
                                R"({"id":"phi-3","state":"not-loaded"}]})");
    auto client = clientFor(ollama->port(), studio->port());

    auto fromOllama = client.loaded(LocalModelProvider::ollama);
    ASSERT_TRUE(fromOllama);
    ASSERT_EQ(fromOllama->size(), 1u);
    EXPECT_EQ((*fromOllama)[0].id(), "ollama:llama3:8b");
    // The size is above 4294967296, so it would not survive a 32-bit integer.
    EXPECT_EQ((*fromOllama)[0].sizeBytes, 4661224676u);
    // 10:00 at +01:00 is 09:00 UTC, and the fraction .123456789 is cut to .123.
    EXPECT_EQ((*fromOllama)[0].expiresAt, *Timestamp::parseRfc3339("2030-01-01T09:00:00.123Z"));
    ASSERT_EQ(ollama->requests().size(), 1u);
    // rfind with position 0 looks only at the start of the text, so a result of 0 means the
    // request begins this way.
    EXPECT_EQ(ollama->requests()[0].rfind("GET /api/ps HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u);

    auto fromStudio = client.loaded(LocalModelProvider::lmStudio);
    ASSERT_TRUE(fromStudio);
    ASSERT_EQ(fromStudio->size(), 1u);
    EXPECT_EQ((*fromStudio)[0].name, "qwen2.5-7b");
    EXPECT_EQ(studio->requests().at(0).rfind("GET /api/v0/models HTTP/1.1", 0), 0u);
}

TEST_F(LocalModelClientTest, NoUsableAnswerIsNothing) {
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    // The body sent with status 500 would parse as an empty list, so the status alone must reject
    // it. The last case has status 200 but the LM Studio shape, which the Ollama parser refuses.
    for (const Case& c : {Case{"not found", 404, "{}"}, Case{"server error", 500, R"({"models":[]})"},
                          Case{"wrong shape", 200, R"({"data":[]})"}}) {
        auto server = replying(c.status, c.body);
        EXPECT_FALSE(clientFor(server->port()).loaded(LocalModelProvider::ollama)) << c.name;
    }
    auto empty = replying(200, R"({"models":[]})");
    EXPECT_EQ(clientFor(empty->port()).loaded(LocalModelProvider::ollama), std::vector<LoadedModel>{});

    // Nothing listening: nothing, promptly.
    std::uint16_t closedPort;
    { closedPort = replying(200, "{}")->port(); }
    // The server was destroyed at the end of the block above, so the connection is refused right
    // away and the time limit can stay well below that of a silent server.
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(clientFor(closedPort).loaded(LocalModelProvider::ollama));
    EXPECT_LT(secondsSince(started), 1.0);
}

TEST_F(LocalModelClientTest, SilentServerGivesUpAfterTwoSeconds) {
    // The handler would hold the connection for up to 8 s, longer than the upper limit below, so
    // the client itself has to give up.
    auto silent = ScriptedSocketServer::tcp("127.0.0.1",
                                            [](int fd, const std::string&) { ScriptedSocketServer::waitForClose(fd, 8000); });
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(clientFor(silent->port()).loaded(LocalModelProvider::ollama));
    const double took = secondsSince(started);
    // The lower limit shows that the client really waited; the upper one leaves room for a slow
    // machine.
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 4.0);
}

TEST_F(LocalModelClientTest, UnloadPostsKeepAliveZeroToOllamaOnly) {
    auto ollama = replying(200, R"({"model":"llama3:8b","done":true,"done_reason":"unload"})");
    auto client = clientFor(ollama->port());
    EXPECT_TRUE(client.unload(LoadedModel{LocalModelProvider::ollama, "llama3:8b", std::nullopt, std::nullopt}));
    ASSERT_EQ(ollama->requests().size(), 1u);
    const std::string request = ollama->requests()[0];
    EXPECT_EQ(request.rfind("POST /api/generate HTTP/1.1", 0), 0u);
    EXPECT_NE(request.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    // The body starts four characters after the start of the blank line that ends the headers.
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), R"({"keep_alive":0,"model":"llama3:8b"})");

    EXPECT_FALSE(client.unload(LoadedModel{LocalModelProvider::lmStudio, "qwen", std::nullopt, std::nullopt}));
    // The count is still 1, so the LM Studio call was not sent to the Ollama server instead.
    EXPECT_EQ(ollama->requests().size(), 1u);

    auto refusing = replying(404, R"({"error":"model not found"})");
    EXPECT_FALSE(clientFor(refusing->port()).unload(
        LoadedModel{LocalModelProvider::ollama, "gone", std::nullopt, std::nullopt}));
}

TEST_F(LocalModelClientTest, OnlyLoopbackURLsAreSent) {
    auto server = replying(200, "{}");
    CurlLocalHTTP http;
    const std::string port = std::to_string(server->port());
    for (const std::string& url : {"http://localhost:" + port + "/api/ps", "http://127.0.0.2:" + port + "/",
                                  "https://127.0.0.1:" + port + "/", std::string("file://127.0.0.1/etc/passwd"),
                                  "http://127.0.0.1@10.0.0.1:" + port + "/", std::string("not a url")}) {
        try {
            http.get(url);
            ADD_FAILURE() << url;
        } catch (const LocalHTTPError& e) {
            // The kind matters: a connection error would mean the URL had been tried.
            EXPECT_EQ(e.kind(), LocalHTTPError::Kind::unsupportedURL) << url;
        }
    }
    // Must come before the permitted request below, which does connect.
    EXPECT_EQ(server->connections(), 0);
    EXPECT_EQ(http.get("http://127.0.0.1:" + port + "/api/ps"), "{}");
}

TEST_F(LocalModelClientTest, RedirectsAreNotFollowed) {
    // Declared before the redirecting server, whose handler refers to it, so it is destroyed after
    // that server.
    auto target = replying(200, R"({"models":[{"name":"elsewhere"}]})");
    auto redirecting = ScriptedSocketServer::tcp("127.0.0.1", [&](int fd, const std::string&) {
        ScriptedSocketServer::sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" +
                                              std::to_string(target->port()) + "/api/ps\r\nContent-Length: 0\r\n\r\n");
    });
    EXPECT_FALSE(clientFor(redirecting->port()).loaded(LocalModelProvider::ollama));
    // The target would have answered with a valid list, so the connection count shows directly
    // that the redirect was not followed.
    EXPECT_EQ(target->connections(), 0);
}
