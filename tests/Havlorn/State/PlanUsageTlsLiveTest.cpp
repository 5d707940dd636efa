// The plan-usage model against a TLS server on 127.0.0.1 (openssl s_server
// with a throwaway certificate, its CA file passed to the model): a 200 with
// both windows, 401, 429 and 500, each answer written once the request came.
// The real endpoint is never contacted.
#include "Havlorn/Fakes/ManualTimekeeper.h"
#include "Havlorn/State/PlanUsage.h"
#include "HavlornCore/planusage/linux/PlanUsageSender.h"

#include "Havlorn/State/support/QtApp.h"
#include "HavlornCore/planusage/MemoryPlanTokenStore.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ScriptedSocketServer.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/PrivateUser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace havlorn;

namespace {

// Binding with port zero, as left by the zeroed address, makes the kernel pick an unused port,
// which getsockname then reads back. The socket is closed before returning so that openssl
// s_server can bind the same number.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class PlanUsageTlsLiveTest : public ::testing::Test {
  protected:
    // Declared first because the certificate, key and preferences paths below are built from it.
    // Members are destroyed in reverse order, so the folder also outlives the preferences.
    test::TempDir dir;
    std::string cert = (dir / "cert.pem").string();
    std::string key = (dir / "key.pem").string();
    Preferences prefs{QString::fromStdString((dir / "prefs.ini").string())};
    // Nothing in these tests advances this clock, so checkedAt can be compared with clock.now()
    // for equality.
    ManualTimekeeper clock{Timestamp::now()};

    void SetUp() override {
        test::qtApp();
        // A proxy set in the developer's environment could otherwise come between the model and
        // the loopback server.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);
        // The certificate is self-signed, so the same file serves as the server's certificate and
        // as the model's CA file. The URL names an IP address, hence the IP entry in
        // subjectAltName, and -nodes leaves the key without a passphrase that s_server would have
        // to ask for.
        const auto [code, out] = test::ChildProcess::run(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1"});
        ASSERT_EQ(code, 0) << out;
        prefs.setBool(PlanUsage::enabledKey, true);
    }

    // One refresh of the primary account answered with `reply`; the reading after it.
    PlanUsage::Reading answer(const std::string& reply) {
        const std::uint16_t port = freePort();
        const std::string log = (dir / ("s_server-" + std::to_string(port) + ".log")).string();
        // With -naccept 1 the server takes a single connection, so each answer gets its own
        // process, port and log. Its input stays open because s_server sends what it reads there
        // to the client.
        test::ChildProcess server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                   "-cert", cert, "-key", key, "-naccept", "1"},
                                  log, test::homelessEnvironment(), std::nullopt, /*keepInputOpen=*/true);
        // s_server prints ACCEPT once it listens; a refresh before that could be refused.
        EXPECT_TRUE(test::waitUntil([&] {
            return test::readFileOrEmpty(log).find("ACCEPT") != std::string::npos;
        })) << test::readFileOrEmpty(log);

        PlanUsage::Options options;
        options.baseURL = "https://127.0.0.1:" + std::to_string(port);
        options.caFile = cert;
        options.send = PlanUsageSender::sending();
        PlanUsage model(
            prefs,
            std::make_shared<MemoryPlanTokenStore>(std::map<std::string, std::string>{{"claude", "tok-tls"}}),
            clock, options);
        model.refresh();
        // s_server prints the decrypted request into the log. The search for the blank line that
        // ends the headers starts at "GET ", so earlier output can't match.
        EXPECT_TRUE(test::waitUntil([&] {
            const std::string text = test::readFileOrEmpty(log);
            const auto start = text.find("GET ");
            return start != std::string::npos && text.find("\r\n\r\n", start) != std::string::npos;
        })) << test::readFileOrEmpty(log);
        // No reply has been written yet, so this must come before writeInput to observe the
        // request still in flight.
        EXPECT_EQ(model.reading().status, PlanUsage::checking);
        server.writeInput(reply);
        server.closeInput();
        EXPECT_TRUE(test::waitUntil([&] { return model.reading().status != PlanUsage::checking; }));
        server.stop(2);
        return model.reading();
    }
};

std::string reply(int status, const std::string& body = "{}") {
    return test::ScriptedSocketServer::httpReply(status, body);
}

} // namespace

TEST_F(PlanUsageTlsLiveTest, EachAnswerBecomesItsStatus) {
    // The 200 has to come first: the failures below expect the one sample it stores.
    const auto ok =
        answer(reply(200, R"({"five_hour":{"utilization":42.5,"resets_at":"2099-01-01T10:00:00Z"},)"
                          R"("seven_day":{"utilization":12}})"));
    EXPECT_EQ(ok.status, PlanUsage::upToDate);
    ASSERT_TRUE(ok.session);
    EXPECT_EQ(ok.session->used, 42.5);
    EXPECT_EQ(ok.session->resets, Timestamp::parseRfc3339("2099-01-01T10:00:00Z"));
    ASSERT_TRUE(ok.week);
    EXPECT_EQ(ok.week->used, 12);
    EXPECT_EQ(ok.samples.size(), 1u);
    EXPECT_EQ(ok.checkedAt, clock.now());

    struct Case {
        int code;
        std::string status;
    };
    for (const Case& c : std::vector<Case>{{401, "The token was refused. Paste a fresh one."},
                                           {429, "Rate limited, trying again in 10 minutes"},
                                           {500, "Could not check (HTTP 500)"}}) {
        SCOPED_TRACE(c.code);
        const auto r = answer(reply(c.code));
        EXPECT_EQ(r.status, c.status);
        // A failed check moves checkedAt too, not just a successful one.
        EXPECT_EQ(r.checkedAt, clock.now());
        // The windows stay as they were: the stored samples came back, no windows yet.
        EXPECT_EQ(r.session, std::nullopt);
        // Still one after each failure: an error answer adds no sample.
        EXPECT_EQ(r.samples.size(), 1u);
    }
}
