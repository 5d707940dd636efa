/*
 * Checks how a session's process tree becomes a quit plan: who is a member, who is skipped and
 * why, which pids a quit starts from, and what the totals add up to. Tests write a process table
 * as literal C rows, which planOf hands to SessionQuitPlanner::plan with a fixed root pid and user
 * id, so the rows need no running processes. describe and pids then flatten the plan into a short
 * string or a pid list, which the table-driven cases compare with the expected one.
 */
#include "HavlornLogic/sessions/SessionQuitPlanner.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace havlorn {
namespace {

// Both the owner a row starts with and the user planOf plans for, so a row belongs to someone else
// only after uid() changes it.
constexpr std::uint32_t kMe = 1000;
// Lies above the low pids that count as system processes (99 does), so the root is not skipped for
// its number.
constexpr std::int32_t kRoot = 500;

// One row of a literal candidate table: a plain user process unless told otherwise.
struct C {
    QuitCandidate c;
    C(std::int32_t pid, std::int32_t ppid, std::string name = "node") {
        c.pid = pid;
        c.ppid = ppid;
        c.uid = kMe;
        // Copied here and moved only in the next statement; with the two swapped, this would copy
        // from a moved-from string.
        c.name = name;
        c.commandLine = std::move(name);
    }
    C& uid(std::uint32_t u) {
        c.uid = u;
        return *this;
    }
    C& path(std::string p) {
        c.path = std::move(p);
        return *this;
    }
    C& tty() {
        c.hasControllingTTY = true;
        return *this;
    }
    C& recorded(std::int32_t pid) {
        c.recordedSessionPID = pid;
        return *this;
    }
    C& footprint(std::uint64_t b) {
        c.footprint = b;
        return *this;
    }
    C& ports(std::vector<std::uint16_t> p) {
        c.ports = std::move(p);
        return *this;
    }
    // Reaches the fields that have no setter of their own, such as frontmost or userProtected, and
    // still chains.
    C& set(const std::function<void(QuitCandidate&)>& f) {
        f(c);
        return *this;
    }
    // Implicit, so that a braced list of C rows converts to the vector of QuitCandidate that
    // planOf takes. It returns a copy, since the rows are temporaries.
    operator QuitCandidate() const { return c; }
};

SessionQuitPlan planOf(const std::vector<QuitCandidate>& table) {
    return SessionQuitPlanner::plan(kRoot, "Claude Code", table, kMe);
}

// "pid" for included members, "pid!" for skipped ones, "pid*" for detached ones.
std::string describe(const SessionQuitPlan& plan) {
    std::string out;
    for (const auto& m : plan.members) {
        if (!out.empty()) out += ' ';
        // The star is put on included members only: a skipped detached process reads as "700!",
        // and the string does not tell that it is detached.
        out += std::to_string(m.pid) + (m.included ? (m.detached ? "*" : "") : "!");
    }
    return out;
}

std::vector<std::int32_t> pids(const std::vector<QuitMember>& members) {
    std::vector<std::int32_t> out;
    for (const auto& m : members)
        out.push_back(m.pid);
    return out;
}

TEST(SessionQuitPlannerTest, SkipReasons) {
    struct Case {
        std::string what;
        QuitCandidate candidate; // a child of the root
        std::optional<std::string> reason;
    };
    // Returns a C and not a QuitCandidate, so that the rows below can chain setters on it.
    auto child = [](std::string name = "node") { return C(600, kRoot, std::move(name)); };
    // Rows that meet two conditions pin the order of the checks: system process before another
    // user, another user before Havlorn itself, Havlorn itself before the frontmost app, and
    // built-in protection before the user's rule.
    const std::vector<Case> cases = {
        {"plain child", child(), std::nullopt},
        {"pid below 100", C(99, kRoot), "System process"},
        {"system name", child("dbus-daemon"), "System process"},
        {"system folder", child().path("/usr/libexec/tracker-miner"), "System process"},
        {"system beats another user", child("systemd").uid(0), "System process"},
        {"another user", child().uid(0), "Owned by another user"},
        {"another user beats Havlorn itself", child().uid(0).set([](auto& c) { c.havlorn = true; }),
         "Owned by another user"},
        {"Havlorn itself", child().set([](auto& c) {
             c.havlorn = true;
             c.frontmost = true;
         }),
         "Havlorn itself"},
        {"frontmost app", child().set([](auto& c) { c.frontmost = true; }), "The app you're using"},
        {"login shell in a terminal", child("-zsh").tty(), "Your terminal shell"},
        {"shell in a terminal", child("fish").tty(), "Your terminal shell"},
        // Linux: /usr/bin/zsh is no system program, so the shell rule decides.
        {"shell in a terminal at /usr/bin/zsh", child("zsh").tty().path("/usr/bin/zsh"),
         "Your terminal shell"},
        {"shell without a terminal", child("-zsh"), std::nullopt},
        {"two dashes are not a login shell", child("--zsh").tty(), std::nullopt},
        {"shell names are case-sensitive", child("Bash").tty(), std::nullopt},
        {"built-in protection", child().set([](auto& c) { c.defaultProtection = "Docker Desktop"; }),
         "Protected by default: Docker Desktop"},
        {"built-in beats the user's rule", child().set([](auto& c) {
             c.defaultProtection = "Ollama";
             c.userProtected = true;
         }),
         "Protected by default: Ollama"},
        {"user rule", child().set([](auto& c) { c.userProtected = true; }), "Protected by your rule"},
    };
    for (const auto& c : cases) {
        const auto plan = planOf({C(kRoot, 1, "claude"), c.candidate});
        // The root comes first, so the candidate is member 1; the assert ends the test before that
        // index could run past the end.
        ASSERT_EQ(plan.members.size(), 2u) << c.what;
        const QuitMember& m = plan.members[1];
        EXPECT_EQ(m.skipReason, c.reason) << c.what;
        // Inclusion and reason must agree: a member is included exactly when it has no skip
        // reason.
        EXPECT_EQ(m.included, !c.reason.has_value()) << c.what;
    }

    // A kernel thread (child of pid 2) is a system process wherever it appears.
    const auto plan = planOf({C(kRoot, 1, "claude"), C(600, 2, "kworker/0:0").recorded(kRoot)});
    // Pid 2 is not in the table, so only the recorded session brings 600 into the plan.
    ASSERT_EQ(plan.members.size(), 2u);
    EXPECT_EQ(plan.members[1].skipReason, "System process");
}

TEST(SessionQuitPlannerTest, RootIsJudgedLikeEveryMember) {
    struct Case {
        QuitCandidate root;
        bool canQuit;
    };
    const std::vector<Case> cases = {
        {C(kRoot, 1, "claude"), true},
        {C(kRoot, 1, "claude").set([](auto& c) { c.frontmost = true; }), false},
        {C(kRoot, 1, "bash").tty(), false},
        {C(kRoot, 1, "claude").set([](auto& c) { c.userProtected = true; }), false},
        {C(kRoot, 1, "claude").uid(0), false},
    };
    for (const auto& c : cases) {
        // 600 hangs under pid 1 and joins through its recorded session, so it stays a kill root
        // whatever the verdict on the root: {500, 600} when the root can be quit, {600} when it is
        // skipped.
        const auto plan = planOf({c.root, C(600, 1, "node").recorded(kRoot)});
        EXPECT_EQ(plan.canQuit(), c.canQuit) << c.root.name;
        // Detached members may still be listed; callers never act without canQuit.
        EXPECT_EQ(pids(plan.killRoots()),
                  (c.canQuit ? std::vector<std::int32_t>{kRoot, 600} : std::vector<std::int32_t>{600}));
    }
}

TEST(SessionQuitPlannerTest, MembersAndDetachedProcesses) {
    struct Case {
        std::string what;
        std::vector<QuitCandidate> table;
        // In the form describe gives, so order counts: the root, then its descendants level by
        // level, then what was found through a recorded session.
        std::string members;
        // In these rows, the root if present and the starred pids; other included members are left
        // out, as they sit below another member.
        std::vector<std::int32_t> killRoots;
    };
    // The two rows with 710 under a detached 700 differ in one thing: recorded for the session,
    // 710 is listed without a star, and unrecorded it is no member at all. In the loop row 500
    // names 620 as its parent, 620 names 610 and 610 names 500, and the walk must still end.
    const std::vector<Case> cases = {
        {"root missing", {C(600, 1)}, "", {}},
        {"breadth first, siblings in input order",
         {C(kRoot, 1, "claude"), C(620, kRoot), C(610, kRoot), C(630, 610)},
         "500 620 610 630",
         {kRoot}},
        {"walks through a skipped shell to its children",
         {C(kRoot, 1, "claude"), C(610, kRoot, "-zsh").tty(), C(620, 610)},
         "500 610! 620",
         {kRoot}},
        // Linux: an orphan goes to the user's service manager, not to pid 1.
        {"re-parented processes come back as detached kill roots",
         {C(700, 1234).recorded(kRoot), C(kRoot, 1, "claude"), C(610, kRoot), C(710, 700).recorded(kRoot),
          C(1234, 1, "systemd"), C(800, 1).recorded(kRoot)},
         "500 610 700* 710 800*",
         {kRoot, 700, 800}},
        {"a detached process brings no children of its own",
         {C(kRoot, 1, "claude"), C(700, 1).recorded(kRoot), C(710, 700)},
         "500 700*",
         {kRoot, 700}},
        {"recorded under another session: not a member",
         {C(kRoot, 1, "claude"), C(700, 1).recorded(501)},
         "500",
         {kRoot}},
        {"a recorded child still in the tree is not detached",
         {C(kRoot, 1, "claude"), C(610, kRoot).recorded(kRoot)},
         "500 610",
         {kRoot}},
        {"a skipped detached process is no kill root",
         {C(kRoot, 1, "claude"), C(700, 1).recorded(kRoot).uid(0)},
         "500 700!",
         {kRoot}},
        {"child of a skipped detached process is detached but not a top",
         {C(kRoot, 1, "claude"), C(700, 1).recorded(kRoot).uid(0), C(710, 700).recorded(kRoot)},
         "500 700! 710",
         {kRoot}},
        {"duplicate pids: the first entry stands",
         {C(kRoot, 1, "claude"), C(610, kRoot, "first"), C(610, kRoot, "second"), C(700, 1).recorded(kRoot),
          C(700, 1).recorded(kRoot)},
         "500 610 700*",
         {kRoot, 700}},
        {"a parent loop lists each pid once",
         {C(kRoot, 620, "claude"), C(610, kRoot), C(620, 610)},
         "500 610 620",
         {kRoot}},
    };
    for (const auto& c : cases) {
        const auto plan = planOf(c.table);
        EXPECT_EQ(describe(plan), c.members) << c.what;
        EXPECT_EQ(pids(plan.killRoots()), c.killRoots) << c.what;
        // Holds for the row without a root too: an empty plan still says which session it was made
        // for.
        EXPECT_EQ(plan.rootPID, kRoot);
        EXPECT_EQ(plan.agent, "Claude Code");
    }
    // describe prints pids alone, so only the name can tell which of the two entries was kept.
    const auto dup = planOf({C(kRoot, 1, "claude"), C(610, kRoot, "first"), C(610, kRoot, "second")});
    ASSERT_EQ(dup.members.size(), 2u);
    EXPECT_EQ(dup.members[1].name, "first");
}

TEST(SessionQuitPlannerTest, FreedBytesAndPortsCountIncludedMembersOnly) {
    const auto plan = planOf({
        C(kRoot, 1, "claude").footprint(1000).ports({5173}),
        C(610, kRoot).footprint(200).ports({3000}),
        C(620, kRoot).footprint(30).ports({3000}),
        C(630, kRoot).uid(0).footprint(1 << 20).ports({8080}),
    });
    EXPECT_TRUE(plan.canQuit());
    // 1000 + 200 + 30; the 1 << 20 bytes of the skipped 630 are left out.
    EXPECT_EQ(plan.freedBytes(), 1230u);
    // Ascending and without repeats: 3000 is open in two members but listed once, and comes before
    // the root's 5173. The skipped 8080 is absent.
    EXPECT_EQ(plan.ports(), (std::vector<std::uint16_t>{3000, 5173}));
    const QuitMember& skipped = plan.members[3];
    // A skipped member keeps its own footprint and ports for display; only the totals pass it
    // over. Comparing the whole struct also catches a field that was not carried over.
    EXPECT_EQ(skipped, (QuitMember{.pid = 630,
                                   .name = "node",
                                   .commandLine = "node",
                                   .footprint = 1 << 20,
                                   .ports = {8080},
                                   .included = false,
                                   .skipReason = "Owned by another user",
                                   .detached = false}));

    const auto empty = planOf({C(600, 1)});
    EXPECT_FALSE(empty.canQuit());
    EXPECT_EQ(empty.freedBytes(), 0u);
    EXPECT_TRUE(empty.ports().empty());
    EXPECT_TRUE(empty.killRoots().empty());

    // Sums past 64 bits stop at the largest value instead of wrapping to a small one.
    const auto huge = planOf({C(kRoot, 1, "claude").footprint(std::numeric_limits<std::uint64_t>::max() - 5),
                              C(610, kRoot).footprint(10)});
    // Wrapping would give (max - 5) + 10 = 4 bytes.
    EXPECT_EQ(huge.freedBytes(), std::numeric_limits<std::uint64_t>::max());
}

// A name matches as a whole and in lower case, with at most one leading dash, the mark of a login
// shell. A path is no name, so "/bin/zsh" fails.
TEST(SessionQuitPlannerTest, IsShellName) {
    for (const char* name : {"bash", "zsh", "fish", "sh", "dash", "tcsh", "-bash", "-sh"})
        EXPECT_TRUE(SessionQuitPlanner::isShellName(name)) << name;
    for (const char* name : {"--zsh", "ksh", "Zsh", "zsh5", "", "-", "/bin/zsh", "nushell"})
        EXPECT_FALSE(SessionQuitPlanner::isShellName(name)) << name;
}

} // namespace
} // namespace havlorn
