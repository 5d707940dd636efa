// The per-process network sampler against the kernel: a TCP transfer over
// loopback between this process and a forked child, whose counters must match
// what `ss -tin` shows and whose rates land on the right pids.
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/vitals/NetUsageSampler.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>

using namespace havlorn;

namespace {

// Loops because send may take only part of a chunk. MSG_NOSIGNAL turns a closed peer into an error
// return instead of a SIGPIPE that would kill the test; an early return shows up later as counters
// that fall short.
void sendAll(int fd, std::size_t n) {
    std::string chunk(65536, 'x');
    while (n > 0) {
        const ssize_t w = ::send(fd, chunk.data(), std::min(n, chunk.size()), MSG_NOSIGNAL);
        if (w <= 0) return;
        n -= static_cast<std::size_t>(w);
    }
}

// Never asks for more than is left of n, and gives up on end of stream or an error.
void receiveAll(int fd, std::size_t n) {
    char buffer[65536];
    while (n > 0) {
        const ssize_t r = ::recv(fd, buffer, std::min(n, sizeof buffer), 0);
        if (r <= 0) return;
        n -= static_cast<std::size_t>(r);
    }
}

// bytes_acked and bytes_received of the one connection ss lists for the port.
std::pair<std::uint64_t, std::uint64_t> ssCounters(std::uint16_t localPort) {
    // Filtering on the source port picks the accepted end only; the child's end has this port as
    // its destination.
    const auto [status, text] = test::ChildProcess::run(
        {"/usr/bin/ss", "-tinH", "state", "established", "( sport = :" + std::to_string(localPort) + " )"},
        20);
    std::smatch acked, received;
    static const std::regex a("bytes_acked:(\\d+)"), r("bytes_received:(\\d+)");
    // A field missing from the output stays 0, so a caller that polls simply tries again.
    std::uint64_t ackedBytes = 0, receivedBytes = 0;
    if (std::regex_search(text, acked, a)) ackedBytes = std::stoull(acked[1]);
    if (std::regex_search(text, received, r)) receivedBytes = std::stoull(received[1]);
    return {ackedBytes, receivedBytes};
}

} // namespace

TEST(NetUsageSamplerLive, TransferBetweenTwoProcesses) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Bound to port 0, the listener gets its port from the kernel. Reading it back into address
    // also gives the child the address to connect to.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t port = ntohs(address.sin_port);

    const std::uint32_t uid = static_cast<std::uint32_t>(::getuid());
    auto table = makeTcpSocketTable("/proc", TcpSocketSource::netlinkOnly);
    NetUsageSampler sampler(uid, table, {/*skipLoopback=*/false, 10, "/proc"});
    sampler.start();

    // 3 MiB one way and 1 MiB the other: unequal sizes make swapped directions fail the checks.
    constexpr std::size_t up = 3 << 20, down = 1 << 20;
    int control[2];
    // The pipe carries two bytes: the first starts the transfer after the baseline, the second
    // lets the child exit.
    ASSERT_EQ(::pipe(control), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        char go = 0;
        if (::read(control[0], &go, 1) != 1) ::_exit(2); // wait for the baseline
        sendAll(fd, up);
        receiveAll(fd, down);
        ::read(control[0], &go, 1); // hold the socket until the parent has looked
        ::_exit(0);
    }
    ::close(control[0]);
    // Once accept returns, the connection is established at both ends with no data sent, so the
    // baseline sees both sockets before any traffic.
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    const std::vector<std::int32_t> pids{static_cast<std::int32_t>(::getpid()), child};

    sampler.sample(pids, 100.0);
    ASSERT_EQ(::write(control[1], "g", 1), 1);
    receiveAll(accepted, up);
    sendAll(accepted, down);
    // The child reads everything before our side's bytes are all acked.
    test::waitUntil([&] { return ssCounters(port).first >= down; }, std::chrono::seconds(30));

    // The kernel's counters are the ones ss shows.
    const auto [ssAcked, ssReceived] = ssCounters(port);
    bool matched = false;
    // The table lists both ends, as they share a uid; the local port singles out the parent's.
    for (const auto& s : table->establishedWithCounters(uid))
        if (s.localPort == port) {
            EXPECT_EQ(s.bytesAcked, ssAcked);
            EXPECT_EQ(s.bytesReceived, ssReceived);
            EXPECT_EQ(s.bytesReceived, up);
            matched = true;
        }
    EXPECT_TRUE(matched);

    // The clock is passed in, so the interval is exactly 2 s however long the transfer took:
    // 3145728 bytes give 1572864 per second and 1048576 give 524288.
    sampler.sample(pids, 102.0);
    const auto& latest = sampler.latest();
    ASSERT_TRUE(latest.contains(pids[0]));
    ASSERT_TRUE(latest.contains(child));
    // What the child sent is what the parent received, so the two processes' rates mirror each
    // other.
    EXPECT_DOUBLE_EQ(latest.at(pids[0]).down, up / 2.0);
    EXPECT_DOUBLE_EQ(latest.at(pids[0]).up, down / 2.0);
    EXPECT_DOUBLE_EQ(latest.at(child).up, up / 2.0);
    EXPECT_DOUBLE_EQ(latest.at(child).down, down / 2.0);

    // Loopback pairs are skipped by default.
    NetUsageSampler defaults(uid, table, {});
    defaults.start();
    defaults.sample(pids, 0);
    defaults.sample(pids, 1);
    EXPECT_TRUE(defaults.latest().empty());

    ::write(control[1], "q", 1);
    ::close(control[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Status 1 means the child could not connect, 2 that it never got the start byte.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(accepted);
    ::close(listener);
}
