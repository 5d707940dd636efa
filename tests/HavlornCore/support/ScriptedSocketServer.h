// A tiny test server on 127.0.0.1, ::1 or a Unix socket: it accepts
// connections on its own thread, reads each request (head, then a body of
// Content-Length bytes; whatever arrives within a moment for non-HTTP peers)
// and hands the connection to a scripted handler on a thread of its own, so
// a silent handler never holds up the next connection. Requests are recorded.
// Used by the port probe, Docker transport and local model tests.
// Thread-safe: requests()/connections() may be read while it runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace havlorn::test {

class ScriptedSocketServer {
  public:
    // Gets the connected socket and the request read from it; the server
    // closes the socket after the handler returns.
    using Handler = std::function<void(int fd, const std::string& request)>;

    // On a free port of "127.0.0.1" or "::1". Throws std::runtime_error.
    static std::unique_ptr<ScriptedSocketServer> tcp(const std::string& address, Handler handler);
    // On a Unix socket at `path`, with the given mode. Throws std::runtime_error.
    static std::unique_ptr<ScriptedSocketServer> unixSocket(const std::string& path, Handler handler,
                                                            unsigned mode = 0600);

    ScriptedSocketServer(const ScriptedSocketServer&) = delete;
    ScriptedSocketServer& operator=(const ScriptedSocketServer&) = delete;
    ~ScriptedSocketServer();

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }
    std::vector<std::string> requests() const;

    // Writes every byte (MSG_NOSIGNAL); false when the peer went away.
    static bool sendAll(int fd, std::string_view bytes);
    // Waits up to `millis` (scaled) for the peer to close (or send more); for
    // silent handlers.
    static void waitForClose(int fd, int millis);
    // Sends `head`, then `count` bytes of body one at a time, a byte each
    // `every`, stopping early when the peer closes: an engine that trickles.
    static void trickle(int fd, std::string_view head, int count, std::chrono::milliseconds every);
    // "HTTP/1.1 <status> X\r\nContent-Length: n\r\nConnection: close\r\n\r\n<body>"
    static std::string httpReply(int status, std::string_view body,
                                 std::string_view contentType = "application/json");

  private:
    ScriptedSocketServer(int listenFd, std::uint16_t port, Handler handler);
    void acceptLoop();

    int listenFd_;
    std::uint16_t port_;
    Handler handler_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptThread_;
};

} // namespace havlorn::test
