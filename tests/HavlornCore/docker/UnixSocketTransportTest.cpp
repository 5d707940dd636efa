#include "HavlornCore/docker/linux/UnixSocketTransport.h"
#include "HavlornCore/docker/DockerClient.h"
#include "HavlornCore/support/ScriptedSocketServer.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace havlorn;
using test::ScriptedSocketServer;

namespace {

// A fake engine on a Unix socket that answers every request with raw bytes.
struct FakeEngine {
    test::TempDir dir;
    std::string path = (dir / "docker.sock").string();
    std::unique_ptr<ScriptedSocketServer> server;

    explicit FakeEngine(std::string reply)
        : server(ScriptedSocketServer::unixSocket(
              path, [reply](int fd, const std::string&) { ScriptedSocketServer::sendAll(fd, reply); })) {}
    explicit FakeEngine(ScriptedSocketServer::Handler handler)
        : server(ScriptedSocketServer::unixSocket(path, std::move(handler))) {}

    UnixSocketTransport transport(double timeout = 3) const { return UnixSocketTransport(path, timeout); }
};

std::optional<DockerError::Kind> errorOf(const UnixSocketTransport& transport,
                                         std::string_view method = "GET",
                                         std::string_view path = "/version") {
    try {
        transport.request(method, path);
        return std::nullopt;
    } catch (const DockerError& e) {
        return e.kind();
    }
}

} // namespace

TEST(UnixSocketTransportTest, SendsExactlyTheFixedRequest) {
    FakeEngine engine(ScriptedSocketServer::httpReply(204, ""));
    auto reply = engine.transport().request("POST", "/v1.41/containers/abc/stop?t=10");
    EXPECT_EQ(reply.status, 204);
    EXPECT_EQ(reply.body, "");
    engine.transport().request("GET", "/version");
    auto requests = engine.server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              "POST /v1.41/containers/abc/stop?t=10 HTTP/1.1\r\nHost: docker\r\nUser-Agent: Havlorn\r\n"
              "Content-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(requests[1], "GET /version HTTP/1.1\r\nHost: docker\r\nUser-Agent: Havlorn\r\n"
                           "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(UnixSocketTransportTest, ReadsWellFormedReplies) {
    struct Case {
        const char* name;
        std::string reply;
        std::int64_t status;
        std::string body;
    };
    const std::string big(200 * 1024, 'x');
    const std::string gzipStart("\x1f\x8b\x08\0", 4);
    const std::vector<Case> cases{
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
        {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
        {"body to close", "HTTP/1.1 200 OK\r\n\r\nuntil close", 200, "until close"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200,
         "hello"},
        {"chunk extension",
         "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: chunked\r\n\r\n5;name=value\r\nhello\r\n6\r\n "
         "world\r\n0\r\n\r\n",
         200, "hello world"},
        {"empty chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 200, ""},
        {"error status is a reply", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}", 404, "{}"},
        {"larger than one read", ScriptedSocketServer::httpReply(200, big), 200, big},
        // Cut short: what arrived, without an error.
        {"last chunk cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nabcd", 200,
         "abcd"},
        {"no size-0 chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n", 200,
         "hello world"},
        // De-chunked whatever else the line names; the body stays encoded.
        {"gzip, chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n4\r\n" + gzipStart + "\r\n0\r\n\r\n",
         200, gzipStart},
        {"no space after the colon",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 200, "ok"},
        {"another header's name",
         "HTTP/1.1 200 OK\r\nX-Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 200,
         "2\r\nok\r\n0\r\n\r\n"},
        {"padded size line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n 5 \r\nhello\r\n\t0\t\r\n\r\n", 200, "hello"},
        {"signed size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n+A\r\n0123456789\r\n0\r\n\r\n",
         200, "0123456789"},
        // A status is a signed decimal of 64 bits, padded by any spaces.
        {"signed status", "HTTP/1.1 +200 OK\r\n\r\nyes", 200, "yes"},
        {"negative status", "HTTP/1.1 -1\r\n\r\n", -1, ""},
        {"status past 32 bits", "HTTP/1.1   4294967496   Far\r\n\r\n", 4294967496, ""},
        // The body runs to the close, whatever its length says.
        {"shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", 200, "short"},
        {"longer than its length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokay", 200, "okay"},
    };
    for (const auto& c : cases) {
        FakeEngine engine(c.reply);
        auto reply = engine.transport().request("GET", "/x");
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body, c.body) << c.name;
    }
}

TEST(UnixSocketTransportTest, MalformedRepliesAreBadResponse) {
    struct Case {
        const char* name;
        std::string reply;
    };
    const std::vector<Case> cases{
        {"nothing", ""},
        {"status word", "HTTP/1.1 OK\r\n\r\n"},
        {"head without empty line", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"},
        {"negative chunk size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\nhello\r\n0\r\n\r\n"},
        {"not http", "SSH-2.0-OpenSSH\r\n\r\n"},
        {"status past 64 bits", "HTTP/1.1 9223372036854775808\r\n\r\n"},
        {"sign alone", "HTTP/1.1 + OK\r\n\r\n"},
        {"status with a fraction", "HTTP/1.1 200.0 OK\r\n\r\n"},
        {"empty size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\nhello\r\n"},
        {"size line without its end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5"},
    };
    for (const auto& c : cases) {
        FakeEngine engine(c.reply);
        EXPECT_EQ(errorOf(engine.transport()), DockerError::Kind::badResponse) << c.name;
    }
}

TEST(UnixSocketTransportTest, ReplyOverTheCapIsRefused) {
    // Streams a chunked body past 64 MiB without ever finishing it.
    FakeEngine engine([](int fd, const std::string&) {
        if (!ScriptedSocketServer::sendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"))
            return;
        const std::string chunk = "100000\r\n" + std::string(0x100000, 'y') + "\r\n";
        for (int i = 0; i < 80; ++i)
            if (!ScriptedSocketServer::sendAll(fd, chunk)) return;
    });
    EXPECT_EQ(errorOf(engine.transport(20)), DockerError::Kind::badResponse);
}

// The time-out bounds each wait, not the request: an engine that answers
// in small pieces for longer than the time-out is read whole, one that
// falls silent ends the reading, with what came when the head had ended.
TEST(UnixSocketTransportTest, TheTimeLimitBoundsEachWaitNotTheWholeReply) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const int pieces = 30; // a piece every 100 ms: more than the time-out in all
    FakeEngine streaming([&](int fd, const std::string&) {
        if (!ScriptedSocketServer::sendAll(fd, head)) return;
        for (int i = 0; i < pieces; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!ScriptedSocketServer::sendAll(fd, "2\r\n" + std::to_string(10 + i) + "\r\n")) return;
        }
        ScriptedSocketServer::sendAll(fd, "0\r\n\r\n");
    });
    std::string whole;
    for (int i = 0; i < pieces; ++i)
        whole += std::to_string(10 + i);
    // Well inside the exchange's own bound, however slow the machine.
    const double wait = std::max(2.0, test::scaledSeconds(2));
    EXPECT_EQ(streaming.transport(wait).request("GET", "/containers/x/stats?stream=false"),
              (DockerReply{200, whole}));

    FakeEngine pausing([&](int fd, const std::string&) {
        if (ScriptedSocketServer::sendAll(fd, head + "5\r\nhello\r\n"))
            ScriptedSocketServer::waitForClose(fd, 60000);
    });
    EXPECT_EQ(pausing.transport(1).request("GET", "/x"), (DockerReply{200, "hello"}));

    FakeEngine silent([](int fd, const std::string&) { ScriptedSocketServer::waitForClose(fd, 60000); });
    EXPECT_EQ(errorOf(silent.transport(1.9)), DockerError::Kind::badResponse);
    EXPECT_EQ(UnixSocketTransport::appliedMillis(3.9), 3000);
    EXPECT_EQ(UnixSocketTransport::appliedMillis(0.2), 1000);
}

// An engine that sends its head and then a byte at a time never falls
// silent for a whole time-out: the exchange still ends, by the caller's
// deadline or after exchangeWaits time-outs, with what came so far; a stop
// request ends it at once, however long the time-out.
TEST(UnixSocketTransportTest, AnEngineThatTricklesIsCutOffAndAStopEndsAWait) {
    constexpr int bytes = 4000; // 200 s at a byte every 50 ms
    FakeEngine trickling([](int fd, const std::string&) {
        ScriptedSocketServer::trickle(fd, "HTTP/1.1 200 OK\r\n\r\n", bytes, std::chrono::milliseconds(50));
    });
    const auto unbounded = trickling.transport(1).request("GET", "/version");
    EXPECT_EQ(unbounded.status, 200);
    EXPECT_LT(unbounded.body.size(), std::size_t{bytes});

    DockerCallLimits limits;
    limits.deadline = DockerCallLimits::in(1);
    const auto bounded = trickling.transport(60).request("GET", "/version", limits);
    EXPECT_EQ(bounded.status, 200);
    EXPECT_LT(bounded.body.size(), std::size_t{bytes});

    FakeEngine silent([](int fd, const std::string&) { ScriptedSocketServer::waitForClose(fd, 600'000); });
    std::stop_source stop;
    std::thread stopper([&] {
        test::waitUntil([&] { return silent.server->connections() == 1; }, std::chrono::seconds(60));
        stop.request_stop();
    });
    DockerCallLimits stoppable;
    stoppable.stop = stop.get_token();
    std::optional<DockerError::Kind> kind;
    try {
        silent.transport(600).request("GET", "/version", stoppable);
    } catch (const DockerError& e) {
        kind = e.kind();
    }
    stopper.join();
    EXPECT_EQ(kind, DockerError::Kind::badResponse);
    EXPECT_TRUE(stop.stop_requested());
}

TEST(UnixSocketTransportTest, NoEngineIsNotRunning) {
    test::TempDir dir;
    EXPECT_EQ(errorOf(UnixSocketTransport((dir / "missing.sock").string(), 3)),
              DockerError::Kind::notRunning);

    // A stale socket file: bound once, nobody listening any more.
    const std::string stale = (dir / "stale.sock").string();
    {
        auto gone = ScriptedSocketServer::unixSocket(stale, [](int, const std::string&) {});
    }
    EXPECT_EQ(errorOf(UnixSocketTransport(stale, 3)), DockerError::Kind::notRunning);
}

TEST(UnixSocketTransportTest, PathLengthLimitIsTheKernels) {
    test::TempDir dir;
    std::string base = (dir / "").string();
    auto pathOf = [&](std::size_t length) { return base + std::string(length - base.size(), 'p'); };

    const std::string longest = pathOf(UnixSocketTransport::maxPathBytes);
    auto engine = ScriptedSocketServer::unixSocket(longest, [](int fd, const std::string&) {
        ScriptedSocketServer::sendAll(fd, ScriptedSocketServer::httpReply(200, "ok"));
    });
    EXPECT_EQ(UnixSocketTransport(longest, 3).request("GET", "/_ping").body, "ok");
    EXPECT_EQ(errorOf(UnixSocketTransport(pathOf(UnixSocketTransport::maxPathBytes + 1), 3)),
              DockerError::Kind::notRunning);
}

TEST(UnixSocketTransportTest, SocketWithoutPermissionIsToldApart) {
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string path = (dir / "root-only.sock").string();
    auto engine = ScriptedSocketServer::unixSocket(path, [](int fd, const std::string&) {
        ScriptedSocketServer::sendAll(fd, ScriptedSocketServer::httpReply(200, "{}"));
    });

    if (::geteuid() != 0) {
        // The owner is refused too once the mode grants nobody anything.
        ::chmod(path.c_str(), 0);
        EXPECT_EQ(errorOf(UnixSocketTransport(path, 3)), DockerError::Kind::permissionDenied);
        return;
    }
    // Root passes every mode check: ask from a child that drops to nobody.
    ::chmod(path.c_str(), 0600);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        auto kind = errorOf(UnixSocketTransport(path, 3));
        ::_exit(!kind ? 91 : static_cast<int>(*kind));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(DockerError::Kind::permissionDenied));
    EXPECT_EQ(engine->connections(), 0);
}

TEST(UnixSocketTransportTest, ParallelStatsRunAtOnceAndDropFailures) {
    // No reply comes before every request has arrived: one after another,
    // the first would wait out its time-out and the rest never be asked.
    std::atomic<int> arrived = 0;
    FakeEngine engine([&arrived](int fd, const std::string& request) {
        ++arrived;
        if (request.find("/containers/bbbb/") != std::string::npos) return; // closes without answering
        if (!test::waitUntil([&] { return arrived.load() == 6; }, std::chrono::seconds(30))) return;
        ScriptedSocketServer::sendAll(
            fd, ScriptedSocketServer::httpReply(200, R"({"memory_stats":{"usage":7}})"));
    });
    DockerClient client(std::make_shared<UnixSocketTransport>(engine.path, 60));
    auto stats = client.stats({"aaaa", "bbbb", "cccc", "dddd", "eeee", "ffff"}, "1.41");
    EXPECT_EQ(stats.size(), 5u);
    EXPECT_FALSE(stats.count("bbbb"));
    EXPECT_EQ(stats.at("ffff").memory, 7u);
}
