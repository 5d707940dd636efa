/*
 * Checks how a process snapshot becomes tracked processes, agent sessions and a plan for quitting
 * a session. Small helpers supply the rest of the input as fixed data: recorded ancestor chains,
 * project names, ports and CPU shares. A chain lets a process that now hangs under pid 1 still
 * join the session of its recorded agent, as long as that agent lives under the same identity.
 * Several tests run the scan with and without caches, or against a table filled in full, and
 * demand equal results, because saved work must not change an answer.
 */
#include "HavlornCore/sessions/AgentSessionScan.h"

#include "HavlornCore/ghosts/GhostFixtures.h"
#include "HavlornLogic/sessions/AgentSessionBuilder.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace havlorn {
namespace {

using namespace havlorn::test;

using Chains = std::map<std::int32_t, std::vector<AncestorEntry>>; // by pid

// No children are set, so the members that the quit plans return must come from the snapshot and
// the chains.
AgentSession sessionOf(std::int32_t pid) {
    AgentSession session;
    session.pid = pid;
    session.agent = "Claude Code";
    return session;
}

// The process with ownPID is skipped as Havlorn itself. A pid that is in no snapshot, such as
// 4242, therefore protects nothing.
ProtectionContext contextOf(std::int32_t ownPID, HavlornPrograms programs = {}) {
    ProtectionContext context;
    context.currentUID = kUser;
    context.ownPID = ownPID;
    context.ownPrograms = std::move(programs);
    return context;
}

// The map is captured by copy, so the function stays valid after a temporary passed by the caller
// has gone. It looks at the pid alone and ignores the start time, which leaves the check for a
// reused pid to the scan.
AgentSessionScan::ChainLookup lookup(const Chains& chains) {
    return [chains](const ProcessIdentity& id) -> std::optional<std::vector<AncestorEntry>> {
        auto it = chains.find(id.pid);
        if (it == chains.end()) return std::nullopt;
        return it->second;
    };
}

// The pid must be in the snapshot, as the entry is dereferenced unchecked. When repoCalls is
// given, it counts how often the project name is asked for.
TrackedProcess tracked(const ProcessSnapshot& snapshot, std::int32_t pid, const Chains& chains = {},
                       const AgentSessionScan::PortTable& ports = {},
                       const AgentSessionScan::CPUTable& cpu = {}, int* repoCalls = nullptr) {
    return AgentSessionScan::trackedProcess(
        *snapshot[pid], snapshot, testEngine(), lookup(chains),
        [repoCalls](const std::string& cwd) -> std::optional<std::string> {
            if (repoCalls) ++*repoCalls;
            return cwd == "/src/app" ? std::optional<std::string>("app") : std::nullopt;
        },
        ports, cpu);
}

TEST(AgentSessionScan, FillsEveryFieldFromTheRecord) {
    ProcessRecord server =
        proc(300, 200, "node", std::vector<std::string>{"node", "vite", "--token", "abc"}, 10);
    server.cwd = "/src/app";
    server.footprint = 4096;
    const auto snapshot = snapshotOf({proc(200, 1, "claude"), server});
    int repoCalls = 0;
    // Ports and CPU shares are looked up by pid, so both tables use 300 as their key.
    const TrackedProcess t = tracked(snapshot, 300, {}, {{300, {5173}}}, {{300, 12.5}}, &repoCalls);
    EXPECT_EQ(t.pid, 300);
    EXPECT_EQ(t.ppid, 200);
    EXPECT_EQ(t.uid, kUser);
    // The value after --token is replaced by three bullets. They do not give its length away: a
    // two-letter password further down gets three as well.
    EXPECT_EQ(t.commandLine, "node vite --token \u2022\u2022\u2022");
    EXPECT_EQ(t.start, server.identity.startDate());
    EXPECT_EQ(t.startTime, server.identity.startTime);
    EXPECT_EQ(t.footprint, 4096u);
    EXPECT_EQ(t.cpuPercent, 12.5);
    EXPECT_EQ(t.ports, (std::vector<std::uint16_t>{5173}));
    // A child that is not an agent has no role, although its parent is one.
    EXPECT_FALSE(t.role);
    EXPECT_EQ(t.framework, "Vite");
    EXPECT_EQ(t.project, "app");
    EXPECT_EQ(repoCalls, 1);

    // Pid 200 is in neither table: the missing CPU share stays unset instead of reading as zero,
    // while missing ports give an empty list.
    const TrackedProcess agent = tracked(snapshot, 200, {}, {}, {}, &repoCalls);
    EXPECT_EQ(agent.role, ProcessRole::agent);
    EXPECT_EQ(agent.agentName, "Claude Code");
    EXPECT_FALSE(agent.cpuPercent);
    EXPECT_TRUE(agent.ports.empty());
    EXPECT_FALSE(agent.project);
    EXPECT_EQ(repoCalls, 1); // no working folder: not asked
}

TEST(AgentSessionScan, WithoutArgumentsTheNameIsTheCommand) {
    ProcessRecord r = proc(300, 1, "vite");
    // A process whose arguments are unknown still gets a command line and a framework, both from
    // its name.
    r.argv = std::nullopt;
    r.environment = std::nullopt;
    const auto t = tracked(snapshotOf({r}), 300);
    EXPECT_EQ(t.commandLine, "vite");
    EXPECT_EQ(t.framework, "Vite");
}

TEST(AgentSessionScan, RecordedAgentIsTheNearestAgentEntry) {
    // The second number places the start relative to the fixtures' base time, and it must equal
    // that of the process in the snapshot for the two to be one identity.
    const auto claude = entry(500, -50, "claude", claudeRoot());
    const auto otherAgent = entry(510, -40, "claude", claudeRoot());
    const auto code = entry(600, -60, "code", codeRoot());
    const auto kitty = entry(700, -70, "kitty", kittyRoot());
    // pid is the recorded agent expected for process 300, and alive tells whether that very
    // identity is in the snapshot. A row can have a pid without being alive.
    struct Row {
        std::string name;
        std::vector<ProcessRecord> extra;
        std::vector<AncestorEntry> chain;
        std::optional<std::int32_t> pid;
        bool alive;
    };
    // Chains run from the nearest ancestor outwards, so {otherAgent, claude} gives 510. In the row
    // with the reused pid, the chain holds 500 with start -50 and the snapshot holds 500 with
    // start 3: pid and name are still told, but the agent counts as gone.
    const std::vector<Row> rows = {
        {"terminal passed over, agent further up",
         {proc(500, 1, "claude", std::nullopt, -50)},
         {kitty, claude},
         500,
         true},
        {"the nearer of two agents", {}, {otherAgent, claude}, 510, false},
        {"IDE and terminal only",
         {proc(600, 1, "code", std::nullopt, -60)},
         {code, kitty},
         std::nullopt,
         false},
        {"exited agent keeps its pid and name", {}, {claude}, 500, false},
        {"a reused pid is not the agent", {proc(500, 1, "claude", std::nullopt, 3)}, {claude}, 500, false},
        {"no chain", {}, {}, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto records = row.extra;
        // The parent is pid 1, so only the recorded chain can tie this process to an agent.
        records.push_back(proc(300, 1, "node"));
        const auto snapshot = snapshotOf(records);
        // An empty chain is left out of the map, so the lookup answers with nothing instead of an
        // empty list.
        const Chains chains = row.chain.empty() ? Chains{} : Chains{{300, row.chain}};
        const auto t = tracked(snapshot, 300, chains);
        EXPECT_EQ(t.recordedAgentPID, row.pid);
        EXPECT_EQ(t.recordedAgentName, row.pid ? std::optional<std::string>("Claude Code") : std::nullopt);
        EXPECT_EQ(t.recordedAgentAlive, row.alive);

        // The plan is asked for session 500 in each row, also in those where the snapshot has no
        // pid 500.
        const auto plan =
            AgentSessionScan::quitPlan(sessionOf(500), snapshot, lookup(chains), {}, {}, contextOf(4242));
        const bool member = std::any_of(plan.members.begin(), plan.members.end(),
                                        [](const QuitMember& m) { return m.pid == 300; });
        EXPECT_EQ(member, row.alive); // recorded members join only while their agent lives
    }
}

TEST(AgentSessionScan, SessionsGroupRootAndChildren) {
    const auto snapshot =
        snapshotOf({proc(200, 1, "claude"), proc(300, 200, "node", std::vector<std::string>{"node", "vite"}),
                    proc(400, 1, "node", std::vector<std::string>{"node", "worker.js"})});
    // A null function is accepted for the project lookup. Process 400 has parent 1, and its chain
    // names agent 200 with the same start as in the snapshot.
    const auto sessions = AgentSessionScan::sessions(snapshot, testEngine(),
                                                     lookup({{400, {entry(200, 0, "claude", claudeRoot())}}}),
                                                     nullptr, {{300, {5173}}}, {}, kUser, snapshot.takenAt);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].pid, 200);
    EXPECT_EQ(sessions[0].agent, "Claude Code");
    std::vector<std::int32_t> children;
    for (const auto& child : sessions[0].children)
        children.push_back(child.pid);
    // Sorted first, so the test does not depend on the order of the children.
    std::sort(children.begin(), children.end());
    EXPECT_EQ(children, (std::vector<std::int32_t>{300, 400})); // 400 through its recorded agent
    // The port belongs to child 300; the session gathers the ports of its members.
    EXPECT_EQ(sessions[0].ports, (std::vector<std::uint16_t>{5173}));
}

// A scan fills names, command lines, ports and projects only for processes
// that can be in a session; its sessions must be those of every process
// filled in full: members under a foreign process, deep ones, one
// reparented from its live agent, two agents nested, and an agent under a
// shell that no session holds.
TEST(AgentSessionScan, SessionsEqualThoseOfTheFullyTrackedTable) {
    using Args = std::vector<std::string>;
    auto foreign = proc(310, 200, "sudo");
    // The other user's process is no child itself, but the walk must go on through it: 410 and 420
    // hang below it and belong to the session.
    foreign.uid = kOtherUser;
    auto deep = proc(420, 410, "node", Args{"node", "vite", "--token", "abc"});
    deep.cwd = "/src/app";
    // This agent sits under a shell of agent 200, so it and its own child 610 count as children of
    // 200 and form no session of their own.
    auto inner = proc(600, 320, "claude", std::nullopt, 5);
    // Agent 200 ends up with 320, 410, 420, 500, 600 and 610. The shell 790 is above agent 800 and
    // below no agent, so it is in neither session.
    const auto snapshot = snapshotOf({
        proc(100, 1, "kitty"),
        proc(200, 100, "claude"),
        foreign,
        proc(320, 200, "zsh"),
        proc(410, 310, "npm", Args{"npm", "run", "dev"}),
        deep,
        proc(500, 1, "node", Args{"node", "mcp-server.js"}),
        proc(510, 1, "node", Args{"node", "unrelated.js"}),
        inner,
        proc(610, 600, "pytest"),
        proc(790, 100, "zsh"),
        proc(800, 790, "claude", std::nullopt, 9),
    });
    // The chain of 500 leads to the live agent 200. That of 510 names pid 700, which is not in the
    // snapshot, so 510 joins no session.
    const Chains chains{{500, {entry(200, 0, "claude", claudeRoot())}},
                        {510, {entry(700, 0, "claude", claudeRoot())}}};
    // Process 510 has a port and a CPU share on purpose: neither may turn up in a session's
    // figures.
    const AgentSessionScan::PortTable ports{{420, {5173}}, {510, {8080}}};
    const AgentSessionScan::CPUTable cpu{{420, 30.0}, {610, 5.0}, {510, 50.0}};
    const AgentSessionScan::RepoNameLookup repo = [](const std::string& cwd) -> std::optional<std::string> {
        return cwd == "/src/app" ? std::optional<std::string>("app") : std::nullopt;
    };

    std::vector<TrackedProcess> everyProcess;
    for (const auto& [pid, record] : snapshot.processes)
        everyProcess.push_back(AgentSessionScan::trackedProcess(record, snapshot, testEngine(), lookup(chains),
                                                                repo, ports, cpu));
    // The reference result: each process is filled in full and handed to the builder directly,
    // with none of the scan's shortcuts.
    const auto want = AgentSessionBuilder::build(everyProcess, kUser, snapshot.takenAt);
    ASSERT_EQ(want.size(), 2u);             // the nested agent belongs to the outer one
    ASSERT_EQ(want[0].children.size(), 6u); // sudo is another user's
    EXPECT_EQ(want[1].pid, 800);

    // Both caches start empty, so this covers the first filling; later tests cover their reuse.
    MatchCache matches(testEngine());
    AgentSessionScan::MaskedCommandLines masked;
    // Once with the engine alone, once with both caches. Comparing vectors also checks the order
    // of the sessions.
    EXPECT_EQ(AgentSessionScan::sessions(snapshot, testEngine(), lookup(chains), repo, ports, cpu, kUser,
                                         snapshot.takenAt),
              want);
    EXPECT_EQ(AgentSessionScan::sessions(snapshot, matches, lookup(chains), repo, ports, cpu, kUser,
                                         snapshot.takenAt, &masked),
              want);
}

// With a match cache the answers are the engine's, remembered per identity:
// a pid taken over by a new process (a later start time) is matched afresh,
// in both directions.
TEST(AgentSessionScan, CachedMatchesFollowTheProcessIdentity) {
    // One cache serves all the scans below, so an answer from an earlier snapshot could leak into
    // a later one.
    MatchCache cache(testEngine());
    const auto server = proc(300, 200, "node", std::vector<std::string>{"node", "vite"});
    const auto scan = [&](const ProcessSnapshot& snapshot) {
        // Each scan is repeated with the bare engine, so a stale entry shows up as a difference.
        const auto cached =
            AgentSessionScan::sessions(snapshot, cache, lookup({}), nullptr, {}, {}, kUser, snapshot.takenAt);
        EXPECT_EQ(cached, AgentSessionScan::sessions(snapshot, testEngine(), lookup({}), nullptr, {}, {},
                                                     kUser, snapshot.takenAt));
        std::vector<std::int32_t> roots;
        for (const auto& session : cached)
            roots.push_back(session.pid);
        return roots;
    };
    const std::vector<std::int32_t> none;
    const std::vector<std::int32_t> agent200{200};

    // Pid 200 is an agent, then a plain node started at 500, then an agent again started at 900. A
    // cache keyed by pid alone would still see an agent in the second scan.
    EXPECT_EQ(scan(snapshotOf({proc(200, 1, "claude"), server})), agent200);
    EXPECT_EQ(scan(snapshotOf({proc(200, 1, "node", std::vector<std::string>{"node", "a.js"}, 500), server})),
              none);
    EXPECT_EQ(scan(snapshotOf({proc(200, 1, "claude", std::nullopt, 900), server})), agent200);

    // The single-process call takes the cache too. Parent 200 is missing from this snapshot, and
    // the framework does not need it.
    const auto t =
        AgentSessionScan::trackedProcess(server, snapshotOf({server}), cache, lookup({}), nullptr, {}, {});
    EXPECT_EQ(t.framework, "Vite");
}

// Masked lines are remembered per identity and must never outlive it: a pid
// taken over by a new process, or an exec that keeps the identity but not
// the arguments, is masked afresh; lines of ended processes are dropped.
TEST(AgentSessionScan, MaskedLinesFollowTheProcessIdentity) {
    using Args = std::vector<std::string>;
    MatchCache matches(testEngine());
    // Kept across all the steps, so each one meets the lines that the step before has left.
    AgentSessionScan::MaskedCommandLines masked;
    const auto agent = proc(200, 1, "claude");
    const auto scan = [&](const std::vector<ProcessRecord>& records) {
        const auto snapshot = snapshotOf(records);
        const auto cached = AgentSessionScan::sessions(snapshot, matches, lookup({}), nullptr, {}, {}, kUser,
                                                       snapshot.takenAt, &masked);
        EXPECT_EQ(cached, AgentSessionScan::sessions(snapshot, testEngine(), lookup({}), nullptr, {}, {},
                                                     kUser, snapshot.takenAt));
        return cached;
    };
    // Its start of 30 makes this a new identity. The renamed copy keeps that identity and changes
    // only the name, which must be enough to replace the remembered line.
    ProcessRecord nameOnly = proc(300, 200, "vite", std::nullopt, 30);
    nameOnly.argv = std::nullopt;
    nameOnly.environment = std::nullopt;
    ProcessRecord renamed = nameOnly;
    renamed.name = "esbuild";
    struct Step {
        std::string name;
        ProcessRecord child;
        std::string line;
    };
    // The order matters, as each step tests what the one before has stored. The third changes
    // start and arguments, 10 to 20; the fourth keeps start 20 and changes only the arguments, so
    // identity alone is not enough to reuse a line, and the new password would otherwise go
    // unmasked.
    const std::vector<Step> steps = {
        {"first sight", proc(300, 200, "node", Args{"node", "vite", "--token", "abc"}, 10),
         "node vite --token \u2022\u2022\u2022"},
        {"seen again", proc(300, 200, "node", Args{"node", "vite", "--token", "abc"}, 10),
         "node vite --token \u2022\u2022\u2022"},
        {"pid reused by a later process", proc(300, 200, "node", Args{"node", "server.js"}, 20),
         "node server.js"},
        {"exec with new arguments", proc(300, 200, "node", Args{"node", "x.js", "--password", "pw"}, 20),
         "node x.js --password \u2022\u2022\u2022"},
        {"no arguments", nameOnly, "vite"},
        {"no arguments, new name", renamed, "esbuild"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto sessions = scan({agent, step.child});
        ASSERT_EQ(sessions.size(), 1u);
        ASSERT_EQ(sessions[0].children.size(), 1u);
        EXPECT_EQ(sessions[0].children[0].commandLine, step.line);
        // One line for the agent and one for the child: a changed child replaces its entry and
        // does not add a second.
        EXPECT_EQ(masked.size(), 2u);
    }
    scan({agent});
    EXPECT_EQ(masked.size(), 1u); // the ended child's line is gone
}

TEST(AgentSessionScan, QuitPlanFlagsProtection) {
    test::TempDir dir;
    const auto tool = dir / "havlorn";
    std::ofstream(tool) << "#!/bin/sh\n";

    ProcessRecord own = proc(310, 200, "havlorn");
    // Process 310 is known as Havlorn's own by its program path, which is the one given to
    // fromPaths; its pid is not ownPID.
    own.path = tool.string();
    ProcessRecord postgres = proc(320, 200, "postgres");
    ProcessRecord listener = proc(330, 200, "node", std::vector<std::string>{"node", "api.js"});
    ProcessRecord unlisted = proc(340, 200, "node", std::vector<std::string>{"node", "other.js"});
    // Process 350 has a name that says nothing, so only its pid, passed as ownPID, can protect it.
    const auto snapshot =
        snapshotOf({proc(200, 1, "claude"), own, postgres, listener, unlisted, proc(350, 200, "x")});

    const ProtectionContext context = contextOf(350, HavlornPrograms::fromPaths({tool}));
    // The first argument names built-in rules to switch off, here none; the second holds the
    // user's own rules.
    const ProtectedList rules({}, {{ProtectedUserRule::Kind::port, "8080"}});
    // A pid missing from the plan fails the test outright; otherwise the empty result would look
    // like a member that is not skipped.
    auto skipOf = [&](const SessionQuitPlan& plan, std::int32_t pid) -> std::optional<std::string> {
        for (const auto& m : plan.members)
            if (m.pid == pid) return m.skipReason;
        ADD_FAILURE() << "no member " << pid;
        return std::nullopt;
    };
    const AgentSession session = sessionOf(200);
    // Processes 330 and 340 are both plain node servers, so the listed port 8080 is what sets them
    // apart.
    const auto plan =
        AgentSessionScan::quitPlan(session, snapshot, lookup({}), {{330, {8080}}, {340, {}}}, rules, context);
    EXPECT_EQ(plan.rootPID, 200);
    EXPECT_EQ(skipOf(plan, 200), std::nullopt); // the "agents" rule is not asked here
    EXPECT_EQ(skipOf(plan, 310), "Havlorn itself");
    EXPECT_EQ(skipOf(plan, 350), "Havlorn itself");
    EXPECT_EQ(skipOf(plan, 320), "Protected by default: Local databases");
    EXPECT_EQ(skipOf(plan, 330), "Protected by your rule");
    EXPECT_EQ(skipOf(plan, 340), std::nullopt);

    // With the databases rule off, postgres is quit like any other member. This list also has no
    // port rule.
    const auto databasesOff = AgentSessionScan::quitPlan(session, snapshot, lookup({}), {},
                                                         ProtectedList({"databases"}, {}), context);
    EXPECT_EQ(skipOf(databasesOff, 320), std::nullopt);
    EXPECT_EQ(skipOf(databasesOff, 330), std::nullopt); // the port is not listed for it now
}

} // namespace
} // namespace havlorn
