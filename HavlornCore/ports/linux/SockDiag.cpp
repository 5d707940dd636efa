// The system TCP socket table: one NETLINK_SOCK_DIAG dump per address family,
// filtered by state in the kernel. A family whose dump is refused (no netlink,
// no inet_diag, no permission) is read from <procRoot>/net/tcp{,6} instead.
#include "HavlornCore/ports/TcpSocketTable.h"
#include "HavlornLogic/foundation/UniqueFd.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace havlorn {

namespace {

// After refused, the output is back to its former size. After interrupted, the rows are still
// there, and dumpWithRetry decides whether to keep them.
enum class DumpResult { ok, refused, interrupted };

// One dump of one family into `out`. refused: the kernel would not answer.
// What one dump asks for: listening sockets with ESTABLISHED loopback ones
// (the scanner), or every ESTABLISHED socket of one uid with its counters.
struct DumpRequest {
    bool listening = true;
    bool establishedLoopback = false;
    // When set, ESTABLISHED sockets are requested whatever establishedLoopback says. Uid 0 counts
    // as set, because the tests ask whether the optional holds a value.
    std::optional<std::uint32_t> countersOfUID;
};

// Offsets of tcpi_bytes_acked and tcpi_bytes_received in the kernel's
// struct tcp_info (linux/tcp.h, since 4.1/4.6); glibc's own tcp_info stops
// before them and the two headers cannot be included together.
constexpr std::size_t kBytesAckedOffset = 120;
constexpr std::size_t kBytesReceivedOffset = 128;

// Walks the attributes that follow the fixed inet_diag_msg. The caller must already have checked
// that the message is long enough to hold that struct, or left would start out negative.
void readCounters(const nlmsghdr* h, TcpSocket& s) {
    const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    int left = static_cast<int>(h->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(*d)));
    for (auto* a = reinterpret_cast<const rtattr*>(d + 1); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if (a->rta_type != INET_DIAG_INFO) continue;
        const std::size_t size = RTA_PAYLOAD(a);
        const auto* info = static_cast<const char*>(RTA_DATA(a));
        // Older kernels send a shorter tcp_info: take only what is there.
        auto field = [&](std::size_t offset, std::uint64_t& out) {
            // With a payload of 128 bytes, the counter at 120 just fits and is copied, while the
            // one at 128 is left at 0. memcpy avoids relying on the alignment of the payload.
            if (offset + sizeof(std::uint64_t) <= size) std::memcpy(&out, info + offset, sizeof(out));
        };
        field(kBytesAckedOffset, s.bytesAcked);
        field(kBytesReceivedOffset, s.bytesReceived);
    }
}

// Sends one request on a socket of its own, then reads datagrams until the kernel marks the end of
// the dump. Rows are appended to out, and a refusal at any point removes those this call added.
DumpResult dumpFamily(int family, const DumpRequest& request, std::vector<TcpSocket>& out) {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0) return DumpResult::refused;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    const bool established = request.establishedLoopback || request.countersOfUID;
    // One bit per TCP state: LISTEN is 10 and ESTABLISHED is 1, so asking for both gives 0x400 |
    // 0x2 = 0x402.
    message.request.idiag_states =
        (request.listening ? (1u << TCP_LISTEN) : 0u) | (established ? (1u << TCP_ESTABLISHED) : 0u);
    // Extensions are numbered from 1 but their bits from 0, hence the minus one.
    if (request.countersOfUID) message.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);

    // The port id stays 0, which addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    iovec iov{&message, sizeof(message)};
    msghdr msg{};
    msg.msg_name = &kernel;
    msg.msg_namelen = sizeof(kernel);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t sent;
    do {
        sent = ::sendmsg(fd.get(), &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return DumpResult::refused;

    // out may already hold the rows of the other address family, so a failure must cut back to
    // this point and not clear it.
    const std::size_t firstNew = out.size();
    // Static storage keeps 64 KiB off the stack, and one buffer per thread lets concurrent calls
    // run without overwriting each other. The alignment is needed for the cast to nlmsghdr below.
    alignas(nlmsghdr) static thread_local char buffer[64 * 1024];
    bool interrupted = false;
    for (;;) {
        ssize_t n;
        do {
            n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // Partial rows have to go: the caller may read the same family from /proc next, and
            // sockets already received would then appear twice.
            out.resize(firstNew);
            return DumpResult::refused;
        }
        auto* h = reinterpret_cast<nlmsghdr*>(buffer);
        // A signed int, because NLMSG_NEXT subtracts each message's aligned length from it and
        // NLMSG_OK tests what is left. One datagram can carry many messages.
        int left = static_cast<int>(n);
        for (; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            // Tested before the message type, so that the flag also counts when it arrives on the
            // closing NLMSG_DONE.
            if (h->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
            if (h->nlmsg_type == NLMSG_DONE) return interrupted ? DumpResult::interrupted : DumpResult::ok;
            if (h->nlmsg_type == NLMSG_ERROR) {
                out.resize(firstNew);
                return DumpResult::refused;
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
            const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            TcpSocket s;
            s.isIPv6 = d->idiag_family == AF_INET6;
            s.state = d->idiag_state == TCP_LISTEN ? TcpState::listen : TcpState::established;
            // Any state but LISTEN was mapped to established just above, so other states must be
            // dropped here.
            if (d->idiag_state != TCP_LISTEN && d->idiag_state != TCP_ESTABLISHED) continue;
            // For IPv4 the other 12 bytes stay zero, as parseEndpoint leaves them too.
            const std::size_t addressBytes = s.isIPv6 ? 16 : 4;
            std::memcpy(s.localAddress.data(), d->id.idiag_src, addressBytes);
            std::memcpy(s.remoteAddress.data(), d->id.idiag_dst, addressBytes);
            // sock_diag gives ports in network byte order, unlike the uid and inode below.
            s.localPort = ntohs(d->id.idiag_sport);
            s.remotePort = ntohs(d->id.idiag_dport);
            s.uid = d->idiag_uid;
            s.inode = d->idiag_inode;
            if (request.countersOfUID) {
                // The request selects by family, protocol and state only, so the uid is matched
                // here, row by row.
                if (s.state != TcpState::established || s.uid != *request.countersOfUID) continue;
                // The cookie arrives as two 32-bit halves, low half first: 5 and 1 give
                // 4294967301. The cast must come before the shift, as shifting a 32-bit value by
                // 32 is undefined.
                s.cookie = static_cast<std::uint64_t>(d->id.idiag_cookie[0]) |
                           static_cast<std::uint64_t>(d->id.idiag_cookie[1]) << 32;
                readCounters(h, s);
            } else if (s.state == TcpState::established && !s.remoteIsLoopback()) {
                continue;
            }
            out.push_back(s);
        }
    }
}

// False means refused, with out as it was on entry, so the caller can go to another source. If all
// three dumps are interrupted, the first two are discarded and the third is kept.
bool dumpWithRetry(int family, const DumpRequest& request, std::vector<TcpSocket>& out) {
    // A dump that races with socket changes is flagged; a second try usually
    // gets a consistent one, and the third result is taken as it is.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::size_t before = out.size();
        DumpResult r = dumpFamily(family, request, out);
        if (r == DumpResult::refused) return false;
        if (r == DumpResult::ok || attempt == 2) return true;
        // Without this the next attempt would add the same sockets again.
        out.resize(before);
    }
    return true;
}

class SystemTcpSocketTable final : public TcpSocketTable {
  public:
    SystemTcpSocketTable(std::filesystem::path procRoot, TcpSocketSource source)
        : procRoot_(std::move(procRoot)), source_(source) {}

    std::vector<TcpSocket> sockets(bool includeEstablishedLoopback) const override {
        std::vector<TcpSocket> out;
        // Each family picks its source separately, so one result can hold IPv4 rows from netlink
        // and IPv6 rows from the text file.
        for (int family : {AF_INET, AF_INET6}) {
            const bool v6 = family == AF_INET6;
            if (source_ != TcpSocketSource::procNetOnly &&
                dumpWithRetry(family, DumpRequest{true, includeEstablishedLoopback, std::nullopt}, out))
                continue;
            // The dump was refused and no fallback is allowed: this family adds nothing, and the
            // other is still tried.
            if (source_ == TcpSocketSource::netlinkOnly) continue;
            if (auto text = readWholeFile(procRoot_ / "net" / (v6 ? "tcp6" : "tcp"))) {
                auto parsed = parseProcNetTcp(*text, v6, includeEstablishedLoopback);
                out.insert(out.end(), parsed.begin(), parsed.end());
            }
        }
        return out;
    }

    // The text parser fills no cookie or counters, so procNetOnly gives an empty list. A refused
    // family is passed over, and the rows of the other are still returned.
    std::vector<TcpSocket> establishedWithCounters(std::uint32_t uid) const override {
        std::vector<TcpSocket> out;
        if (source_ == TcpSocketSource::procNetOnly) return out;
        for (int family : {AF_INET, AF_INET6})
            dumpWithRetry(family, DumpRequest{false, false, uid}, out);
        return out;
    }

  private:
    std::filesystem::path procRoot_;
    TcpSocketSource source_;
};

} // namespace

std::shared_ptr<TcpSocketTable> makeTcpSocketTable(const std::filesystem::path& procRoot,
                                                   TcpSocketSource source) {
    return std::make_shared<SystemTcpSocketTable>(procRoot, source);
}

} // namespace havlorn
