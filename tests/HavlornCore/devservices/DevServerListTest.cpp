// The dev-server list from a small fixture snapshot: age and identity gates,
// the merge with other users' listeners (with and without a visible owner),
// fields, protection and order.
#include "HavlornCore/devservices/DevServerList.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

constexpr std::uint32_t kUser = 1000;
// Microseconds since 1970, the unit of Timestamp::fromMicrosSince1970 and of the start times that
// record() derives.
constexpr std::int64_t kNow = 1'800'000'000'000'000;

// Makes a running process of kUser that started ageSeconds before kNow. An age of 2.0 gives a
// start time of kNow minus 2,000,000. The footprint follows from the pid, 1300 for pid 300, so a
// value taken from the wrong record shows up.
ProcessRecord record(std::int32_t pid, double ageSeconds, std::string name) {
    ProcessRecord r;
    r.identity = {pid, static_cast<std::uint64_t>(kNow - static_cast<std::int64_t>(ageSeconds * 1e6))};
    r.ppid = 1;
    r.pgid = pid;
    r.uid = kUser;
    r.status = ProcessStatus::running;
    r.name = std::move(name);
    r.path = "/usr/bin/" + r.name;
    r.footprint = 1000 + static_cast<std::uint64_t>(pid);
    return r;
}

// Copies identity and uid from the record, so the listener matches it in the snapshot unless a
// test alters the identity first.
ListeningProcess listening(const ProcessRecord& r, std::vector<std::uint16_t> ports) {
    return {r.identity, r.uid, std::move(ports)};
}

// The default uid differs from kUser, so the listener counts as another user's unless a test
// passes a uid itself.
ForeignListener foreignAt(std::uint16_t port, std::optional<std::int32_t> pid, std::string name,
                          std::uint32_t uid = 2000, std::string user = "postgres") {
    return {port, pid, std::move(name), uid, std::move(user)};
}

// Holds the inputs of one build; a test fills the fields and calls build(), which may be repeated
// after changing them. repoCalls is never cleared, so it gathers the lookups of all builds on the
// same fixture.
struct Fixture {
    std::vector<ProcessRecord> records;
    std::vector<ListeningProcess> own;
    std::vector<ForeignListener> foreign;
    std::unordered_set<std::int32_t> ghosts;
    ProtectedList protectedList;
    std::vector<std::string> repoCalls;

    std::vector<DevServer> build() {
        ProcessSnapshot snapshot(Timestamp::fromMicrosSince1970(kNow), records);
        ProtectionContext context;
        context.currentUID = kUser;
        // No record uses this pid, so protection of the program's own process cannot affect a
        // result.
        context.ownPID = 99999;
        return DevServerList::build(
            snapshot, own, foreign,
            [this](const std::string& folder) {
                // Records each folder asked about and answers with the same repository whatever
                // the folder, so tests can check both the result and whether a lookup took place.
                repoCalls.push_back(folder);
                return std::optional<RepoStatus>(RepoStatus::repo(
                    RepoInfo{"app", "/src/app", std::nullopt, "main", std::nullopt, "/src/app"}));
            },
            protectedList, context,
            [](const ProcessRecord& r) -> std::optional<std::string> {
                // Only the name node has a framework here, which keeps the real detection rules
                // out of these tests.
                if (r.name == "node") return "Vite";
                return std::nullopt;
            },
            ghosts);
    }
};

TEST(DevServerList, AgeAndIdentityGates) {
    Fixture f;
    // The two-second limit is inclusive: 1.9 seconds is too young and 2.0 is listed.
    f.records = {record(200, 1.9, "young"), record(201, 2.0, "exact"), record(202, 50, "reused")};
    f.own = {listening(f.records[0], {5432}), listening(f.records[1], {3000})};
    // The listener saw pid 202 under another start time: the pid was reused.
    ProcessRecord old = f.records[2];
    // One microsecond is enough to make it a different process, since identity is the pid together
    // with the start time.
    old.identity.startTime -= 1;
    f.own.push_back(listening(old, {4000}));
    // Other users' listeners on a young or a stale own process's port stay; on a listed one, they go.
    f.foreign = {foreignAt(5432, 700, "postgres"), foreignAt(3000, 701, "other"), foreignAt(4000, 702, "x")};
    const auto servers = f.build();
    std::vector<std::string> ids;
    for (const auto& s : servers)
        ids.push_back(s.id);
    // Port 3000 belongs to the listed own process, so foreign 701 is dropped. Ports 4000 and 5432
    // have no listed owner, so 702 and 700 stay. The order is by port: 3000, 4000, 5432.
    EXPECT_EQ(ids,
              (std::vector<std::string>{f.records[1].identity.description(), "foreign-702", "foreign-700"}));
}

TEST(DevServerList, OwnEntryFields) {
    Fixture f;
    ProcessRecord node = record(300, 60, "node");
    node.argv = std::vector<std::string>{"node", "vite", "--port", "5173"};
    node.cwd = "/src/app/web";
    node.ppid = 42;
    ProcessRecord bare = record(301, 60, "server"); // no argv, no cwd
    // The entries come back by port, 5173 before 8000, so servers[0] is node and servers[1] is
    // bare.
    f.records = {node, bare};
    f.own = {listening(node, {5173}), listening(bare, {8000})};
    const auto servers = f.build();
    ASSERT_EQ(servers.size(), 2u);
    const DevServer& s = servers[0];
    EXPECT_EQ(s.id, node.identity.description());
    EXPECT_EQ(s.identity, node.identity);
    EXPECT_EQ(s.pid, 300);
    EXPECT_EQ(s.commandLine, "node vite --port 5173");
    EXPECT_EQ(s.cwd, "/src/app/web");
    ASSERT_TRUE(s.repo.has_value());
    EXPECT_EQ(s.repo->repoPath(), "/src/app");
    EXPECT_EQ(s.startDate, node.identity.startDate());
    EXPECT_EQ(s.footprint, node.footprint);
    EXPECT_TRUE(s.ownedByCurrentUser);
    EXPECT_EQ(s.framework, "Vite");
    EXPECT_EQ(s.ppid, 42);
    EXPECT_TRUE(s.canKill());
    // No arguments: the name; no folder: no repository, and no lookup.
    EXPECT_EQ(servers[1].commandLine, "server");
    EXPECT_EQ(servers[1].repo, std::nullopt);
    // Exactly one lookup, for the folder of node. A second element would mean the process without
    // a folder had been looked up too.
    EXPECT_EQ(f.repoCalls, std::vector<std::string>{"/src/app/web"});
}

TEST(DevServerList, ProtectionUsesPortsAndRepository) {
    Fixture f;
    ProcessRecord shell = record(400, 60, "anything");
    // The name is not that of a shell and no rule below matches this process. The controlling
    // terminal is what sets it apart from the other two.
    shell.hasControllingTTY = true;
    ProcessRecord inRepo = record(401, 60, "ruby");
    inRepo.cwd = "/src/app";
    ProcessRecord byPort = record(402, 60, "python3");
    f.records = {shell, inRepo, byPort};
    f.own = {listening(shell, {7000}), listening(inRepo, {7001}), listening(byPort, {7002})};
    // The first rule can match only inRepo, as the other two have no folder and so no repository.
    // The second matches byPort through its port, written as text in the rule.
    f.protectedList.userRules = {{ProtectedUserRule::Kind::repoPath, "/src/app"},
                                 {ProtectedUserRule::Kind::port, "7002"}};
    const auto servers = f.build();
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0].protection, ProtectionReason::loginShell());
    ASSERT_TRUE(servers[1].protection.has_value());
    EXPECT_EQ(servers[1].protection->kind(), ProtectionReason::Kind::userRule);
    ASSERT_TRUE(servers[2].protection.has_value());
    EXPECT_EQ(servers[2].protection->kind(), ProtectionReason::Kind::userRule);
    for (const auto& s : servers)
        EXPECT_FALSE(s.canKill());
}

TEST(DevServerList, ForeignListenersGroupByPidOrByUid) {
    Fixture f;
    // Three sockets of pid 700 become one entry. Its ports are sorted and the repeated 8080
    // appears once, giving 3000 and 8080, while the name comes from the first listener in input
    // order.
    f.foreign = {foreignAt(8080, 700, "first"), foreignAt(3000, 700, "second"), foreignAt(8080, 700, "third"),
                 // Owners that cannot be seen: grouped by uid, named by user.
                 foreignAt(6379, std::nullopt, "", 2001, "redis"),
                 foreignAt(6380, std::nullopt, "", 2001, "redis"),
                 foreignAt(5432, std::nullopt, "", 2002, "postgres")};
    const auto servers = f.build();
    ASSERT_EQ(servers.size(), 3u);
    const DevServer& byPid = servers[0];
    EXPECT_EQ(byPid.id, "foreign-700");
    EXPECT_EQ(byPid.pid, 700);
    EXPECT_EQ(byPid.ports, (std::vector<std::uint16_t>{3000, 8080}));
    EXPECT_EQ(byPid.name, "first");
    EXPECT_EQ(byPid.identity, std::nullopt);
    EXPECT_EQ(byPid.protection, ProtectionReason::otherUser());
    EXPECT_EQ(byPid.footprint, 0u);
    EXPECT_FALSE(byPid.canKill());
    // Entries are ordered by their lowest port, 3000, 5432, 6379, so uid 2002 comes before uid
    // 2001 although it was added last.
    EXPECT_EQ(servers[1].id, "foreign-uid-2002");
    EXPECT_EQ(servers[1].pid, std::nullopt);
    EXPECT_EQ(servers[1].name, "postgres");
    EXPECT_EQ(servers[2].id, "foreign-uid-2001");
    EXPECT_EQ(servers[2].ports, (std::vector<std::uint16_t>{6379, 6380}));
    EXPECT_EQ(servers[2].name, "redis");

    EXPECT_FALSE(servers[1].ownedByCurrentUser);
    EXPECT_EQ(servers[1].protection, ProtectionReason::otherUser());

    // A socket on the user's own uid whose process cannot be seen (another
    // namespace's root): a foreign listener, never stoppable, for that reason.
    f.foreign = {foreignAt(2024, std::nullopt, "", kUser, "dev")};
    const auto unseen = f.build();
    ASSERT_EQ(unseen.size(), 1u);
    EXPECT_FALSE(unseen[0].ownedByCurrentUser);
    EXPECT_EQ(unseen[0].protection, ProtectionReason::unseenProcess());
    EXPECT_EQ(unseen[0].protection->label(), "Its process can't be seen");
    EXPECT_FALSE(unseen[0].canKill());
}

TEST(DevServerList, GhostsFirstThenFirstPortThenPid) {
    Fixture f;
    // The pids are deliberately out of order: 499 comes last in the input but must sort before
    // 502, which shares its port 3000.
    f.records = {record(500, 60, "a"), record(501, 60, "b"), record(502, 60, "c"), record(499, 60, "d")};
    f.own = {listening(f.records[0], {80}), listening(f.records[1], {9000}), listening(f.records[2], {3000}),
             listening(f.records[3], {3000})};
    // Port 3000 is already held by listed own processes, so claimed disappears. The two on port
    // 65535 show how a known pid and a missing one are ordered.
    f.foreign = {foreignAt(3000, 100, "claimed"), foreignAt(65535, std::nullopt, "", 5, "u"),
                 foreignAt(65535, 400, "p")};
    f.ghosts = {501};
    const auto servers = f.build();
    std::vector<std::string> names;
    for (const auto& s : servers)
        names.push_back(s.name);
    // b leads as a ghost despite port 9000. Then a has port 80, d and c share 3000 and go by pid,
    // 499 before 502, and on 65535 the known pid of p comes before u, which has none.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "d", "c", "p", "u"}));
    EXPECT_TRUE(servers[0].isGhost);
}

} // namespace
} // namespace havlorn
