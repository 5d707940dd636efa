// Port and worktree rows, wrong-server warnings, mentioned ports, and the
// agent targets (one case with the real socket dump of this test's own
// loopback connection).
#include "HavlornCore/devservices/WorktreeMap.h"

#include "HavlornCore/ports/SocketScanner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace havlorn {
namespace {

// kMain and kFix share the repository path /src/app and differ in worktree name, branch and
// work-tree path. That pair is what a wrong-server warning is about, while kOther is a different
// repository.
const RepoInfo kMain{"app", "/src/app", std::nullopt, "main", std::nullopt, "/src/app"};
const RepoInfo kFix{"app", "/src/app", "fix", "fix", std::nullopt, "/src/fix"};
const RepoInfo kOther{"web", "/src/web", std::nullopt, "main", std::nullopt, "/src/web"};

// Builds a server whose name is "node" whatever the framework, so a test can tell which of the two
// a row displays. A repo of std::nullopt means no status is set, which differs from
// RepoStatus::noRepo.
DevServer server(std::int32_t pid, std::vector<std::uint16_t> ports, std::optional<RepoStatus> repo,
                 std::optional<std::string> framework = std::nullopt, bool own = true) {
    DevServer s;
    s.pid = pid;
    s.ports = std::move(ports);
    s.name = "node";
    s.repo = std::move(repo);
    s.framework = std::move(framework);
    s.ownedByCurrentUser = own;
    return s;
}

TEST(PortWorktreeMap, RowsOfOwnServersInRepositories) {
    // A detached checkout has no branch, only a commit id, and its row is expected to show
    // "abc1234" in the branch field.
    RepoInfo detached = kOther;
    detached.branch.reset();
    detached.detachedSHA = "abc1234";
    // Six servers yield four rows. Pid 20 gives one row per port, pids 10 and 30 give one each,
    // and the last three drop out: another user's server, one outside a repository and one without
    // a status.
    const auto rows = PortWorktreeMap::rows({
        server(20, {3001, 3000}, RepoStatus::repo(kFix), "Vite"),
        server(10, {3000}, RepoStatus::repo(kMain)),
        server(30, {4000}, RepoStatus::repo(detached)),
        server(40, {5000}, RepoStatus::repo(kMain), std::nullopt, /*own=*/false),
        server(50, {6000}, RepoStatus::noRepo("x")),
        server(60, {7000}, std::nullopt),
    });
    ASSERT_EQ(rows.size(), 4u);
    // Rows are ordered by port and then pid, so 3000-10 comes before 3000-20 although pid 20 was
    // passed first with its ports reversed. Without a framework the process name is displayed.
    EXPECT_EQ(rows[0],
              (PortWorktreeRow{3000, 10, "node", "app", "app", "main", "/src/app", "/src/app", false}));
    // Here the framework "Vite" takes the place of "node", and the final flag is true because the
    // server runs in a linked worktree instead of the main checkout.
    EXPECT_EQ(rows[1],
              (PortWorktreeRow{3000, 20, "Vite", "app", "app/fix", "fix", "/src/app", "/src/fix", true}));
    EXPECT_EQ(rows[2].port, 3001);
    EXPECT_EQ(rows[2].worktreeLabel, "app/fix");
    EXPECT_EQ(rows[3].branch, "abc1234");
    EXPECT_EQ(rows[0].id(), "3000-10");
}

TEST(PortWorktreeMap, Warnings) {
    const auto rows = PortWorktreeMap::rows({
        server(10, {3000}, RepoStatus::repo(kFix)),
        server(20, {3000}, RepoStatus::repo(kMain)), // higher pid on the same port: never decides
        server(30, {4000}, RepoStatus::repo(kOther)),
        server(40, {5000}, RepoStatus::repo(kMain)),
    });
    using T = PortWorktreeMap::AgentTarget;
    // With the work-tree path gone, the comparison has only the labels left: this target and the
    // row on port 5000 are both labelled "app", so no warning is due.
    RepoInfo mainNoPath = kMain;
    mainNoPath.workTreePath.reset();
    struct Case {
        const char* what;
        T target;
        std::vector<WrongServerWarning> expected;
    };
    // In the first case port 3000 belongs to the fix worktree of the same repository and warns,
    // 4000 belongs to another repository and 5000 to the target's own checkout, so neither does.
    // The second case would warn if pid 20 decided port 3000, because that server runs in the main
    // checkout.
    const std::vector<Case> cases = {
        {"main checkout talks to the fix worktree's server",
         T{"Claude Code", 7, kMain, {3000, 4000, 5000}},
         {{3000, "Claude Code", 7, "app", "app/fix", "fix"}}},
        {"own worktree's server", T{"Codex", 8, kFix, {3000}}, {}},
        {"no ports", T{"Codex", 8, kMain, {}}, {}},
        {"labels decide without a work-tree path", T{"Codex", 9, mainNoPath, {5000}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortWorktreeMap::warnings({c.target}, rows), c.expected) << c.what;
    EXPECT_TRUE(PortWorktreeMap::warnings({cases[0].target}, {}).empty());
    // A warning's id puts the agent's pid before the port, the reverse of a row's id.
    EXPECT_EQ(PortWorktreeMap::warnings({cases[0].target}, rows)[0].id(), "7-3000");
}

TEST(PortWorktreeMap, MentionedPorts) {
    // A port counts only when joined to a loopback or wildcard host, so the bare "--port 4000" is
    // left out. The host matches in any letter case, and a path may follow the port, as in
    // LOCALHOST:8080/api.
    EXPECT_EQ(PortWorktreeMap::mentionedPorts("npm run dev -- --port 4000 --host 127.0.0.1:5173 --proxy "
                                              "LOCALHOST:8080/api [::1]:9000 0.0.0.0:80"),
              (std::set<std::uint16_t>{5173, 8080, 9000, 80}));
    // These cover a one-digit port, a number above 65535, zero, trailing letters, too many digits
    // and a host that is not local.
    for (const char* none : {"localhost:1", "localhost:70000", "localhost:00", "localhost:3000abc",
                             "localhost:123456", "example.com:3000"})
        EXPECT_TRUE(PortWorktreeMap::mentionedPorts(none).empty()) << none;
}

AgentSession session(std::int32_t pid, std::optional<std::string> cwd, std::vector<std::int32_t> children) {
    AgentSession s;
    s.pid = pid;
    s.agent = "Claude Code";
    s.cwd = std::move(cwd);
    for (auto c : children) {
        SessionChild child;
        child.pid = c;
        s.children.push_back(child);
    }
    return s;
}

TEST(PortWorktreeMap, TargetsFromConnectionsAndCommandLines) {
    // One server in the fix worktree holds both ports, so each port that a session in the main
    // checkout reaches should later give a warning.
    const auto rows = PortWorktreeMap::rows({server(10, {3000, 5173}, RepoStatus::repo(kFix))});
    ProcessRecord child;
    child.identity = {101, 1};
    child.name = "curl";
    // The child's command line mentions 5173, which has a row, and 9999, which has none and must
    // be dropped.
    child.argv = std::vector<std::string>{"curl", "http://localhost:5173/", "http://localhost:9999/"};
    const ProcessSnapshot snapshot(Timestamp::now(), {child});
    std::vector<std::int32_t> asked;
    // Only session 100 can become a target: /tmp resolves to no repository and session 300 has no
    // folder to resolve.
    const auto targets = PortWorktreeMap::targets(
        {session(100, "/src/app", {101}), session(200, "/tmp", {}), session(300, std::nullopt, {})}, rows,
        snapshot,
        [](const std::string& folder) -> std::optional<RepoStatus> {
            if (folder == "/src/app") return RepoStatus::repo(kMain);
            return RepoStatus::noRepo("tmp");
        },
        [&](const std::vector<std::int32_t>& pids) {
            asked = pids;
            // The stub reports connections for the session itself and none for child 101, so port
            // 5173 can reach the target only through the child's arguments.
            return std::map<std::int32_t, std::set<std::uint16_t>>{{100, {3000, 4444}}};
        });
    EXPECT_EQ(asked, (std::vector<std::int32_t>{100, 101})); // only the sessions in a repository
    ASSERT_EQ(targets.size(), 1u);
    // The ports are the union of both sources, limited to ports with a row: 3000 from the
    // connections and 5173 from the command line, without 4444 and 9999.
    EXPECT_EQ(targets[0], (PortWorktreeMap::AgentTarget{"Claude Code", 100, kMain, {3000, 5173}}));
    EXPECT_EQ(PortWorktreeMap::warnings(targets, rows).size(), 2u);
    // With no rows there is nothing to match, so the result must be empty without calling either
    // callback; both are null here.
    EXPECT_TRUE(
        PortWorktreeMap::targets({session(100, "/src/app", {})}, {}, snapshot, nullptr, nullptr).empty());
}

TEST(PortWorktreeMapLive, ConnectedPortsComeFromTheSocketDump) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes bind pick a free one, so the test
    // cannot collide with a running server.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Reads back the port the kernel chose. This must come before connect, which uses the same
    // address structure.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    const auto port = ntohs(address.sin_port);

    // Registers the listener's port as a row, since ports without a row are filtered out of a
    // target.
    const auto rows = PortWorktreeMap::rows({server(10, {port}, RepoStatus::repo(kFix))});
    const SocketScanner scanner(static_cast<std::uint32_t>(::getuid()));
    // The session is this process, which holds both ends of the connection. The snapshot is empty,
    // so the port can come only from the scanner and not from a command line.
    const auto targets = PortWorktreeMap::targets(
        {session(::getpid(), "/src/app", {})}, rows, ProcessSnapshot(),
        [](const std::string&) -> std::optional<RepoStatus> { return RepoStatus::repo(kMain); },
        [&](const std::vector<std::int32_t>& pids) { return scanner.connectedLoopbackPorts(pids); });
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].ports, std::set<std::uint16_t>{port});
    ::close(accepted);
    ::close(client);
    ::close(listener);
}

} // namespace
} // namespace havlorn
