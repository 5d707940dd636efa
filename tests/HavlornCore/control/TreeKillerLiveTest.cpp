// Real processes, real /proc, real signals.
#include "HavlornCore/control/TreeKiller.h"
#include "HavlornCore/control/linux/SystemKillClock.h"
#include "HavlornCore/control/linux/SystemSignaller.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace havlorn {
namespace {

char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Whether `pid` is in `state` with no signal pending. A signal is queued on
// its target before kill() returns, and these idle processes neither catch
// nor ignore one: any a kill sent is still pending here, or has changed the
// state.
::testing::AssertionResult untouched(pid_t pid, char state) {
    const char now = stateOf(pid);
    if (now != state) return ::testing::AssertionFailure() << "state " << now << ", not " << state;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
            std::stoull(line.substr(7), nullptr, 16) != 0)
            return ::testing::AssertionFailure() << line;
    return ::testing::AssertionSuccess();
}

bool waitFor(const std::function<bool()>& condition, double seconds = 60) {
    return test::waitUntil(condition, std::chrono::duration<double>(seconds));
}

[[noreturn]] void idle() {
    for (;;)
        pause();
}

// A root in its own process group with children made by `children`; the
// root reports each child's pid on the pipe. Returns the root's pid.
struct LiveTree {
    pid_t root = -1;
    std::vector<pid_t> kids;

    template <typename... Kids> explicit LiveTree(Kids... kidMains) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        root = fork();
        if (root < 0) throw std::runtime_error("fork");
        if (root == 0) {
            setpgid(0, 0);
            close(fds[0]);
            for (auto main : {kidMains...}) {
                const pid_t kid = fork();
                if (kid == 0) main();
                if (kid < 0) _exit(5);
                if (write(fds[1], &kid, sizeof kid) != sizeof kid) _exit(3);
            }
            idle();
        }
        close(fds[1]);
        for (std::size_t i = 0; i < sizeof...(Kids); ++i) {
            pid_t kid = -1;
            if (read(fds[0], &kid, sizeof kid) != sizeof kid) break;
            kids.push_back(kid);
        }
        close(fds[0]);
        setpgid(root, root); // either side may win the race
    }
    ~LiveTree() {
        // Guard: kill(-1) would reach every process we may signal.
        for (pid_t k : kids)
            if (k > 1) ::kill(k, SIGKILL);
        if (root > 1) {
            ::kill(root, SIGKILL);
            waitpid(root, nullptr, 0);
        }
    }
};

void trapsTERM() {
    signal(SIGTERM, SIG_IGN);
    idle();
}
void stopsItself() {
    raise(SIGSTOP);
    idle();
}
void dropsToNobody() {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
    idle();
}

// Where a server's SIGTERM handler tells the test the pid of its heir.
int heirPipe = -1;

void handOnTheSocket(int) {
    const pid_t heir = fork();
    if (heir == 0) idle(); // keeps every descriptor, the listener too
    (void)!write(heirPipe, &heir, sizeof heir);
    _exit(0);
}
void servesThenHandsOn() {
    struct sigaction action {};
    action.sa_handler = handOnTheSocket;
    sigaction(SIGTERM, &action, nullptr);
    idle();
}

bool catchesTERM(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
    return false;
}

// A loopback listener the tree inherits; the test closes its own copy.
int listenOnLoopback(std::uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

ProtectionContext context() {
    ProtectionContext ctx;
    ctx.currentUID = getuid();
    ctx.ownPID = getpid();
    return ctx;
}

// The claims of these kills, beside no kill log of the user's.
const std::filesystem::path& claimsFolder() {
    static const test::TempDir folder;
    return folder.path();
}

ProcessSnapshot snapshot() { return ProcessEnumerator().snapshot(Timestamp::now(), true); }

ProcessIdentity identityOf(const ProcessSnapshot& s, pid_t pid) {
    const auto* r = s[pid];
    return r ? r->identity : ProcessIdentity{pid, 0};
}

TEST(TreeKillerLiveTest, trapperGetsKILLAndStoppedChildIsResumedAndEnds) {
    LiveTree tree(trapsTERM, stopsItself);
    ASSERT_EQ(tree.kids.size(), 2u);
    ASSERT_TRUE(waitFor([&] { return stateOf(tree.kids[1]) == 'T'; }));
    // Let the trapper install its handler.
    ASSERT_TRUE(waitFor([&] {
        std::ifstream in("/proc/" + std::to_string(tree.kids[0]) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("SigIgn:", 0) == 0)
                return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
        return false;
    }));
    const auto snap = snapshot();
    const auto report = TreeKiller::system({}, context(), claimsFolder())
                            .kill(identityOf(snap, tree.root), snap, {}, std::nullopt, KillOptions(1.0));
    EXPECT_EQ(report.status, KillReport::Status::done()) << report.status.description();
    EXPECT_EQ(report.signalsSent, (std::vector<std::int32_t>{SIGTERM, SIGKILL}));
    EXPECT_EQ(report.outcomes.at(identityOf(snap, tree.kids[0])), MemberOutcome::stoppedBySIGKILL());
    EXPECT_EQ(report.outcomes.at(identityOf(snap, tree.kids[1])), MemberOutcome::stoppedBySIGTERM());
    EXPECT_EQ(report.outcomes.at(identityOf(snap, tree.root)), MemberOutcome::stoppedBySIGTERM());
    int status = 0;
    ASSERT_EQ(waitpid(tree.root, &status, 0), tree.root);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    tree.root = -1;
}

TEST(TreeKillerLiveTest, refusedTreeLeavesStoppedJobStopped) {
    LiveTree tree(stopsItself);
    ASSERT_EQ(tree.kids.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return stateOf(tree.kids[0]) == 'T'; }));
    ProtectedList rules;
    rules.userRules.push_back({ProtectedUserRule::Kind::port, "5999"});
    const auto snap = snapshot();
    const auto report = TreeKiller::system(rules, context(), claimsFolder())
                            .kill(identityOf(snap, tree.root), snap, {5999}, std::nullopt, KillOptions(1.0));
    EXPECT_EQ(report.status.kind(), KillReport::Status::Kind::refused);
    EXPECT_TRUE(report.signalsSent.empty());
    EXPECT_TRUE(untouched(tree.kids[0], 'T'));
    EXPECT_TRUE(untouched(tree.root, 'S'));
}

TEST(TreeKillerLiveTest, anotherUsersChildIsNeverSignalled) {
    if (getuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root to start a process of uid 65534");
    }
    LiveTree tree(dropsToNobody);
    ASSERT_EQ(tree.kids.size(), 1u);
    const pid_t nobody = tree.kids[0];
    ASSERT_TRUE(waitFor([&] {
        std::ifstream in("/proc/" + std::to_string(nobody) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Uid:", 0) == 0) return line.find("65534") != std::string::npos;
        return false;
    }));
    const auto snap = snapshot();
    const auto report = TreeKiller::system({}, context(), claimsFolder())
                            .kill(identityOf(snap, tree.root), snap, {}, std::nullopt, KillOptions(1.0));
    EXPECT_EQ(report.outcomes.at(identityOf(snap, nobody)), MemberOutcome::skipped(SkipReason::otherUser()));
    EXPECT_EQ(report.outcomes.at(identityOf(snap, tree.root)), MemberOutcome::stoppedBySIGTERM());
    EXPECT_EQ(report.status, KillReport::Status::done());
    // The report names it as left running, with why.
    ASSERT_EQ(report.leftRunning.size(), 1u);
    EXPECT_EQ(report.leftRunning[0].identity, identityOf(snap, nobody));
    EXPECT_EQ(report.leftRunning[0].reason, SkipReason::otherUser());
    EXPECT_EQ(report.leftRunningSentence(), "Left running: " + snap[nobody]->name + " (pid " +
                                                std::to_string(nobody) + "), owned by another user.");
    waitpid(tree.root, nullptr, 0);
    tree.root = -1;
    // Still alive and never touched: no SIGTERM reached it.
    EXPECT_TRUE(untouched(nobody, 'S'));
}

// Every process of the tree ends, yet a port one handed to an heir it forked
// on SIGTERM is still listened on: the kill is partial and names the heir.
// The same tree without the heir frees its port.
TEST(TreeKillerLiveTest, aPortHandedToAnHeirIsReportedHeld) {
    for (const bool handsOn : {false, true}) {
        SCOPED_TRACE(handsOn);
        std::uint16_t port = 0;
        const int listener = listenOnLoopback(port);
        ASSERT_GE(listener, 0);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        heirPipe = fds[1];
        LiveTree tree(handsOn ? servesThenHandsOn : idle);
        close(listener);
        close(fds[1]);
        ASSERT_EQ(tree.kids.size(), 1u);
        if (handsOn) {
            ASSERT_TRUE(waitFor([&] { return catchesTERM(tree.kids[0]); }));
        }

        const auto snap = snapshot();
        const auto report = TreeKiller::system({}, context(), claimsFolder())
                                .kill(identityOf(snap, tree.root), snap, {}, std::nullopt, KillOptions(1.0));
        pid_t heir = -1;
        pollfd p{fds[0], POLLIN, 0};
        if (handsOn && poll(&p, 1, test::scaledMillis(60000)) > 0) (void)!read(fds[0], &heir, sizeof heir);
        close(fds[0]);
        struct KillHeir {
            const pid_t& pid;
            ~KillHeir() {
                if (pid > 1) ::kill(pid, SIGKILL);
            }
        } killHeir{heir};
        for (const auto& [identity, outcome] : report.outcomes)
            EXPECT_TRUE(outcome.stopped()) << identity.pid << " " << outcome.description();
        if (!handsOn) {
            EXPECT_EQ(report.status, KillReport::Status::done()) << report.status.description();
            EXPECT_TRUE(report.heldPorts.empty()) << report.heldPortsText();
            continue;
        }
        ASSERT_GT(heir, 1);
        EXPECT_EQ(report.status, KillReport::Status::partial());
        ASSERT_EQ(report.heldPorts.size(), 1u);
        EXPECT_EQ(report.heldPorts[0].port, port);
        EXPECT_EQ(report.heldPorts[0].pid, heir);
        EXPECT_FALSE(report.heldPorts[0].name.empty());
        EXPECT_TRUE(report.portsOnlyHeld());
        EXPECT_EQ(report.heldPortsText(), "port " + std::to_string(port) + " is still held by " +
                                              report.heldPorts[0].name + " (pid " + std::to_string(heir) +
                                              ")");
    }
}

// The kill's wait ends when a pinned member exits, not at the next look: a
// pause far longer than any test would wait ends the moment the child does.
TEST(TreeKillerLiveTest, theWaitEndsWhenAPinnedProcessExits) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        char c;
        close(fds[1]);
        (void)!read(fds[0], &c, 1); // exits when the parent closes its end
        _exit(0);
    }
    close(fds[0]);
    const SystemSignaller signaller;
    auto pinned = signaller.pin(child);
    ASSERT_EQ(pinned.kind, Signaller::PinResult::Kind::pinned);
    ASSERT_GE(pinned.pin->exitDescriptor(), 0);
    const SystemKillClock clock;

    // Still running: the wait runs its whole (short) length.
    clock.waitForExit({pinned.pin.get()}, 0.05);
    EXPECT_FALSE(pinned.pin->exited());

    close(fds[1]);
    const double start = clock.now();
    constexpr double kLimit = 600; // bounds a hang only
    clock.waitForExit({pinned.pin.get()}, kLimit);
    EXPECT_TRUE(pinned.pin->exited());
    EXPECT_LT(clock.now() - start, kLimit);
    waitpid(child, nullptr, 0);
}

} // namespace
} // namespace havlorn
