#include "HavlornCore/ports/PortHealthTracker.h"
#include "HavlornCore/ports/PortProbe.h"
#include "HavlornCore/support/ScriptedSocketServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace havlorn;
using havlorn::test::ScriptedSocketServer;
using Outcome = PortProbe::Outcome;
using Health = PortHealthTracker::Health;

namespace {

// Holds a loopback IPv4 port bound but never listened on, so nothing can
// accept connections there while the test runs.
class UnusedPort {
public:
    explicit UnusedPort(std::uint16_t wanted = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(wanted);
        socklen_t len = sizeof(a);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~UnusedPort() { ::close(fd_); }
    UnusedPort(const UnusedPort&) = delete;
    UnusedPort& operator=(const UnusedPort&) = delete;
    bool bound() const { return bound_; }
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    bool bound_ = false;
    std::uint16_t port_;
};

} // namespace

TEST(PortProbeTest, ClassifiesWhatRealServersAnswer) {
    struct Case {
        const char* name;
        std::string reply; // empty: close at once
        Outcome expected;
    };
    const std::vector<Case> cases{
        {"web server", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Outcome::http},
        {"TLS alert", std::string("\x15\x03\x01\x00\x02\x02\x46", 7), Outcome::http},
        {"TLS handshake", std::string("\x16\x03\x03\x00\x10", 5), Outcome::http},
        {"ssh banner", "SSH-2.0-OpenSSH_9.2\r\n", Outcome::tcpOnly},
        {"three letters", "HTT", Outcome::tcpOnly},
        {"closes at once", "", Outcome::tcpOnly},
    };
    for (const auto& c : cases) {
        auto server = ScriptedSocketServer::tcp("127.0.0.1", [&](int fd, const std::string&) {
            if (!c.reply.empty()) ScriptedSocketServer::sendAll(fd, c.reply);
        });
        EXPECT_EQ(PortProbe::toString(PortProbe::probe(server->port())), PortProbe::toString(c.expected)) << c.name;
    }
}

TEST(PortProbeTest, SendsTheFixedHeadRequest) {
    auto server = ScriptedSocketServer::tcp(
        "127.0.0.1", [](int fd, const std::string&) { ScriptedSocketServer::sendAll(fd, "HTTP/1.0 200 OK\r\n\r\n"); });
    ASSERT_EQ(PortProbe::probe(server->port()), Outcome::http);
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0], std::string(PortProbe::request));
    EXPECT_EQ(PortProbe::request.size(), 57u);
}

TEST(PortProbeTest, SilentServerIsNoReply) {
    auto server = ScriptedSocketServer::tcp("127.0.0.1",
                                            [](int fd, const std::string&) { ScriptedSocketServer::waitForClose(fd, 5000); });
    EXPECT_EQ(PortProbe::probe(server->port()), Outcome::noReply);
}

TEST(PortProbeTest, FallsBackToIPv6OnlyWhenIPv4IsUnreachable) {
    // A server on ::1 whose port number is held unused on 127.0.0.1.
    std::unique_ptr<ScriptedSocketServer> v6;
    std::unique_ptr<UnusedPort> v4;
    for (int attempt = 0; attempt < 20 && !(v4 && v4->bound()); ++attempt) {
        v6 = ScriptedSocketServer::tcp("::1", [](int fd, const std::string&) {
            ScriptedSocketServer::sendAll(fd, "HTTP/1.1 204 No Content\r\n\r\n");
        });
        v4 = std::make_unique<UnusedPort>(v6->port());
    }
    ASSERT_TRUE(v4->bound());
    EXPECT_EQ(PortProbe::probe(v6->port()), Outcome::http);
    EXPECT_EQ(v6->connections(), 1);

    UnusedPort unused;
    EXPECT_EQ(PortProbe::probe(unused.port()), Outcome::unreachable);
}

TEST(PortProbeTest, NonHTTPNamesAreTheDatabasesAndCaches) {
    const auto& names = PortProbe::nonHTTPNames();
    EXPECT_EQ(names.size(), 8u);
    EXPECT_TRUE(names.count("postgres"));
    EXPECT_TRUE(names.count("clickhouse-server"));
    EXPECT_FALSE(names.count("Postgres"));
}

// --- health tracking

namespace {
const ProcessIdentity kServer{812, 77};
}

TEST(PortHealthTrackerTest, PortKeyIsIdentityAndPort) {
    EXPECT_EQ(PortHealthTracker::portKey(kServer, 8080), "812@77:8080");
}

TEST(PortHealthTrackerTest, StrikeRuleForPortsThatSpeakHTTP) {
    struct Case {
        const char* name;
        bool expectsHTTP;
        std::vector<Outcome> outcomes;
        Health expected;
    };
    const std::vector<Case> cases{
        {"one silence forgiven", true, {Outcome::http, Outcome::noReply}, Health::responding},
        {"one silence from nothing", true, {Outcome::noReply}, Health::unknown},
        {"two silences hang", true, {Outcome::noReply, Outcome::noReply}, Health::hung},
        {"an answer resets", true, {Outcome::noReply, Outcome::http, Outcome::noReply}, Health::responding},
        {"tcp answer resets", true, {Outcome::noReply, Outcome::tcpOnly, Outcome::noReply}, Health::tcpOnly},
        {"unreachable keeps verdict", true, {Outcome::http, Outcome::unreachable}, Health::responding},
        {"unreachable keeps strikes", true, {Outcome::noReply, Outcome::unreachable, Outcome::noReply}, Health::hung},
        {"database silence is tcp", false, {Outcome::noReply, Outcome::noReply, Outcome::noReply}, Health::tcpOnly},
        {"database that spoke http", false, {Outcome::http, Outcome::noReply, Outcome::noReply}, Health::hung},
    };
    for (const auto& c : cases) {
        PortHealthTracker tracker;
        for (auto o : c.outcomes) tracker.record(o, kServer, 8080, c.expectsHTTP);
        EXPECT_EQ(toString(tracker.health(kServer, 8080)), toString(c.expected)) << c.name;
    }
}

TEST(PortHealthTrackerTest, ServerTakesTheWorstPort) {
    PortHealthTracker tracker;
    tracker.record(Outcome::http, kServer, 1, true);
    tracker.record(Outcome::noReply, kServer, 2, true);
    tracker.record(Outcome::noReply, kServer, 2, true);
    tracker.record(Outcome::tcpOnly, kServer, 3, true);
    EXPECT_EQ(tracker.health(kServer, std::vector<std::uint16_t>{1, 2, 3}), Health::hung);
    EXPECT_EQ(tracker.health(kServer, std::vector<std::uint16_t>{3, 1}), Health::responding);
    EXPECT_EQ(tracker.health(kServer, std::vector<std::uint16_t>{3, 9}), Health::tcpOnly);
    EXPECT_EQ(tracker.health(kServer, std::vector<std::uint16_t>{9}), Health::unknown);
    EXPECT_EQ(tracker.health(kServer, std::vector<std::uint16_t>{}), Health::unknown);
}

TEST(PortHealthTrackerTest, ForgetDropsProcessesNotAliveIncludingReusedPids) {
    PortHealthTracker tracker;
    const ProcessIdentity reused{812, 99};
    const ProcessIdentity other{9000, 5};
    tracker.record(Outcome::http, kServer, 80, true);
    tracker.record(Outcome::http, reused, 80, true);
    tracker.record(Outcome::http, other, 81, true);

    tracker.forget({kServer, other});
    EXPECT_EQ(tracker.health(kServer, 80), Health::responding);
    EXPECT_EQ(tracker.health(reused, 80), Health::unknown);
    EXPECT_EQ(tracker.health(other, 81), Health::responding);

    // Strikes and "spoke HTTP" go with the verdict: a reborn entry starts afresh.
    tracker.forget({});
    tracker.record(Outcome::noReply, kServer, 80, false);
    EXPECT_EQ(tracker.health(kServer, 80), Health::tcpOnly);
}
