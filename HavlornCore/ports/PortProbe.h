// One health probe of a local TCP port: does something accept a connection on
// the loopback interface, and does it answer a minimal HTTP request like a web
// server? The application's port-probe loop calls probe() for every dev-server
// port off the main thread, then folds the outcomes into a PortHealthTracker.
// probe() blocks for at most about 3 s (4.5 s with the IPv6 fallback), never
// throws and always closes its socket.
// Thread-safe: stateless.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace havlorn {

namespace PortProbe {

inline constexpr double connectTimeout = 1.5; // seconds
inline constexpr double replyTimeout = 1.5;   // seconds
inline constexpr double openInterval = 60;    // between passes, popover open
inline constexpr double closedInterval = 300; // between passes, popover closed

// Process names that never speak HTTP (databases and caches); their silence is
// plain TCP, never a hang.
const std::set<std::string>& nonHTTPNames();

enum class Outcome {
    http,       // answered like a web server (or a TLS server)
    tcpOnly,    // accepted, but answered nothing web-like, or closed
    noReply,    // accepted the request and said nothing in time
    unreachable // no connection
};

// The request sent once per attempt (57 bytes).
inline constexpr std::string_view request = "HEAD / HTTP/1.0\r\nHost: localhost\r\nUser-Agent: Havlorn\r\n\r\n";

// Probes 127.0.0.1 first and, only when that is unreachable, ::1.
Outcome probe(std::uint16_t port);

// What the first bytes of a reply say (exposed for tests).
Outcome classifyReply(std::string_view firstBytes);

std::string toString(Outcome outcome);

} // namespace PortProbe

} // namespace havlorn
