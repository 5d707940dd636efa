// The kernel's table of TCP sockets as the socket scanner needs it: every
// listening socket (IPv4 and IPv6) with its inode and creator uid, and on
// request the ESTABLISHED sockets whose remote end is a loopback address.
// The system implementation asks NETLINK_SOCK_DIAG for one dump per address
// family (what `ss` uses) and reads <procRoot>/net/tcp{,6} only when netlink
// is refused. The socket scanner (SocketScanner.h) joins the inodes to their
// owning processes. Thread-safe: implementations keep no state between calls.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace havlorn {

enum class TcpState { listen, established };

struct TcpSocket {
    TcpState state = TcpState::listen;
    bool isIPv6 = false;
    // Network byte order; an IPv4 address fills the first 4 bytes.
    std::array<std::uint8_t, 16> localAddress{};
    std::uint16_t localPort = 0; // host byte order
    std::array<std::uint8_t, 16> remoteAddress{};
    std::uint16_t remotePort = 0;
    std::uint32_t uid = 0; // the creator's uid as the kernel bills it
    std::uint64_t inode = 0;
    // Only from establishedWithCounters(): the kernel's socket cookie (unique
    // for the boot, unlike an inode) and tcp_info's byte counters.
    std::uint64_t cookie = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t bytesAcked = 0;

    // 127.0.0.0/8, ::1 or ::ffff:127.x.x.x.
    bool remoteIsLoopback() const;
    bool operator==(const TcpSocket&) const = default;
};

class TcpSocketTable {
  public:
    virtual ~TcpSocketTable() = default;
    // Listening sockets, plus ESTABLISHED loopback ones when asked; empty
    // when nothing can be read. Never throws.
    virtual std::vector<TcpSocket> sockets(bool includeEstablishedLoopback) const = 0;
    // Every ESTABLISHED socket (IPv4 and IPv6) the kernel bills to `uid`, with
    // cookie and byte counters (INET_DIAG_INFO, which needs no privilege);
    // empty when netlink refuses (there is no /proc fallback for counters).
    virtual std::vector<TcpSocket> establishedWithCounters(std::uint32_t /*uid*/) const { return {}; }
};

enum class TcpSocketSource {
    automatic, // netlink, the /proc files for a family whose dump is refused
    netlinkOnly,
    procNetOnly,
};

// The system table. procRoot serves the fallback files.
std::shared_ptr<TcpSocketTable> makeTcpSocketTable(const std::filesystem::path& procRoot = "/proc",
                                                   TcpSocketSource source = TcpSocketSource::automatic);

// Parses the text of /proc/net/tcp or tcp6 (header line first); lines that
// do not parse are skipped.
std::vector<TcpSocket> parseProcNetTcp(const std::string& text, bool isIPv6, bool includeEstablishedLoopback);

} // namespace havlorn
