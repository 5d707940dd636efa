// Listeners opened by the test itself (IPv4, IPv6, and one in a child that
// drops to uid 65534) against the kernel's real dump and /proc, compared with
// what `ss -ltnp` reports on the same machine state.
#include "HavlornCore/ports/SocketScanner.h"
#include "HavlornCore/process/ParallelIndex.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "common/TestTime.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <regex>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace havlorn;

namespace {

struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
};

Listener listenOn(bool v6) {
    Listener l;
    l.fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l.fd < 0) return l;
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof(*a);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(*a);
    }
    if (::bind(l.fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(l.fd, 16) != 0) {
        ::close(l.fd);
        l.fd = -1;
        return l;
    }
    ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&ss), &len);
    l.port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return l;
}

// A child that optionally drops to uid 65534, listens on IPv4 loopback (or
// inherits `inherited`), reports its port and waits to be killed.
struct Child {
    pid_t pid = -1;
    std::uint16_t port = 0;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Children wait until they are killed, and leave on their own when the test
// process dies first (a crash would otherwise strand them).
[[noreturn]] void waitForParent(pid_t parent) {
    while (::getppid() == parent)
        ::usleep(100000);
    ::_exit(0);
}

void spawn(Child& child, bool dropToNobody) {
    const pid_t parent = ::getpid();
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        ::close(p[0]);
        if (dropToNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        Listener l = listenOn(false);
        std::uint16_t port = l.port;
        if (::write(p[1], &port, sizeof(port)) != sizeof(port)) ::_exit(3);
        waitForParent(parent);
    }
    ::close(p[1]);
    std::uint16_t port = 0;
    ASSERT_EQ(::read(p[0], &port, sizeof(port)), static_cast<ssize_t>(sizeof(port)));
    ::close(p[0]);
    child.port = port;
}

// A worker that holds the parent's descriptors and only waits.
void forkWorker(Child& child) {
    const pid_t parent = ::getpid();
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) waitForParent(parent);
}

std::shared_ptr<ProcessTableReader> reader() {
    ProcessTableConfig config;
    config.currentUID = ::getuid();
    config.clockTicksPerSecond = ::sysconf(_SC_CLK_TCK);
    config.bootTimePinFile = std::nullopt;
    return makeProcessTableReader(config);
}

// The live table narrowed to the given pids, so the scanner's walk counts do
// not move with whatever else runs on the machine.
ProcessSnapshot snapshotOf(const std::vector<pid_t>& pids) {
    ProcessEnumerator enumerator(reader());
    ProcessSnapshot full = enumerator.snapshot(Timestamp::now(), false);
    std::vector<ProcessRecord> records;
    for (pid_t pid : pids)
        if (const ProcessRecord* r = full[pid]) records.push_back(*r);
    return ProcessSnapshot(full.takenAt, records);
}

// (port, pid) pairs that `ss -ltnp` reports for the given ports.
std::set<std::pair<std::uint16_t, std::int32_t>> ssOwners(const std::set<std::uint16_t>& ports) {
    std::set<std::pair<std::uint16_t, std::int32_t>> out;
    FILE* f = ::popen("ss -ltnpH 2>/dev/null", "r");
    if (!f) return out;
    char line[4096];
    static const std::regex portRe(R"(^\S+\s+\d+\s+\d+\s+\S*:(\d+)\s)");
    static const std::regex pidRe(R"(pid=(\d+))");
    while (std::fgets(line, sizeof(line), f)) {
        std::string s(line);
        std::smatch m;
        if (!std::regex_search(s, m, portRe)) continue;
        auto port = static_cast<std::uint16_t>(std::stoi(m[1]));
        if (!ports.contains(port)) continue;
        for (auto it = std::sregex_iterator(s.begin(), s.end(), pidRe); it != std::sregex_iterator(); ++it)
            out.insert({port, std::stoi((*it)[1])});
    }
    ::pclose(f);
    return out;
}

bool hasPort(const std::vector<ListeningProcess>& list, pid_t pid, std::uint16_t port) {
    for (const auto& l : list)
        if (l.identity.pid == pid && std::find(l.ports.begin(), l.ports.end(), port) != l.ports.end())
            return true;
    return false;
}

TEST(SocketScannerLive, matchesSsForOwnAndOtherUsersListeners) {
    Listener v4 = listenOn(false), v6 = listenOn(true);
    ASSERT_GE(v4.fd, 0);
    ASSERT_GE(v6.fd, 0) << "IPv6 loopback is needed";
    const bool root = ::getuid() == 0;
    Child nobody;
    if (root) spawn(nobody, true);

    ProcessEnumerator enumerator(reader());
    ProcessSnapshot snap = enumerator.snapshot(Timestamp::now(), false);
    SocketScanner scanner(::getuid());
    auto own = scanner.scan(snap);
    auto foreign = scanner.foreignListeners(snap);

    std::set<std::uint16_t> ports{v4.port, v6.port};
    if (root) ports.insert(nobody.port);
    std::set<std::pair<std::uint16_t, std::int32_t>> ours;
    for (const auto& l : own)
        for (auto p : l.ports)
            if (ports.contains(p)) ours.insert({p, l.identity.pid});
    for (const auto& f : foreign)
        if (f.pid && ports.contains(f.port)) ours.insert({f.port, *f.pid});
    EXPECT_EQ(ours, ssOwners(ports));

    EXPECT_TRUE(hasPort(own, ::getpid(), v4.port));
    EXPECT_TRUE(hasPort(own, ::getpid(), v6.port));
    for (const auto& l : own)
        EXPECT_EQ(l.uid, ::getuid());
    if (root) {
        EXPECT_FALSE(hasPort(own, nobody.pid, nobody.port));
        auto it =
            std::find_if(foreign.begin(), foreign.end(), [&](auto& f) { return f.port == nobody.port; });
        ASSERT_NE(it, foreign.end());
        EXPECT_EQ(it->pid, nobody.pid);
        EXPECT_EQ(it->uid, 65534u);
        EXPECT_FALSE(it->processName.empty());
        EXPECT_EQ(it->userName, "nobody");
    }
    // Own listeners are never foreign.
    for (const auto& f : foreign)
        EXPECT_NE(f.pid, std::optional<std::int32_t>(::getpid()));
    ::close(v4.fd);
    ::close(v6.fd);
}

TEST(SocketScannerLive, unprivilegedScannerSeesOthersWithoutPid) {
    if (::getuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root to start a second user");
    }
    // Scan as uid 65534 from a child, against a listener of ours (uid 0): its
    // owner cannot be seen, so it comes with port and uid but no pid.
    Listener mine = listenOn(false);
    ASSERT_GE(mine.fd, 0);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(p[0]);
        ::close(mine.fd); // else the child holds the listener itself
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ProcessTableConfig config;
        config.currentUID = 65534;
        config.bootTimePinFile = std::nullopt;
        ProcessEnumerator enumerator(makeProcessTableReader(config));
        ProcessSnapshot snap = enumerator.snapshot(Timestamp::now(), false);
        SocketScanner scanner(65534);
        char verdict = 'n';
        for (const auto& f : scanner.foreignListeners(snap))
            if (f.port == mine.port) verdict = (!f.pid && f.uid == 0 && f.userName == "root") ? 'y' : 'p';
        if (::write(p[1], &verdict, 1) != 1) ::_exit(3);
        ::_exit(0);
    }
    ::close(p[1]);
    char verdict = 0;
    ASSERT_EQ(::read(p[0], &verdict, 1), 1);
    ::close(p[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(verdict, 'y') << "n: not listed, p: listed with a pid or wrong uid";
    ::close(mine.fd);
}

// Moves this test process into a network namespace of its own with loopback
// up, so listeners that other processes open meanwhile cannot add walks.
bool enterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return up;
}

TEST(SocketScannerLive, cacheWalksOnlyWhatIsNew) {
    if (!enterPrivateNetwork()) {
        HAVLORN_SKIP_OR_FAIL("needs root for a private network namespace");
    }
    Listener first = listenOn(false);
    ASSERT_GE(first.fd, 0);
    SocketScanner scanner(::getuid());
    const pid_t self = ::getpid();

    auto snap = snapshotOf({self});
    EXPECT_TRUE(hasPort(scanner.scan(snap), self, first.port));
    EXPECT_EQ(scanner.lastWalks(), 1u);
    // Warm: nothing new, nothing walked.
    EXPECT_TRUE(hasPort(scanner.scan(snap), self, first.port));
    EXPECT_EQ(scanner.lastWalks(), 0u);

    // A listener opened by a process already walked is found by the search
    // for unmapped inodes, then cached.
    Listener second = listenOn(true);
    ASSERT_GE(second.fd, 0);
    EXPECT_TRUE(hasPort(scanner.scan(snap), self, second.port));
    EXPECT_EQ(scanner.lastWalks(), 1u);
    scanner.scan(snap);
    EXPECT_EQ(scanner.lastWalks(), 0u);

    // A forked worker holding the same sockets is its own listening process.
    Child worker;
    forkWorker(worker);
    auto withWorker = snapshotOf({self, worker.pid});
    auto list = scanner.scan(withWorker);
    EXPECT_EQ(scanner.lastWalks(), 1u);
    EXPECT_TRUE(hasPort(list, self, first.port));
    EXPECT_TRUE(hasPort(list, worker.pid, first.port));
    EXPECT_TRUE(hasPort(list, worker.pid, second.port));

    // The parent closes its copy: only the worker still listens.
    ::close(first.fd);
    list = scanner.scan(withWorker);
    EXPECT_FALSE(hasPort(list, self, first.port));
    EXPECT_TRUE(hasPort(list, worker.pid, first.port));
    EXPECT_TRUE(hasPort(list, self, second.port));

    // The worker leaves the table: its entries go, and the socket it alone
    // held is gone from the dump too.
    ::kill(worker.pid, SIGKILL);
    ::waitpid(worker.pid, nullptr, 0);
    worker.pid = -1;
    list = scanner.scan(snapshotOf({self}));
    EXPECT_FALSE(hasPort(list, self, first.port));
    EXPECT_TRUE(hasPort(list, self, second.port));
    ::close(second.fd);
    EXPECT_FALSE(hasPort(scanner.scan(snapshotOf({self})), self, second.port));
}

TEST(SocketScannerLive, newProcessesAreWalkedOnlyWhenTheyCanChangeTheAnswer) {
    if (!enterPrivateNetwork()) {
        HAVLORN_SKIP_OR_FAIL("needs root for a private network namespace");
    }
    Listener l = listenOn(false);
    ASSERT_GE(l.fd, 0);
    SocketScanner scanner(::getuid());
    const pid_t self = ::getpid();
    EXPECT_TRUE(hasPort(scanner.scan(snapshotOf({self})), self, l.port));

    // A fork of the listener is walked (it may be a worker); it holds nothing
    // and forks a child of its own, which appears while every listener has
    // an owner: the busy build's case, no walk.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    Child middle;
    middle.pid = ::fork();
    ASSERT_GE(middle.pid, 0);
    if (middle.pid == 0) {
        ::close(l.fd);
        ::close(ready[0]);
        const pid_t parent = ::getppid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) waitForParent(::getppid());
        if (::write(ready[1], &grandchild, sizeof grandchild) != sizeof grandchild) ::_exit(3);
        waitForParent(parent);
    }
    ::close(ready[1]);
    pid_t grandchild = -1;
    ASSERT_EQ(::read(ready[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    ::close(ready[0]);

    auto list = scanner.scan(snapshotOf({self, middle.pid}));
    EXPECT_EQ(scanner.lastWalks(), 1u);
    EXPECT_FALSE(hasPort(list, middle.pid, l.port));
    list = scanner.scan(snapshotOf({self, middle.pid, grandchild}));
    EXPECT_EQ(scanner.lastWalks(), 0u);
    EXPECT_TRUE(hasPort(list, self, l.port));
    ::close(l.fd);
}

// pid's state letter in stat, 0 once it has gone.
char stateOf(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (!f) return 0;
    char text[512] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const std::string_view stat(text, n);
    const auto close = stat.rfind(')');
    return close != std::string_view::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// A loopback socket bound to a port of its own, not yet listening; -1 when
// it cannot be made.
int boundSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) return fd;
    ::close(fd);
    return -1;
}

// Makes a bound socket listen; its port, 0 when it cannot.
std::uint16_t startListening(int fd) {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

// Whether pid sleeps: a child that has reached its blocking read, after
// which its CPU clock stands still.
bool asleep(pid_t pid) { return stateOf(pid) == 'S'; }

TEST(SocketScannerLive, aStillProcessIsNotWalkedAgainYetWhatItHoldsOrOpensIsFound) {
    if (!enterPrivateNetwork()) {
        HAVLORN_SKIP_OR_FAIL("needs root for a private network namespace");
    }
    // Not yet listening: a socket the child inherits and the parent later
    // listens on, which the child then holds without having run.
    const int shared = boundSocket();
    ASSERT_GE(shared, 0);

    // A child blocked in a read, so its CPU clock stands still; a byte makes
    // it listen and answer with the port. The read ends with the test.
    int ask[2], answer[2];
    ASSERT_EQ(::pipe(ask), 0);
    ASSERT_EQ(::pipe(answer), 0);
    Child still;
    still.pid = ::fork();
    ASSERT_GE(still.pid, 0);
    if (still.pid == 0) {
        ::close(ask[1]);
        ::close(answer[0]);
        char byte = 0;
        if (::read(ask[0], &byte, 1) != 1) ::_exit(0);
        Listener l = listenOn(false);
        if (::write(answer[1], &l.port, sizeof l.port) != sizeof l.port) ::_exit(3);
        if (::read(ask[0], &byte, 1) != 1) ::_exit(0);
        ::_exit(0);
    }
    ::close(ask[0]);
    ::close(answer[1]);
    Listener first = listenOn(false); // after the fork: the child does not hold it
    ASSERT_GE(first.fd, 0);
    ASSERT_TRUE(test::waitUntil([&] { return asleep(still.pid); }, std::chrono::seconds(10)));
    const pid_t self = ::getpid();
    SocketScanner scanner(::getuid());
    const auto snap = [&] { return snapshotOf({self, still.pid}); };
    EXPECT_TRUE(hasPort(scanner.scan(snap()), self, first.port));
    EXPECT_EQ(scanner.lastWalks(), 2u);

    // A listener opens in this process: only the process that ran is walked,
    // and the child is still found holding the socket it took at the fork.
    const std::uint16_t sharedPort = startListening(shared);
    ASSERT_NE(sharedPort, 0);
    auto list = scanner.scan(snap());
    EXPECT_EQ(scanner.lastWalks(), 1u);
    EXPECT_TRUE(hasPort(list, self, sharedPort));
    EXPECT_TRUE(hasPort(list, still.pid, sharedPort));
    EXPECT_FALSE(hasPort(list, still.pid, first.port));

    // The child runs and listens: it is walked again and found.
    ASSERT_EQ(::write(ask[1], "x", 1), 1);
    std::uint16_t childPort = 0;
    ASSERT_EQ(::read(answer[0], &childPort, sizeof childPort), static_cast<ssize_t>(sizeof childPort));
    ASSERT_NE(childPort, 0);
    list = scanner.scan(snap());
    EXPECT_TRUE(hasPort(list, still.pid, childPort));
    EXPECT_TRUE(hasPort(list, still.pid, sharedPort));

    // Gone: its own listener with it, the shared one stays this process's.
    ::close(ask[1]);
    ::waitpid(still.pid, nullptr, 0);
    still.pid = -1;
    list = scanner.scan(snapshotOf({self}));
    EXPECT_TRUE(hasPort(list, self, sharedPort));
    EXPECT_TRUE(hasPort(list, self, first.port));
    EXPECT_FALSE(hasPort(list, self, childPort));
    ::close(answer[0]);
    ::close(shared);
    ::close(first.fd);
}

// The (port, pid) pairs of the list on the given ports, as ssOwners gives them.
std::set<std::pair<std::uint16_t, std::int32_t>> owners(const std::vector<ListeningProcess>& list,
                                                        const std::set<std::uint16_t>& ports) {
    std::set<std::pair<std::uint16_t, std::int32_t>> out;
    for (const auto& l : list)
        for (const auto port : l.ports)
            if (ports.contains(port)) out.insert({port, l.identity.pid});
    return out;
}

TEST(SocketScannerLive, aStillProcessSharingItsTableHoldsWhatItsSharerOpens) {
    if (!enterPrivateNetwork()) {
        HAVLORN_SKIP_OR_FAIL("needs root for a private network namespace");
    }
    Listener first = listenOn(false);
    ASSERT_GE(first.fd, 0);
    // A child blocked in a read, and its clone sharing its descriptor table
    // (no thread of it), which on each byte listens and answers with the
    // port; after the second it leaves, its listener left in the table.
    int ask[2], answer[2], hold[2];
    ASSERT_EQ(::pipe(ask), 0);
    ASSERT_EQ(::pipe(answer), 0);
    ASSERT_EQ(::pipe(hold), 0);
    Child still;
    still.pid = ::fork();
    ASSERT_GE(still.pid, 0);
    if (still.pid == 0) {
        ::close(first.fd);
        ::close(ask[1]);
        ::close(answer[0]);
        ::close(hold[1]);
        const auto sharer = static_cast<pid_t>(
            ::syscall(SYS_clone, CLONE_FILES | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
        if (sharer < 0) ::_exit(4);
        if (sharer == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (int round = 0; round < 2; ++round) {
                char byte = 0;
                if (::read(ask[0], &byte, 1) != 1) ::_exit(0);
                Listener l = listenOn(false);
                if (::write(answer[1], &l.port, sizeof l.port) != sizeof l.port) ::_exit(3);
            }
            ::_exit(0);
        }
        if (::write(answer[1], &sharer, sizeof sharer) != sizeof sharer) ::_exit(3);
        char byte = 0;
        if (::read(hold[0], &byte, 1) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(ask[0]);
    ::close(answer[1]);
    ::close(hold[0]);
    pid_t sharer = -1;
    ASSERT_EQ(::read(answer[0], &sharer, sizeof sharer), static_cast<ssize_t>(sizeof sharer));
    ASSERT_GT(sharer, 0);
    ASSERT_TRUE(
        test::waitUntil([&] { return asleep(still.pid) && asleep(sharer); }, std::chrono::seconds(10)));
    const pid_t self = ::getpid();
    SocketScanner scanner(::getuid());
    const auto snap = [&] { return snapshotOf({self, still.pid, sharer}); };
    EXPECT_TRUE(hasPort(scanner.scan(snap()), self, first.port));

    // The sharer listens: found by its walk, and the still process with it.
    const auto listen = [&] {
        std::uint16_t port = 0;
        EXPECT_EQ(::write(ask[1], "x", 1), 1);
        EXPECT_EQ(::read(answer[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
        return port;
    };
    const std::uint16_t shared = listen();
    ASSERT_NE(shared, 0);
    auto list = scanner.scan(snap());
    EXPECT_TRUE(hasPort(list, sharer, shared));
    EXPECT_TRUE(hasPort(list, still.pid, shared));
    EXPECT_EQ(owners(list, {shared}), ssOwners({shared}));

    // It listens again and leaves: no process that ran holds the socket,
    // which the still one is found holding.
    const std::uint16_t left = listen();
    ASSERT_NE(left, 0);
    ASSERT_TRUE(test::waitUntil([&] { return stateOf(sharer) == 'Z'; }, std::chrono::seconds(10)));
    list = scanner.scan(snap());
    EXPECT_TRUE(hasPort(list, still.pid, left));
    EXPECT_EQ(owners(list, {left}), ssOwners({left}));
    ::close(hold[1]);
    ::close(ask[1]);
    ::close(answer[0]);
    ::close(first.fd);
}

// The kernel's dump, or the one it gave while frozen was set.
struct FreezableTable : TcpSocketTable {
    std::shared_ptr<const TcpSocketTable> live = makeTcpSocketTable();
    std::optional<std::vector<TcpSocket>> frozen;
    std::vector<TcpSocket> sockets(bool includeEstablishedLoopback) const override {
        return frozen ? *frozen : live->sockets(includeEstablishedLoopback);
    }
};

TEST(SocketScannerLive, aStillProcessWhoseWalkWasCutShortIsWalkedAgain) {
    if (!enterPrivateNetwork()) {
        HAVLORN_SKIP_OR_FAIL("needs root for a private network namespace");
    }
    // Bound, not yet listening: the child inherits it and sleeps; enough
    // descriptors that its folder must be opened to be read.
    const int inherited = boundSocket();
    ASSERT_GE(inherited, 0);
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    Child still;
    still.pid = ::fork();
    ASSERT_GE(still.pid, 0);
    if (still.pid == 0) {
        ::close(hold[1]);
        for (int i = 0; i < 12; ++i)
            ::open("/dev/null", O_RDONLY);
        char byte = 0;
        if (::read(hold[0], &byte, 1) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(hold[0]);
    Listener first = listenOn(false);
    ASSERT_GE(first.fd, 0);
    ASSERT_TRUE(test::waitUntil([&] { return asleep(still.pid); }, std::chrono::seconds(10)));
    const pid_t self = ::getpid();
    const auto snap = snapshotOf({self, still.pid});
    auto table = std::make_shared<FreezableTable>();
    SocketScanner scanner(::getuid(), table, "/proc");

    // The first look walks both while this process has no descriptor left
    // to open a folder with (the dump taken before).
    table->frozen = table->live->sockets(false);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit none = limit;
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    scanner.scan(snap);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    table->frozen.reset();
    ASSERT_EQ(::open("/dev/null", O_RDONLY | O_CLOEXEC), lowest) << "the limit held every descriptor";
    ::close(lowest);

    // The socket listens: the still child holds it, as its walk would have
    // read had it been whole.
    const std::uint16_t port = startListening(inherited);
    ASSERT_NE(port, 0);
    const auto list = scanner.scan(snap);
    EXPECT_TRUE(hasPort(list, self, port));
    EXPECT_TRUE(hasPort(list, still.pid, port));
    EXPECT_EQ(owners(list, {port}), ssOwners({port}));
    ::close(hold[1]);
    ::close(inherited);
    ::close(first.fd);
}

TEST(SocketScannerLive, listenerOfAShortLivedParentIsFoundInTheChildThatKeepsIt) {
    // The parent listens, is seen as the owner, forks a child that keeps the
    // socket and exits: the child is the listener from the next scan on.
    int report[2], go[2], hold[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(hold), 0);
    Child parent;
    parent.pid = ::fork();
    ASSERT_GE(parent.pid, 0);
    if (parent.pid == 0) {
        ::close(report[0]);
        ::close(go[1]);
        ::close(hold[1]);
        Listener l = listenOn(false);
        if (::write(report[1], &l.port, sizeof l.port) != sizeof l.port) ::_exit(3);
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(4);
        const pid_t child = ::fork();
        if (child == 0) {
            // Until the test closes its end (or dies).
            while (::read(hold[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        if (::write(report[1], &child, sizeof child) != sizeof child) ::_exit(5);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(go[0]);
    ::close(hold[0]);
    std::uint16_t port = 0;
    ASSERT_EQ(::read(report[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));

    SocketScanner scanner(::getuid());
    const pid_t self = ::getpid();
    EXPECT_TRUE(hasPort(scanner.scan(snapshotOf({self, parent.pid})), parent.pid, port));

    ASSERT_EQ(::write(go[1], "x", 1), 1);
    Child child;
    ASSERT_EQ(::read(report[0], &child.pid, sizeof child.pid), static_cast<ssize_t>(sizeof child.pid));
    ::waitpid(parent.pid, nullptr, 0);
    parent.pid = -1;
    const auto list = scanner.scan(snapshotOf({self, child.pid}));
    EXPECT_TRUE(hasPort(list, child.pid, port));
    EXPECT_EQ(ssOwners({port}), (std::set<std::pair<std::uint16_t, std::int32_t>>{{port, child.pid}}));
    ::close(report[0]);
    ::close(go[1]);
    ::close(hold[1]);
}

// A first look at a table large enough to be read on several threads still
// finds every worker that holds the listener, as `ss -p` lists each of them.
TEST(SocketScannerLive, firstLookAtALargeTableFindsEveryWorkerHoldingTheListener) {
    Listener l = listenOn(false);
    ASSERT_GE(l.fd, 0);
    std::vector<Child> workers(2 * kIndicesPerHelper + 8);
    std::vector<pid_t> pids{::getpid()};
    for (auto& w : workers) {
        forkWorker(w);
        pids.push_back(w.pid);
    }
    SocketScanner scanner(::getuid());
    const auto list = scanner.scan(snapshotOf(pids));
    for (const pid_t pid : pids)
        EXPECT_TRUE(hasPort(list, pid, l.port)) << pid;
    EXPECT_EQ(scanner.lastWalks(), pids.size());
    ::close(l.fd);
}

TEST(SocketScannerLive, ownerOutsideTheSnapshotIsForeignWithoutPid) {
    Listener l = listenOn(false);
    ASSERT_GE(l.fd, 0);
    Child other;
    spawn(other, false);
    SocketScanner scanner(::getuid());
    // The child is not in this snapshot, so its owner cannot be seen.
    auto snap = snapshotOf({::getpid()});
    EXPECT_FALSE(hasPort(scanner.scan(snap), other.pid, other.port));
    auto foreign = scanner.foreignListeners(snap);
    auto it = std::find_if(foreign.begin(), foreign.end(), [&](auto& f) { return f.port == other.port; });
    ASSERT_NE(it, foreign.end());
    EXPECT_FALSE(it->pid.has_value());
    EXPECT_EQ(it->uid, ::getuid());
    EXPECT_TRUE(std::none_of(foreign.begin(), foreign.end(), [&](auto& f) { return f.port == l.port; }));
    ::close(l.fd);
}

TEST(SocketScannerLive, fallbackTableAgreesWithNetlink) {
    Listener v4 = listenOn(false), v6 = listenOn(true);
    ASSERT_GE(v4.fd, 0);
    ASSERT_GE(v6.fd, 0);
    auto key = [](const TcpSocket& s) { return std::make_tuple(s.inode, s.localPort, s.isIPv6, s.uid); };
    auto collect = [&](TcpSocketSource source) {
        std::set<std::tuple<std::uint64_t, std::uint16_t, bool, std::uint32_t>> out;
        for (const auto& s : makeTcpSocketTable("/proc", source)->sockets(false))
            if (s.localPort == v4.port || s.localPort == v6.port) out.insert(key(s));
        return out;
    };
    auto netlink = collect(TcpSocketSource::netlinkOnly);
    EXPECT_EQ(netlink.size(), 2u);
    EXPECT_EQ(netlink, collect(TcpSocketSource::procNetOnly));
    ::close(v4.fd);
    ::close(v6.fd);
}

// A process with more descriptors than one read of its fd folder lists: the
// socket past the first read is still found, with its number.
TEST(SocketScannerLive, descriptorWalkReadsTheWholeFolder) {
    Listener server = listenOn(false);
    ASSERT_GE(server.fd, 0);
    std::vector<int> filler;
    for (int i = 0; i < 700; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        filler.push_back(fd);
    }
    ASSERT_EQ(filler.size(), 700u) << "not enough descriptors to be had";
    const int last = ::fcntl(server.fd, F_DUPFD_CLOEXEC, filler.back() + 1);
    ASSERT_GT(last, 700);
    struct stat st {};
    ASSERT_EQ(::fstat(server.fd, &st), 0);

    const auto found = SocketDescriptorReader("/proc").socketDescriptors(::getpid());
    std::vector<int> holding;
    for (const auto& d : found)
        if (d.inode == st.st_ino) holding.push_back(d.fd);
    std::sort(holding.begin(), holding.end());
    EXPECT_EQ(holding, (std::vector<int>{server.fd, last}));

    ::close(last);
    for (const int fd : filler)
        ::close(fd);
    ::close(server.fd);
}

// A child that holds exactly the given descriptors, each either the
// listener or /dev/null: the walk finds the listener under every number it
// holds, whether the table is dense, starts with a gap, has gaps after a
// dense start or is empty, few or many. One reader reads them all, as a
// pass does: an empty table comes after folders that showed their size.
TEST(SocketScannerLive, descriptorWalkFindsEverySocketWhateverTheGaps) {
    struct Layout {
        const char* name;
        std::vector<int> sockets;
        std::vector<int> others;
    };
    const std::vector<Layout> layouts = {
        {"dense, socket last", {3}, {0, 1, 2}},
        {"socket first", {0}, {1, 2}},
        {"no stdin", {3}, {1, 2}},
        {"gaps after a dense start", {1, 9, 200}, {0, 2, 4}},
        {"only high numbers", {300}, {250}},
        {"nothing open", {}, {}},
        // Enough to be asked through the opened folder.
        {"many, dense", {11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"many with a few gaps", {5, 14}, {0, 1, 2, 3, 6, 7, 8, 9, 10, 12}},
        {"many, then one far past them", {500}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    Listener server = listenOn(false);
    ASSERT_GE(server.fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(server.fd, &st), 0);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    const SocketDescriptorReader reader("/proc");
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Everything is moved above the layout's numbers first, then
            // placed, then the rest closed: only async-signal-safe calls.
            const int high = 1000;
            const int sock = ::fcntl(server.fd, F_DUPFD, high);
            const int dev = ::fcntl(null, F_DUPFD, high);
            const int tell = ::fcntl(ready[1], F_DUPFD, high);
            if (sock < 0 || dev < 0 || tell < 0) ::_exit(2);
            ::close_range(0, high - 1, 0);
            for (const int fd : layout.sockets)
                if (::dup2(sock, fd) != fd) ::_exit(3);
            for (const int fd : layout.others)
                if (::dup2(dev, fd) != fd) ::_exit(3);
            // Closing the last write end tells the parent the table is set.
            ::close(sock);
            ::close(dev);
            ::close(tell);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 0);
        ::close(ready[0]);
        ASSERT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the child could not set its descriptors";

        std::vector<int> holding;
        for (const auto& d : reader.socketDescriptors(child)) {
            EXPECT_EQ(d.inode, st.st_ino) << "descriptor " << d.fd;
            holding.push_back(d.fd);
        }
        std::sort(holding.begin(), holding.end());
        EXPECT_EQ(holding, layout.sockets);

        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ::close(null);
    ::close(server.fd);
}

TEST(SocketScannerLive, connectedLoopbackPorts) {
    Listener server = listenOn(false);
    ASSERT_GE(server.fd, 0);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server.port);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    int accepted = ::accept4(server.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);

    SocketScanner scanner(::getuid());
    auto ports = scanner.connectedLoopbackPorts({::getpid(), 999999999});
    EXPECT_TRUE(ports[::getpid()].contains(server.port));
    EXPECT_TRUE(ports[999999999].empty());
    ::close(client);
    ::close(accepted);
    ::close(server.fd);
}

} // namespace
