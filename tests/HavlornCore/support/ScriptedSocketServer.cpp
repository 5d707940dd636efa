/*
 * Runs a listening socket whose connections are each served by a worker thread with a handler
 * supplied by the test. The two factories create, bind and listen, and only then build the object,
 * whose constructor starts the accept thread. That thread starts a worker per connection, which
 * reads the request, records it, calls the handler and closes the socket. mutex_ guards the
 * recorded requests and the list of workers, which the accept thread, the workers and the test's
 * thread share. Shutdown goes the same way down: first the accept thread ends, then the workers
 * are joined.
 */
#include "HavlornCore/support/ScriptedSocketServer.h"

#include "common/TestTime.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace havlorn::test {

namespace {

// Reads what the peer sends: an HTTP head and its Content-Length body, or,
// when nothing HTTP-like comes, whatever arrives within a short wait.
std::string readRequest(int fd) {
    std::string data;
    char buffer[4096];
    // Stays npos until the blank line that ends the head has arrived; from then on it is the total
    // number of bytes to expect.
    std::size_t wanted = std::string::npos;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The first bytes get 3 s, each later pause 1 s, both scaled. A timeout is no failure:
        // what has arrived so far is returned, which is how a request without an HTTP head ends.
        if (::poll(&p, 1, scaledMillis(data.empty() ? 3000 : 1000)) <= 0) break;
        ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
        auto headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos && wanted == std::string::npos) {
            std::size_t length = 0;
            std::string head = data.substr(0, headEnd);
            for (auto& c : head)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto at = head.find("\r\ncontent-length:");
            // 17 is the length of the searched text with its leading line break, and strtoul skips
            // the blank after the colon. The line break keeps a name that merely ends in
            // "content-length" from matching.
            if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
            // With the blank line found at offset 40 and a length of 5, 40 + 4 + 5 = 49 bytes are
            // wanted. Without the header the request ends with its head.
            wanted = headEnd + 4 + length;
        }
        if (wanted != std::string::npos && data.size() >= wanted) break;
    }
    return data;
}

} // namespace

ScriptedSocketServer::ScriptedSocketServer(int listenFd, std::uint16_t port, Handler handler)
    : listenFd_(listenFd), port_(port), handler_(std::move(handler)) {
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

std::unique_ptr<ScriptedSocketServer> ScriptedSocketServer::tcp(const std::string& address, Handler handler) {
    const bool v6 = address.find(':') != std::string::npos;
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname below reads back
    // which.
    sockaddr_storage storage{};
    socklen_t length;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        length = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &a->sin_addr);
        length = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen failed on " + address + ": " + std::strerror(errno));
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    std::uint16_t port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return std::unique_ptr<ScriptedSocketServer>(new ScriptedSocketServer(fd, port, std::move(handler)));
}

std::unique_ptr<ScriptedSocketServer> ScriptedSocketServer::unixSocket(const std::string& path,
                                                                       Handler handler, unsigned mode) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL, so one exactly as long as sun_path is refused
    // too.
    if (path.size() >= sizeof(address.sun_path)) {
        ::close(fd);
        throw std::runtime_error("socket path too long");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen failed on " + path + ": " + std::strerror(errno));
    }
    ::chmod(path.c_str(), mode);
    return std::unique_ptr<ScriptedSocketServer>(new ScriptedSocketServer(fd, 0, std::move(handler)));
}

ScriptedSocketServer::~ScriptedSocketServer() {
    // The flag comes before the shutdown that wakes accept, and the descriptor is closed only
    // after the join, so the accept thread never uses a number that has been given to something
    // else.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR); // wakes accept()
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    // Swapped out under the lock but joined without it: a worker still has to take mutex_ to
    // record its request, and joining while holding it would deadlock. The joins wait for running
    // handlers, so each handler must return.
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers)
        worker.join();
}

void ScriptedSocketServer::acceptLoop() {
    while (!stopping_) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        ++connections_;
        // Held until the new thread is in the list. The lock inside the worker is taken on another
        // thread, so the two don't nest.
        std::lock_guard guard(mutex_);
        workers_.emplace_back([this, fd] {
            std::string request = readRequest(fd);
            {
                std::lock_guard inner(mutex_);
                // Recorded before the handler runs, so a client that has its reply can rely on
                // requests() containing the request.
                requests_.push_back(request);
            }
            // Workers share this one handler and may call it at the same time, so state it
            // captures needs its own locking.
            handler_(fd, request);
            ::close(fd);
        });
    }
}

std::vector<std::string> ScriptedSocketServer::requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
}

bool ScriptedSocketServer::sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        // send may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void ScriptedSocketServer::waitForClose(int fd, int millis) {
    // A close also counts as readable, so one poll covers both cases; nothing is read from the
    // socket.
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, scaledMillis(millis));
}

void ScriptedSocketServer::trickle(int fd, std::string_view head, int count,
                                   std::chrono::milliseconds every) {
    if (!sendAll(fd, head)) return;
    for (int i = 0; i < count; ++i) {
        pollfd p{fd, POLLIN, 0};
        // The poll is both the pause between bytes and the watch for a close. Data from the peer
        // ends the pause early, and one byte of it is dropped each round.
        if (::poll(&p, 1, static_cast<int>(every.count())) > 0) {
            char byte;
            const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) return; // closed
        }
        if (!sendAll(fd, "x")) return;
    }
}

std::string ScriptedSocketServer::httpReply(int status, std::string_view body, std::string_view contentType) {
    std::string reply =
        "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + std::string(contentType) +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    reply.append(body);
    return reply;
}

} // namespace havlorn::test
