/*
 * Works out a port's outcome from how far a single connection gets: a non-blocking connect bounded
 * by poll, one request, one bounded wait, then a look at the first bytes of the reply. An IPv4
 * attempt that ends as unreachable is followed by one over IPv6; other outcomes are final. Calls
 * share nothing but a constant set of names.
 */
#include "HavlornCore/ports/PortProbe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace havlorn::PortProbe {

namespace {

// poll takes whole milliseconds, so 1.5 s becomes 1500.
constexpr int kConnectMillis = static_cast<int>(connectTimeout * 1000);
constexpr int kReplyMillis = static_cast<int>(replyTimeout * 1000);

// Owns the descriptor, so every early return in attempt() closes it; a copy would close it twice.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Positive means ready or in error, 0 timed out, negative failed. Callers must still ask the
// socket which of the first two it was.
int pollOnce(int fd, short events, int millis) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, millis);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

Outcome attempt(int family, std::uint16_t port) {
    Socket sock(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.fd() < 0) return Outcome::unreachable;
    // Writes use MSG_NOSIGNAL below: Linux has no SO_NOSIGPIPE.
    int flags = ::fcntl(sock.fd(), F_GETFL, 0);
    // Makes connect return at once with EINPROGRESS, so that poll, not the kernel, limits the
    // wait.
    if (flags >= 0) ::fcntl(sock.fd(), F_SETFL, flags | O_NONBLOCK);

    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        a->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    }
    if (::connect(sock.fd(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
        if (errno != EINPROGRESS) return Outcome::unreachable;
        if (pollOnce(sock.fd(), POLLOUT, kConnectMillis) <= 0) return Outcome::unreachable;
        int pending = 0;
        socklen_t size = sizeof(pending);
        // A refused connection also wakes the poll; only SO_ERROR tells it from an established
        // one.
        if (::getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0)
            return Outcome::unreachable;
    }

    // A failed send is not an outcome of its own: the wait below decides.
    (void)::send(sock.fd(), request.data(), request.size(), MSG_NOSIGNAL);

    if (pollOnce(sock.fd(), POLLIN, kReplyMillis) <= 0) return Outcome::noReply;
    char buffer[16];
    ssize_t got = ::recv(sock.fd(), buffer, sizeof(buffer), 0);
    // The connection was already accepted, so a close (0) or a reset (negative) counts as tcpOnly,
    // not unreachable.
    if (got <= 0) return Outcome::tcpOnly;
    return classifyReply(std::string_view(buffer, static_cast<std::size_t>(got)));
}

} // namespace

const std::set<std::string>& nonHTTPNames() {
    static const std::set<std::string> names{"postgres",      "mysqld",    "mariadbd",      "redis-server",
                                             "mongod",        "memcached", "valkey-server", "clickhouse-server"};
    return names;
}

Outcome classifyReply(std::string_view firstBytes) {
    if (firstBytes.empty()) return Outcome::tcpOnly;
    auto first = static_cast<unsigned char>(firstBytes.front());
    if (first == 0x15 || first == 0x16) return Outcome::http; // TLS alert or handshake record
    // substr clamps to a shorter view, so "HTT" just compares unequal and gives tcpOnly.
    if (firstBytes.substr(0, 5) == "HTTP/") return Outcome::http;
    return Outcome::tcpOnly;
}

Outcome probe(std::uint16_t port) {
    Outcome v4 = attempt(AF_INET, port);
    if (v4 != Outcome::unreachable) return v4;
    return attempt(AF_INET6, port);
}

std::string toString(Outcome outcome) {
    switch (outcome) {
    case Outcome::http: return "http";
    case Outcome::tcpOnly: return "tcpOnly";
    case Outcome::noReply: return "noReply";
    case Outcome::unreachable: return "unreachable";
    }
    // Reached only by a value outside the enum.
    return "unreachable";
}

} // namespace havlorn::PortProbe
