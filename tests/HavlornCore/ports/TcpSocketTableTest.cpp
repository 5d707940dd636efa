/*
 * Runs the TCP socket table over proc fixtures on disk, so the expected sockets don't depend on
 * the machine that runs the tests. The table tests build a table for a folder and call sockets():
 * false gives the listening sockets, true adds established connections whose remote end is
 * loopback. The last test builds no table and calls remoteIsLoopback on sockets filled by hand.
 */
#include "HavlornCore/ports/TcpSocketTable.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace havlorn;

namespace {

const std::filesystem::path kProc = std::filesystem::path(HAVLORN_FIXTURES_DIR) / "net" / "proc";

// Keeps the order of the sockets, so comparing with a fixed list checks their order as well.
std::vector<std::uint64_t> inodes(const std::vector<TcpSocket>& sockets) {
    std::vector<std::uint64_t> out;
    for (const auto& s : sockets)
        out.push_back(s.inode);
    return out;
}

TEST(ProcNetTcp, listeningSocketsFromBothFiles) {
    auto table = makeTcpSocketTable(kProc, TcpSocketSource::procNetOnly);
    auto sockets = table->sockets(false);
    // Bad hex address, garbage and non-listening lines are skipped.
    EXPECT_EQ(inodes(sockets), (std::vector<std::uint64_t>{41234, 22111, 61000, 61001}));

    const TcpSocket& first = sockets[0];
    EXPECT_FALSE(first.isIPv6);
    EXPECT_EQ(first.state, TcpState::listen);
    EXPECT_EQ(first.localPort, 3000);
    EXPECT_EQ(first.uid, 1000u);
    // An IPv4 address fills the first four of the 16 bytes, in the order it is written.
    EXPECT_EQ((std::array<std::uint8_t, 4>{first.localAddress[0], first.localAddress[1],
                                           first.localAddress[2], first.localAddress[3]}),
              (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_EQ(sockets[1].localPort, 5432);
    EXPECT_EQ(sockets[1].uid, 108u);

    const TcpSocket& loop6 = sockets[3];
    EXPECT_TRUE(loop6.isIPv6);
    EXPECT_EQ(loop6.localPort, 3000);
    EXPECT_EQ(loop6.localAddress[15], 1);
    // Fifteen zeros beside the final 1 leave no address but ::1.
    EXPECT_EQ(std::count(loop6.localAddress.begin(), loop6.localAddress.end(), 0), 15);
}

TEST(ProcNetTcp, establishedOnlyToLoopbackWhenAsked) {
    auto sockets = makeTcpSocketTable(kProc, TcpSocketSource::procNetOnly)->sockets(true);
    std::vector<std::uint64_t> established;
    for (const auto& s : sockets)
        if (s.state == TcpState::established) established.push_back(s.inode);
    // 55556 goes to a public address, 61003 to a mapped 10.0.0.10.
    EXPECT_EQ(established, (std::vector<std::uint64_t>{55555, 55557, 61002}));
    auto it =
        std::find_if(sockets.begin(), sockets.end(), [](const TcpSocket& s) { return s.inode == 61002; });
    ASSERT_NE(it, sockets.end());
    EXPECT_EQ(it->remotePort, 3000);
    EXPECT_EQ(it->localPort, 0xD300);
}

TEST(ProcNetTcp, missingFilesGiveNothing) {
    // A folder that doesn't exist gives an empty list, not an exception.
    auto table = makeTcpSocketTable(kProc / "absent", TcpSocketSource::procNetOnly);
    EXPECT_TRUE(table->sockets(true).empty());
}

TEST(TcpSocket, loopbackRemote) {
    struct Case {
        bool v6;
        std::array<std::uint8_t, 16> remote;
        bool loopback;
    };
    const std::array<Case, 7> cases{{
        {false, {127, 0, 0, 1}, true},
        {false, {127, 0, 0, 2}, true},
        {false, {10, 0, 0, 1}, false},
        {true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true},
        {true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}, true},
        {true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1}, false},
        {true, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
    }};
    for (const Case& c : cases) {
        TcpSocket s;
        s.isIPv6 = c.v6;
        s.remoteAddress = c.remote;
        // The cast makes the byte print as a number; a uint8_t would print as a character.
        EXPECT_EQ(s.remoteIsLoopback(), c.loopback) << int(c.remote[0]) << " v6=" << c.v6;
    }
}

} // namespace
