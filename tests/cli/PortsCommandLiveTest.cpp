// `havlorn ports` against `ss -ltnp` on the live machine: every listener
// that ss shows with a pid (and that stays while the test looks) is a row of
// the report, the report invents no (port, pid) pair, and the IPv4 and IPv6
// sockets of one process on one port are one row.
#include "cli/support/ToolChild.h"

#include "HavlornLogic/reports/ReportDocuments.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <sys/socket.h>

namespace havlorn {
namespace {

using PortPid = std::pair<std::int64_t, std::int32_t>;

// Collects a pair of port and pid for each process ss names. Being a set, it folds the IPv4 and
// IPv6 sockets of one process on one port into one pair. It is empty if ss cannot be run.
std::set<PortPid> ssListeners() {
    std::set<PortPid> out;
    FILE* pipe = ::popen("ss -ltnpH 2>/dev/null", "r");
    if (!pipe) return out;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    ::pclose(pipe);
    const std::regex portRe(R"(:(\d+)\s+\S+:\S+)");
    const std::regex pidRe(R"(pid=(\d+))");
    std::size_t from = 0;
    while (from < text.size()) {
        const auto end = text.find('\n', from);
        const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? text.size() : end + 1;
        std::smatch port;
        if (!std::regex_search(line, port, portRe)) continue;
        // Several processes can hold one listening socket, and ss then names them all on the same
        // line.
        for (auto it = std::sregex_iterator(line.begin(), line.end(), pidRe); it != std::sregex_iterator();
             ++it)
            out.insert({std::stoll(port[1]), std::stoi((*it)[1])});
    }
    return out;
}

// Port 0 lets the kernel choose a free port, which portOf then reads back.
int listenOn(int family, std::uint16_t port) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // IPV6_V6ONLY has to be set before bind. It keeps this socket to IPv6, beside the IPv4 one on
    // the same port.
    if (family == AF_INET6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    }
    return ::listen(fd, 4) == 0 ? fd : -1;
}

// Reads the address as IPv4, so it is for AF_INET sockets.
std::uint16_t portOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

TEST(PortsCommandLive, AgreesWithSs) {
    const int v4 = listenOn(AF_INET, 0);
    ASSERT_GE(v4, 0);
    const std::uint16_t shared = portOf(v4);
    const int v6 = listenOn(AF_INET6, shared);
    ASSERT_GE(v6, 0) << "no IPv6 loopback";
    const int other = listenOn(AF_INET, 0);
    ASSERT_GE(other, 0);
    const std::uint16_t otherPort = portOf(other);
    const std::int32_t self = ::getpid();

    const auto before = ssListeners();
    test::TempDir home;
    test::ToolChild tool({"ports"},
                         {{"HOME", home.path().string()},
                          {"XDG_DATA_HOME", (home / "data").string()},
                          {"PATH", "/usr/bin:/bin"}},
                         home / "stderr");
    // The condition never holds, so no partial output ends the reading early.
    const std::string out = tool.readUntil([](const std::string&) { return false; });
    ASSERT_EQ(tool.wait(), 0) << readWholeFile(home / "stderr").value_or("");
    // Taken before the test's sockets are closed; otherwise its own listeners would drop out of
    // the stable set.
    const auto after = ssListeners();
    ::close(v4);
    ::close(v6);
    ::close(other);

    const auto doc = PortsDocument::fromJson(json::parse(out).value());
    // A multiset keeps repeated rows, so a port reported once per address family would count 2 and
    // fail.
    std::multiset<PortPid> rows;
    for (const auto& l : doc.listeners)
        if (l.pid) rows.insert({l.port, *l.pid});
    EXPECT_EQ(rows.count({shared, self}), 1u);
    EXPECT_EQ(rows.count({otherPort, self}), 1u);
    std::set<PortPid> stable;
    for (const auto& p : before)
        if (after.count(p)) stable.insert(p);
    // If ss gave nothing, the loop below would have nothing to check and would pass; this stops
    // the test first.
    ASSERT_TRUE(stable.count({shared, self})) << "ss does not show the test's own listener";
    for (const auto& p : stable)
        EXPECT_EQ(rows.count(p), 1u) << "port " << p.first << " pid " << p.second;
    // Other tests open and close listeners meanwhile, so only the test's own
    // rows are held to exactly what it opened.
    std::multiset<PortPid> own;
    for (const auto& p : rows)
        if (p.second == self) own.insert(p);
    // Three sockets are open but two rows are expected, since v4 and v6 share a port and a
    // process.
    EXPECT_EQ(own, (std::multiset<PortPid>{{shared, self}, {otherPort, self}}));
    for (const auto& l : doc.listeners) {
        if (l.pid == self) {
            EXPECT_TRUE(l.ownedByCurrentUser);
            EXPECT_FALSE(l.project);
        }
    }
}

} // namespace
} // namespace havlorn
