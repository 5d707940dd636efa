// The text tables /proc/net/tcp and tcp6: the fallback when a sock_diag dump
// is refused. Addresses are printed as 32-bit words in host byte order, so
// copying each parsed word's bytes gives the address in network order.
#include "HavlornCore/ports/TcpSocketTable.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace havlorn {

namespace {

// The table prints the state in hexadecimal, so the field "0A" parses to 10, a listening socket.
constexpr unsigned kStateEstablished = 0x01;
constexpr unsigned kStateListen = 0x0A;

// Takes the next space-separated field off the front of rest, skipping runs of spaces. Once rest
// is used up, each further call gives an empty field, so a truncated line needs no check of its
// own: parseNumber rejects the missing inode.
std::string_view nextField(std::string_view& rest) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    std::size_t end = rest.find(' ');
    std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return field;
}

// The whole text must be one number that fits T: from_chars reports overflow as an error, and the
// end pointer check turns away leftovers such as "12x".
template <typename T> bool parseNumber(std::string_view text, T& out, int base) {
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// "0100007F:0CEA" (IPv4) or 32 hex digits and a port (IPv6).
bool parseEndpoint(std::string_view text, bool isIPv6, std::array<std::uint8_t, 16>& address,
                   std::uint16_t& port) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view hex = text.substr(0, colon);
    const std::size_t words = isIPv6 ? 4 : 1;
    // The exact length keeps the substr calls below in range and rejects an address of the other
    // family.
    if (hex.size() != words * 8) return false;
    address = {};
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t word = 0;
        if (!parseNumber(hex.substr(w * 8, 8), word, 16)) return false;
        // On a little-endian machine "0100007F" parses to 0x0100007F, whose bytes in memory are 7F
        // 00 00 01, so 127.0.0.1.
        std::memcpy(address.data() + w * 4, &word, 4);
    }
    // The port is printed as a plain number, so no byte swap is needed: "0CEA" gives 3306.
    return parseNumber(text.substr(colon + 1), port, 16);
}

} // namespace

std::vector<TcpSocket> parseProcNetTcp(const std::string& text, bool isIPv6,
                                       bool includeEstablishedLoopback) {
    std::vector<TcpSocket> out;
    std::string_view all(text);
    bool header = true;
    while (!all.empty()) {
        std::size_t nl = all.find('\n');
        std::string_view line = all.substr(0, nl);
        // A last line without a newline uses up the rest, which ends the loop.
        all.remove_prefix(nl == std::string_view::npos ? all.size() : nl + 1);
        if (header) {
            header = false;
            continue;
        }
        std::string_view rest = line;
        std::string_view slot = nextField(rest);
        std::string_view local = nextField(rest);
        std::string_view remote = nextField(rest);
        std::string_view state = nextField(rest);
        nextField(rest); // tx_queue:rx_queue
        nextField(rest); // tr:tm->when
        nextField(rest); // retrnsmt
        std::string_view uid = nextField(rest);
        nextField(rest); // timeout
        std::string_view inode = nextField(rest);
        if (slot.empty() || slot.back() != ':') continue;

        TcpSocket socket;
        socket.isIPv6 = isIPv6;
        unsigned st = 0;
        if (!parseNumber(state, st, 16)) continue;
        if (!parseEndpoint(local, isIPv6, socket.localAddress, socket.localPort)) continue;
        if (!parseEndpoint(remote, isIPv6, socket.remoteAddress, socket.remotePort)) continue;
        if (!parseNumber(uid, socket.uid, 10) || !parseNumber(inode, socket.inode, 10)) continue;
        if (st == kStateListen) {
            socket.state = TcpState::listen;
        } else if (st == kStateEstablished && includeEstablishedLoopback) {
            socket.state = TcpState::established;
            // This reads the remote address, so it has to come after parseEndpoint.
            if (!socket.remoteIsLoopback()) continue;
        } else {
            continue;
        }
        out.push_back(socket);
    }
    return out;
}

} // namespace havlorn
