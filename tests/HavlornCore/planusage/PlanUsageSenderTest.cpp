// Sends the plan-usage request to a TLS server on 127.0.0.1 (openssl s_server
// with a throwaway certificate made here). The real endpoint is never contacted.
#include "HavlornCore/planusage/linux/PlanUsageSender.h"
#include "HavlornCore/planusage/PlanUsageRequest.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ScriptedSocketServer.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace havlorn;
using test::ChildProcess;

namespace {

std::uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool waitFor(const std::function<bool()>& condition, double seconds) {
    return test::waitUntil(condition, std::chrono::duration<double>(seconds), std::chrono::milliseconds(20));
}

class PlanUsageSenderTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string cert = (dir / "cert.pem").string();
    std::string key = (dir / "key.pem").string();

    void SetUp() override {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
        auto [code, out] = ChildProcess::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                              "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                                              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                              "subjectAltName=IP:127.0.0.1"});
        ASSERT_EQ(code, 0) << out;
    }

    struct Exchange {
        PlanUsageResponse response;
        std::string request; // as the server received it
    };

    // One request against a one-shot TLS server that answers `reply`.
    Exchange exchange(const std::string& reply, std::optional<std::string> caFile, const std::string& token = "tok-123") {
        const std::uint16_t port = freePort();
        const std::string log = (dir / ("s_server-" + std::to_string(port) + ".log")).string();
        ChildProcess server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert,
                             "-key", key, "-naccept", "1"},
                            log, test::homelessEnvironment(), std::nullopt, /*keepInputOpen=*/true);
        EXPECT_TRUE(
            waitFor([&] { return test::readFileOrEmpty(log).find("ACCEPT") != std::string::npos; }, 60))
            << test::readFileOrEmpty(log);

        auto sent = std::async(std::launch::async, [&] {
            return PlanUsageSender(caFile).send(
                PlanUsageRequest::make(token, "https://127.0.0.1:" + std::to_string(port)));
        });
        Exchange result;
        auto requestArrived = [&] {
            std::string text = test::readFileOrEmpty(log);
            auto start = text.find("GET ");
            return start != std::string::npos && text.find("\r\n\r\n", start) != std::string::npos;
        };
        // Waits for the request, or for the client to give up (an untrusted server).
        waitFor(
            [&] {
                return requestArrived() ||
                       sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            },
            60);
        if (requestArrived()) {
            std::string text = test::readFileOrEmpty(log);
            auto start = text.find("GET ");
            result.request = text.substr(start, text.find("\r\n\r\n", start) + 4 - start);
            server.writeInput(reply);
        }
        server.closeInput();
        result.response = sent.get();
        server.stop(2);
        return result;
    }
};

std::string reply(int status, const std::string& body = "{}") {
    return test::ScriptedSocketServer::httpReply(status, body);
}

} // namespace

TEST_F(PlanUsageSenderTest, SendsTheRequestOverVerifiedTLS) {
    const std::string usage = R"({"five_hour":{"utilization":12.0,"resets_at":"2030-01-01T10:00:00Z"}})";
    auto ex = exchange(reply(200, usage), cert, "tok-123");
    EXPECT_EQ(ex.response.status, 200);
    EXPECT_EQ(ex.response.body, usage);
    EXPECT_EQ(ex.request.rfind("GET /api/oauth/usage HTTP/1.1\r\n", 0), 0u) << ex.request;
    const auto auth = ex.request.find("\r\nAuthorization: Bearer tok-123\r\n");
    const auto beta = ex.request.find("\r\nanthropic-beta: oauth-2025-04-20\r\n");
    const auto agent = ex.request.find("\r\nUser-Agent: " + PlanUsageRequest::userAgent() + "\r\n");
    ASSERT_NE(auth, std::string::npos) << ex.request;
    ASSERT_NE(beta, std::string::npos) << ex.request;
    ASSERT_NE(agent, std::string::npos) << ex.request;
    EXPECT_LT(auth, beta);
    EXPECT_LT(beta, agent);
}

TEST_F(PlanUsageSenderTest, RefusalsAndRateLimitsComeBackAsStatuses) {
    for (int status : {401, 403, 429}) {
        auto ex = exchange(reply(status), cert);
        EXPECT_EQ(ex.response.status, status);
        EXPECT_NE(PlanUsageRequest::status(ex.response.status), PlanUsageRequest::status(0));
    }
}

TEST_F(PlanUsageSenderTest, RedirectsAreNotFollowed) {
    auto elsewhere = test::ScriptedSocketServer::tcp("127.0.0.1", [](int fd, const std::string&) {
        test::ScriptedSocketServer::sendAll(fd, reply(200));
    });
    auto ex = exchange("HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:" + std::to_string(elsewhere->port()) +
                           "/steal\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                       cert);
    EXPECT_EQ(ex.response.status, 302);
    EXPECT_EQ(elsewhere->connections(), 0);
}

TEST_F(PlanUsageSenderTest, UntrustedCertificateSendsNoToken) {
    // Without the throwaway CA the system store does not trust the server.
    auto ex = exchange(reply(200), std::nullopt, "secret-token");
    EXPECT_EQ(ex.response.status, 0);
    EXPECT_EQ(ex.request.find("secret-token"), std::string::npos);
}

TEST_F(PlanUsageSenderTest, NeverFallsBackToPlainHTTP) {
    auto plain = test::ScriptedSocketServer::tcp("127.0.0.1", [](int fd, const std::string&) {
        test::ScriptedSocketServer::sendAll(fd, reply(200));
    });
    auto response = PlanUsageSender().send(
        PlanUsageRequest::make("tok", "http://127.0.0.1:" + std::to_string(plain->port())));
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(plain->connections(), 0);
}

TEST_F(PlanUsageSenderTest, TransportFailuresCarryTheirText) {
    // Nothing listens on the port: no HTTP answer, and the transport says why.
    const auto refused = PlanUsageSender(cert).send(
        PlanUsageRequest::make("tok", "https://127.0.0.1:" + std::to_string(freePort())));
    EXPECT_EQ(refused.status, 0);
    EXPECT_NE(refused.error.find("127.0.0.1"), std::string::npos) << refused.error;

    // An untrusted certificate is a transport failure too, not an HTTP status.
    auto untrusted = exchange(reply(200), std::nullopt);
    EXPECT_EQ(untrusted.response.status, 0);
    EXPECT_FALSE(untrusted.response.error.empty());

    auto answered = exchange(reply(500), cert);
    EXPECT_EQ(answered.response.status, 500);
    EXPECT_EQ(answered.response.error, "");
}
