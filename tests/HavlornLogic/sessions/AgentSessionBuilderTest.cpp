/*
 * Checks how AgentSessionBuilder turns a flat process table into agent sessions, and how it sorts
 * single processes into system programs and child kinds. P writes one table row through chained
 * setters and converts to TrackedProcess, so the tables read as literals. Calls to build also take
 * the user id kMe and a moment counted from kT0, which makes ages exact and independent of the
 * clock. Most tests loop over case rows; describe() folds a session list into one string, so that
 * roots, members, their order and their kinds are compared at once.
 */
#include "HavlornLogic/sessions/AgentSessionBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace havlorn {
namespace {

// P gives this uid to each row by default and build receives it as the user to report on, so a row
// becomes foreign through uid() alone.
constexpr std::uint32_t kMe = 1000;
// Start of each row unless startedAt() moves it. Passing kT0 + n to build therefore makes a
// default process exactly n seconds old.
const Timestamp kT0 = Timestamp::fromSecondsSince1970(1772357400);

// One row of a literal process table: a plain user process unless told otherwise.
struct P {
    TrackedProcess p;
    // The name is copied into p.name before it is moved into p.commandLine; the other way round
    // p.name would take a moved-from string. Until cmd() replaces it, the command line equals the
    // name, so words in the name can also be matched there.
    P(std::int32_t pid, std::int32_t ppid, std::string name) {
        p.pid = pid;
        p.ppid = ppid;
        p.uid = kMe;
        p.name = name;
        p.commandLine = std::move(name);
        p.start = kT0;
        p.startTime = static_cast<std::uint64_t>(kT0.microsSince1970());
    }
    // Sets role and name together because a root needs both. The reference returned by this and
    // the other setters lets calls be chained on a temporary.
    P& agent(std::string agentName = "Claude Code") {
        p.role = ProcessRole::agent;
        p.agentName = std::move(agentName);
        return *this;
    }
    P& role(ProcessRole r) {
        p.role = r;
        return *this;
    }
    // Has to follow agent() in a chain, since agent() would fill the name in again.
    P& noAgentName() {
        p.agentName.reset();
        return *this;
    }
    P& uid(std::uint32_t u) {
        p.uid = u;
        return *this;
    }
    P& path(std::string s) {
        p.path = std::move(s);
        return *this;
    }
    P& cmd(std::string s) {
        p.commandLine = std::move(s);
        return *this;
    }
    P& ports(std::vector<std::uint16_t> v) {
        p.ports = std::move(v);
        return *this;
    }
    P& framework(std::string f) {
        p.framework = std::move(f);
        return *this;
    }
    P& cpu(double c) {
        p.cpuPercent = c;
        return *this;
    }
    P& footprint(std::uint64_t b) {
        p.footprint = b;
        return *this;
    }
    // Moves both forms of the start together: p.start as a Timestamp and p.startTime as
    // microseconds since 1970. Setting just one would leave the session's id and its start date
    // telling different times.
    P& startedAt(double secondsAfterT0) {
        p.start = kT0 + secondsAfterT0;
        p.startTime = static_cast<std::uint64_t>(p.start.microsSince1970());
        return *this;
    }
    P& cwd(std::string c) {
        p.cwd = std::move(c);
        return *this;
    }
    // Describes a process remembered as started by agentPid, whatever its ppid says now. The
    // recorded name is fixed, so the adoption cases differ by pid and by whether that agent still
    // lives.
    P& recorded(std::int32_t agentPid, bool alive) {
        p.recordedAgentPID = agentPid;
        p.recordedAgentName = "Claude Code";
        p.recordedAgentAlive = alive;
        return *this;
    }
    // Implicit, so that a chain can stand directly inside a vector of TrackedProcess. It returns a
    // copy, made while the temporary P still exists, so no reference into the chain outlives its
    // expression.
    operator TrackedProcess() const { return p; }
};

// "root{child:kind child:kind}" per session, in output order.
std::string describe(const std::vector<AgentSession>& sessions) {
    std::string out;
    for (const auto& s : sessions) {
        // The blank goes between sessions, not after them. No sessions give an empty string, while
        // a session without children still gives "300{}"; the cases rely on telling these two
        // apart.
        if (!out.empty()) out += ' ';
        out += std::to_string(s.pid) + '{';
        for (std::size_t i = 0; i < s.children.size(); ++i) {
            if (i) out += ' ';
            out += std::to_string(s.children[i].pid) + ':' + std::string(toString(s.children[i].kind));
        }
        out += '}';
    }
    return out;
}

// A root has the agent role and an agent name, belongs to the given user, is no system process and
// has no other agent above it. The climb passes shells, terminals and IDEs: codex 320 under bash
// 310 under claude 300 becomes a child of 300, while claude 300 under terminal 210 under IDE 200
// is a root. An agent above counts even when it cannot be a root itself, so the foreign, nameless
// 250 leaves no session at all.
TEST(AgentSessionBuilderTest, RootsMembersAndAdoption) {
    struct Case {
        std::string what;
        // Input order is part of a case: siblings come out in it, and of two rows with one pid the
        // first counts. Sessions themselves are sorted by start and then pid, so 530 (5 s) comes
        // before 510 and 520 (both 10 s).
        std::vector<TrackedProcess> table;
        std::string sessions;
    };
    // Members are gathered level by level: 300 gives 320 and 310, then 330 from below 320. System
    // and foreign processes are left out but still walked through, which is how 320 is found below
    // sudo 310. Processes whose recorded agent is a living root follow after the tree, as 400 does
    // although its parent is now 1234. Their own children are not followed: 410 below 400 is
    // missing, while 420 appears through its own record.
    const std::vector<Case> cases = {
        {"no agent at all", {P(300, 1, "node"), P(301, 300, "vite").ports({5173})}, ""},
        {"empty input", {}, ""},
        {"root with its tree, breadth first (siblings in input order)",
         {P(300, 1, "claude").agent(), P(320, 300, "node"), P(310, 300, "vite").ports({5173}),
          P(330, 320, "node").cmd("node mcp-server.js")},
         "300{320:other 310:devServer 330:mcp}"},
        {"agent of another user", {P(300, 1, "claude").agent().uid(0)}, ""},
        {"agent below pid 100", {P(99, 1, "claude").agent()}, ""},
        {"agent without an agent name", {P(300, 1, "claude").agent().noAgentName()}, ""},
        // Linux: /usr/bin is where Debian's node lives, so this agent is a root.
        {"agent run by /usr/bin/node", {P(300, 1, "node").agent().path("/usr/bin/node")}, "300{}"},
        {"agent under a system folder", {P(300, 1, "node").agent().path("/usr/libexec/node")}, ""},
        {"agent with a system name", {P(300, 1, "gnome-shell").agent()}, ""},
        {"agent that is a kernel thread", {P(300, 2, "kworker/0:1").agent()}, ""},
        {"ide and terminal roles never root",
         {P(300, 1, "code").role(ProcessRole::ide).noAgentName(),
          P(310, 1, "kitty").role(ProcessRole::terminal)},
         ""},
        {"agent started by an agent, through a shell, is one session",
         {P(300, 1, "claude").agent(), P(310, 300, "bash").path("/usr/bin/bash"),
          P(320, 310, "codex").agent("Codex"), P(330, 320, "node").ports({3000})},
         "300{310:other 320:other 330:devServer}"},
        {"agent under a terminal under an IDE is a root",
         {P(200, 1, "code").role(ProcessRole::ide), P(210, 200, "kitty").role(ProcessRole::terminal),
          P(300, 210, "claude").agent()},
         "300{}"},
        {"an agent above stops a root even when foreign and nameless",
         {P(250, 1, "claude").agent().uid(0).noAgentName(), P(300, 250, "claude").agent()},
         ""},
        // Linux: /bin/zsh is not a system program here, so the shell is a child.
        {"shell at /bin/zsh between agent and dev server",
         {P(300, 1, "claude").agent(), P(310, 300, "zsh").path("/bin/zsh"),
          P(320, 310, "node").framework("Vite")},
         "300{310:other 320:devServer}"},
        {"system process between agent and dev server is walked through",
         {P(300, 1, "claude").agent(), P(310, 300, "helper").path("/usr/sbin/helper"),
          P(320, 310, "node").framework("Vite")},
         "300{320:devServer}"},
        {"command line mentioning /usr/sbin does not make a system process",
         {P(300, 1, "claude").agent(), P(310, 300, "cat").cmd("cat /usr/sbin/x").path("/usr/bin/cat")},
         "300{310:other}"},
        {"child of another user (sudo) is hidden, its own child is not",
         {P(300, 1, "claude").agent(), P(310, 300, "sudo").uid(0), P(320, 310, "node").ports({8080})},
         "300{320:devServer}"},
        {"adopted after its parent ended, appended after the tree",
         {P(400, 1234, "node").recorded(300, true), P(300, 1, "claude").agent(), P(310, 300, "node"),
          P(1234, 1, "systemd").path("/usr/lib/systemd/systemd")},
         "300{310:other 400:other}"},
        {"not adopted when the recorded agent is gone",
         {P(300, 1, "claude").agent(), P(400, 1, "node").recorded(300, false)},
         "300{}"},
        {"not adopted when another agent was recorded",
         {P(300, 1, "claude").agent(), P(400, 1, "node").recorded(301, true)},
         "300{}"},
        {"adoption filters users, system processes and low pids",
         {P(300, 1, "claude").agent(), P(400, 1, "node").recorded(300, true).uid(0),
          P(401, 1, "x").path("/usr/libexec/x").recorded(300, true), P(50, 1, "node").recorded(300, true)},
         "300{}"},
        {"adopted process brings none of its own children",
         {P(300, 1, "claude").agent(), P(400, 1, "node").recorded(300, true), P(410, 400, "node"),
          P(420, 400, "node").recorded(300, true)},
         "300{400:other 420:other}"},
        {"duplicate pids: the first entry stands",
         {P(300, 1, "claude").agent(), P(300, 1, "claude").agent(), P(310, 300, "node"),
          P(310, 300, "node2")},
         "300{310:other}"},
        {"a parent loop ends",
         {P(300, 310, "claude").agent(), P(310, 300, "node"), P(320, 330, "node"), P(330, 320, "node")},
         "300{310:other}"},
        {"oldest root first, equal starts by pid",
         {P(520, 1, "codex").agent("Codex").startedAt(10), P(510, 1, "claude").agent().startedAt(10),
          P(530, 1, "gemini").agent("Gemini CLI").startedAt(5)},
         "530{} 510{} 520{}"},
    };
    // The moment passed in bears on activity, which describe() leaves out. The parent-loop row
    // also needs this call to return: 300 and 310 name each other as parent, so neither the climb
    // nor the walk down may visit a pid without end.
    for (const auto& c : cases)
        EXPECT_EQ(describe(AgentSessionBuilder::build(c.table, kMe, kT0 + 1000)), c.sessions) << c.what;
}

TEST(AgentSessionBuilderTest, IsSystem) {
    struct Case {
        TrackedProcess process;
        bool system;
    };
    // Pids below 100 count as system whatever the name, hence 99 against 100; the other rows use
    // 500 so that the pid cannot decide. Names have to match in full and in case, and folders are
    // matched with case too. The command line plays no part: "/usr/sbin/cron -f" there, without a
    // path, is no system process.
    const std::vector<Case> cases = {
        {P(99, 1, "node"), true},
        {P(100, 1, "node"), false},
        {P(500, 1, "systemd"), true},
        {P(500, 1, "dbus-daemon"), true},
        {P(500, 1, "Systemd"), false}, // names match exactly
        {P(500, 1, "launchd"), false}, // not a Linux system name
        {P(500, 2, "kworker/u8:2"), true},
        {P(500, 1, "x").path("/usr/lib/systemd/systemd-logind"), true},
        {P(500, 1, "x").path("/usr/sbin/cron"), true},
        {P(500, 1, "x").path("/sbin/init"), true},
        {P(500, 1, "x").path("/usr/libexec/gvfsd"), true},
        {P(500, 1, "x").path("/usr/bin/node"), false},
        {P(500, 1, "x").path("/bin/bash"), false},
        {P(500, 1, "x").path("/usr/Sbin/x"), false},
        {P(500, 1, "x").cmd("/usr/sbin/cron -f"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentSessionBuilder::isSystem(c.process), c.system)
            << c.process.pid << " " << c.process.name << " " << c.process.path.value_or("-");
}

TEST(AgentSessionBuilderTest, ChildKind) {
    using K = SessionChildKind;
    struct Case {
        TrackedProcess process;
        K kind;
    };
    // The rows fix the precedence where several signs meet. MCP words beat a port (the first row
    // has 8931), a port beats test words (jest on 9229), and test words beat browser signs (the
    // headless chrome in a playwright folder). A framework makes a dev server without any port. An
    // agent gets no kind of its own and falls through to other.
    const std::vector<Case> cases = {
        {P(500, 1, "node").cmd("node /opt/tools/mcp-server.js").ports({8931}), K::mcp},
        {P(500, 1, "npx").cmd("npx @modelcontextprotocol/server-filesystem"), K::mcp},
        {P(500, 1, "uv").path("/home/dev/.local/bin/MCPProxy"), K::mcp}, // lower-cased path
        {P(500, 1, "node").framework("Next.js"), K::devServer},
        {P(500, 1, "python3").cmd("python3 -m http.server").ports({8000}), K::devServer},
        {P(500, 1, "node").cmd("node vitest run"), K::testRunner},
        {P(500, 1, "cargo").cmd("cargo test --all"), K::testRunner},
        {P(500, 1, "chrome").cmd("chrome --headless").path("/home/dev/.cache/ms-playwright/chrome"),
         K::testRunner},
        {P(500, 1, "jest").cmd("jest").ports({9229}), K::devServer}, // a port wins over test words
        {P(500, 1, "Google Chrome"), K::browser},
        {P(500, 1, "node").cmd("node render.js --HEADLESS"), K::browser},
        {P(500, 1, "firefox-esr"), K::browser},
        {P(500, 1, "node").cmd("node build.js"), K::other},
        {P(500, 1, "claude").agent(), K::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentSessionBuilder::childKind(c.process), c.kind) << c.process.commandLine;
}

TEST(AgentSessionBuilderTest, SumsFootprintPortsAndCpuOfMembersOnly) {
    // The two excluded rows carry large, distinct figures, so counting either by mistake would
    // show in the footprint, the ports and the CPU alike.
    const std::vector<TrackedProcess> table = {
        P(300, 1, "claude").agent().footprint(1000).ports({3000, 3000}).cpu(2.0).cwd("/home/dev/app"),
        P(310, 300, "node").footprint(200).ports({24678}).cpu(3.5),
        P(320, 300, "node").footprint(30),                                 // no CPU figure
        P(330, 300, "sudo").uid(0).footprint(1 << 20).ports({80}).cpu(50), // foreign: not counted
        P(340, 300, "dbus-daemon").footprint(1 << 20).ports({81}).cpu(50), // system: not counted
    };
    const auto sessions = AgentSessionBuilder::build(table, kMe, kT0 + 30);
    ASSERT_EQ(sessions.size(), 1u);
    const AgentSession& s = sessions[0];
    // 1000 + 200 + 30: the root counts along with its children.
    EXPECT_EQ(s.footprint, 1230u);
    // The root's repeated 3000 is merged into one entry.
    EXPECT_EQ(s.ports, (std::vector<std::uint16_t>{3000, 24678}));
    ASSERT_TRUE(s.cpuPercent.has_value());
    // 2.0 + 3.5; the member without a figure adds nothing and does not make the sum absent.
    EXPECT_DOUBLE_EQ(*s.cpuPercent, 5.5);
    // Judged by the sum of 5.5, the session would pass the 5.0 mark and be working, so this also
    // guards the choice of the largest figure over the total.
    EXPECT_EQ(s.activity, SessionActivity::waiting); // largest single figure is 3.5
    EXPECT_EQ(s.agent, "Claude Code");
    EXPECT_EQ(s.cwd, "/home/dev/app");
    // No project was set on the root, so the last part of its cwd stands in.
    EXPECT_EQ(s.project, "app");
    EXPECT_EQ(s.id(), "300@" + std::to_string(kT0.microsSince1970()));
    EXPECT_EQ(s.start, kT0);

    // Without any figure the CPU stays absent.
    const auto plain = AgentSessionBuilder::build({P(300, 1, "claude").agent("claude")}, kMe, kT0);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].cpuPercent.has_value());
}

TEST(AgentSessionBuilderTest, Activity) {
    using A = SessionActivity;
    struct Case {
        std::vector<double> cpu; // root first, then one child per further figure
        // Seconds from the root's start to the moment given to build.
        double age;
        A activity;
    };
    // Without any figure, age decides alone: working below 120 s, waiting from there on. With
    // figures the largest one decides: from 5.0 it is working at any age, and small ones turn from
    // waiting to idle at 600 s. A figure of 1.0 stays waiting however old the session is. A figure
    // of 0.0 is still a figure, so at age 0 it gives waiting where an absent one would give
    // working.
    const std::vector<Case> cases = {
        {{}, 119, A::working},
        {{}, 120, A::waiting},
        {{0.5, 0.2}, 599, A::waiting},
        {{0.5, 0.2}, 600, A::idle},
        {{1.0}, 100000, A::waiting},
        {{5.0}, 10, A::working},
        {{0.1, 5.0}, 100000, A::working},
        {{4.99}, 100000, A::waiting},
        {{0.0}, 0, A::waiting},
    };
    for (const auto& c : cases) {
        std::vector<TrackedProcess> table = {P(300, 1, "claude").agent()};
        for (std::size_t i = 0; i < c.cpu.size(); ++i) {
            // The first figure goes to the root already in the table and the rest to new children
            // 301, 302 and so on. An empty list leaves the root without a figure, which is not the
            // same as 0.0.
            if (i == 0)
                table[0].cpuPercent = c.cpu[0];
            else
                table.push_back(P(300 + int(i), 300, "node").cpu(c.cpu[i]));
        }
        const auto sessions = AgentSessionBuilder::build(table, kMe, kT0 + c.age);
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].activity, c.activity) << "age " << c.age << " figures " << c.cpu.size();
    }
}

TEST(AgentSessionBuilderTest, Project) {
    struct Case {
        std::optional<std::string> project;
        std::optional<std::string> cwd;
        std::optional<std::string> expected;
    };
    // A non-empty project wins over the cwd; an empty one counts as absent. Otherwise the last
    // part of the cwd is taken after trailing slashes are dropped, so "/home/dev/app/" gives
    // "app", while "/" and "//" leave nothing and give no project rather than an empty one.
    const std::vector<Case> cases = {
        {"havlorn", "/home/dev/app", "havlorn"},    {"", "/home/dev/app", "app"},
        {std::nullopt, "/home/dev/app/", "app"},    {std::nullopt, "/", std::nullopt},
        {std::nullopt, "", std::nullopt},           {std::nullopt, "//", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
        {std::nullopt, "relative", "relative"},
    };
    for (const auto& c : cases) {
        // Converted to a plain TrackedProcess first, because the fields below must also be set to
        // nullopt, which the setters of P cannot express.
        TrackedProcess root = P(300, 1, "claude").agent();
        root.project = c.project;
        root.cwd = c.cwd;
        const auto sessions = AgentSessionBuilder::build({root}, kMe, kT0);
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].project, c.expected) << c.project.value_or("-") << " " << c.cwd.value_or("-");
    }
}

} // namespace
} // namespace havlorn
