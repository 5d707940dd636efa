#include "HavlornCore/ghosts/GhostClassifier.h"

#include "HavlornCore/ghosts/GhostFixtures.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/process/ProcessTableReader.h"

#include <gtest/gtest.h>

#include <map>

namespace havlorn {
namespace {

using namespace havlorn::test;

constexpr std::int32_t kOwnPID = 4242;
constexpr std::int32_t kManager = 150; // systemd --user

ProcessRecord manager() {
    ProcessRecord r =
        proc(kManager, 1, "systemd", std::vector<std::string>{"/lib/systemd/systemd", "--user"});
    r.path = "/usr/lib/systemd/systemd";
    return r;
}

ProcessRecord vite(std::int32_t pid, std::int32_t ppid, double startSecond = 0) {
    return proc(pid, ppid, "node",
                std::vector<std::string>{"/usr/bin/node", "/src/app/node_modules/.bin/vite"}, startSecond);
}

ProcessRecord with(ProcessRecord r, const std::function<void(ProcessRecord&)>& change) {
    change(r);
    return r;
}

struct ExpectedGhost {
    std::int32_t root;
    std::vector<std::int32_t> members;
    std::string label;
    Origin origin;
};

struct Case {
    std::string name;
    std::vector<ProcessRecord> records;
    std::map<std::int32_t, std::vector<AncestorEntry>> chains; // by the pid of a record
    std::vector<ExpectedGhost> ghosts;
    std::vector<std::pair<std::int32_t, std::string>> protectedMatches = {};
    LaunchJobs::JobPIDs jobs = {};
    double minimumAge = GhostClassifier::defaultMinimumAge;
    std::vector<ProtectedUserRule> userRules = {};
};

ProtectionContext testContext() {
    ProtectionContext context;
    context.currentUID = kUser;
    context.ownPID = kOwnPID;
    return context;
}

std::vector<Case> cases() {
    const auto goneClaude = entry(500, -50, "claude", claudeRoot());
    const Origin exactClaude = Origin::exact("Claude Code", {500, startAt(-50)});
    return {
        {"another user's process is never reported",
         {with(vite(300, 1), [](auto& r) { r.uid = kOtherUser; })},
         {},
         {}},
        {"a zombie is never reported",
         {with(vite(300, 1), [](auto& r) { r.status = ProcessStatus::zombie; })},
         {},
         {}},
        {"59 seconds old is too young", {vite(300, 1, kSnapshotSecond - 59)}, {}, {}},
        {"exactly the minimum age is old enough",
         {vite(300, 1, kSnapshotSecond - 60)},
         {},
         {{300, {300}, "Vite dev server", Origin::orphanedDevServer()}}},
        {"a start after the snapshot is skipped", {vite(300, 1, kSnapshotSecond + 5)}, {}, {}, {}, {}, 0},
        {"a live terminal above it owns it, whatever the chain says",
         {proc(200, 1, "kitty"), proc(210, 200, "zsh"), vite(300, 210)},
         {{300, {goneClaude}}},
         {}},
        {"a launchd job is never a ghost", {vite(300, 1)}, {}, {}, {}, {{300}}},
        {"the recorded agent still runs",
         {proc(500, 1, "claude", std::nullopt, -50), vite(300, 1)},
         {{300, {goneClaude}}},
         {}},
        // Exited but not yet collected by its parent: it owns nothing any more.
        {"a zombie agent has ended",
         {with(proc(500, 1, "claude", std::nullopt, -50),
               [](auto& r) {
                   r.status = ProcessStatus::zombie;
                   r.argv = std::nullopt;
                   r.environment = std::nullopt;
               }),
          vite(300, 1)},
         {{300, {goneClaude}}},
         {{300, {300}, "Vite dev server", exactClaude}}},
        {"a zombie terminal root has gone",
         {with(proc(200, 1, "kitty", std::nullopt, -6), [](auto& r) { r.status = ProcessStatus::zombie; }),
          proc(160, 1, "tini"), vite(300, 160)},
         {{300, {entry(210, -5, "zsh"), entry(200, -6, "kitty", kittyRoot())}}},
         {{300, {300}, "Vite dev server", Origin::orphanedDevServer()}}},
        {"a recorded agent whose pid was reused has gone",
         {proc(500, 1, "bash", std::nullopt, 10), vite(300, 1)},
         {{300, {goneClaude}}},
         {{300, {300}, "Vite dev server", exactClaude}}},
        {"only the nearest agent entry decides",
         {proc(600, 1, "code", std::nullopt, -100), vite(300, 1)},
         {{300, {goneClaude, entry(600, -100, "code", codeRoot())}}},
         {{300, {300}, "Vite dev server", exactClaude}}},
        {"an IDE entry gives an exact origin",
         {vite(300, 1)},
         {{300, {entry(600, -100, "code", codeRoot())}}},
         {{300, {300}, "Vite dev server", Origin::exact("VS Code", {600, startAt(-100)})}}},
        {"orphan of pid 1 without a signature is not reported", {proc(300, 1, "sleep")}, {}, {}},
        {"orphan under the user's manager with a framework and no chain",
         {manager(), vite(300, kManager)},
         {},
         {{300, {300}, "Vite dev server", Origin::orphanedDevServer()}}},
        {"without the manager's whole job list its children are no orphans",
         {manager(), vite(300, kManager)},
         {},
         {},
         {},
         LaunchJobs::JobPIDs::unknown()},
        {"without the whole job list a gone recorded agent still makes a ghost, a known job never",
         {manager(), vite(300, kManager), vite(310, kManager), vite(320, kManager)},
         {{300, {goneClaude}}, {310, {goneClaude}}},
         {{300, {300}, "Vite dev server", exactClaude}},
         {},
         {{310}, false}},
        {"without the whole job list pid 1's orphans still count",
         {manager(), vite(300, 1)},
         {},
         {{300, {300}, "Vite dev server", Origin::orphanedDevServer()}},
         {},
         LaunchJobs::JobPIDs::unknown()},
        {"the same under another parent is skipped", {proc(160, 1, "tini"), vite(300, 160)}, {}, {}},
        {"a recorded terminal still running while the process lives elsewhere is skipped",
         {proc(200, 1, "kitty"), proc(160, 1, "tini"), vite(300, 160)},
         {{300, {entry(210, -5, "zsh"), entry(200, 0, "kitty", kittyRoot())}}},
         {}},
        {"a gone terminal gives an orphaned dev server, never an exact origin",
         {proc(160, 1, "tini"), vite(300, 160)},
         {{300, {entry(210, -5, "zsh"), entry(200, -6, "kitty", kittyRoot())}}},
         {{300, {300}, "Vite dev server", Origin::orphanedDevServer()}}},
        {"an agent entry alone makes a ghost labelled by its summary",
         {proc(300, 1, "node", std::vector<std::string>{"/usr/local/bin/node", "--inspect", "./server.js"})},
         {{300, {goneClaude}}},
         {{300, {300}, "node server.js", exactClaude}}},
        {"a ghost signature and a framework: the signature's label, never an orphaned dev server",
         {proc(300, 1, "node", std::vector<std::string>{"vite", "--headless"})},
         {},
         {{300, {300}, "Headless browser", Origin::unknownAgent()}}},
        {"an environment hint names a likely agent",
         {with(vite(300, 1),
               [](auto& r) {
                   r.environment = std::vector<std::string>{"HOME=/h", "CODEX_SANDBOX=1"};
               })},
         {},
         {{300, {300}, "Vite dev server", Origin::likely("Codex", "environment")}}},
        {"a path hint in the command line names a likely agent",
         {proc(300, 1, "node",
               std::vector<std::string>{"vite", "--config", "/home/dev/.aider/vite.config.js"})},
         {},
         {{300, {300}, "Vite dev server", Origin::likely("Aider", "command line")}}},
        {"a path hint in the working folder names a likely agent",
         {with(vite(300, 1), [](auto& r) { r.cwd = "/home/dev/.aider/app"; })},
         {},
         {{300, {300}, "Vite dev server", Origin::likely("Aider", "command line")}}},
        {"a signature needing a ghost ancestor is nothing alone", {proc(300, 1, "mcp-helper")}, {}, {}},
        {"a signature needing a ghost ancestor rides along below a ghost",
         {proc(300, 1, "chrome", std::vector<std::string>{"chrome", "--headless"}),
          proc(310, 300, "mcp-helper"), proc(320, 310, "cat")},
         {},
         {{300, {300, 310, 320}, "Headless browser", Origin::unknownAgent()}}},
        {"nested candidates make one tree rooted at the upper one",
         {vite(300, 1), proc(310, 300, "chrome", std::vector<std::string>{"chrome", "--headless"})},
         {{310, {entry(300, 0, "node"), goneClaude}}},
         {{300, {300, 310}, "Vite dev server", Origin::orphanedDevServer()}}},
        {"a protected parent does not absorb its children",
         {proc(400, 1, "postgres", std::nullopt, -10), vite(300, 400)},
         {{400, {goneClaude}}, {300, {entry(400, -10, "postgres"), goneClaude}}},
         {{300, {300}, "Vite dev server", exactClaude}},
         {{400, "Protected by default: Local databases"}}},
        {"port and repository rules do not protect here",
         {vite(300, 1)},
         {},
         {{300, {300}, "Vite dev server", Origin::orphanedDevServer()}},
         {},
         {},
         GhostClassifier::defaultMinimumAge,
         {{ProtectedUserRule::Kind::port, "5173"}, {ProtectedUserRule::Kind::repoPath, "/src/app"}}},
        {"a command rule protects",
         {vite(300, 1)},
         {},
         {},
         {{300, "Protected by your rule"}},
         {},
         GhostClassifier::defaultMinimumAge,
         {{ProtectedUserRule::Kind::commandGlob, "*vite*"}}},
        {"Havlorn's own process is protected", {vite(kOwnPID, 1)}, {}, {}, {{kOwnPID, "Havlorn itself"}}},
        {"a session leader with a terminal is the user's shell",
         {with(vite(300, 1), [](auto& r) { r.hasControllingTTY = true; })},
         {},
         {},
         {{300, "Your terminal shell"}}},
        {"oldest first, equal start times by pid",
         {vite(320, 1, 5), vite(310, 1, 5), vite(330, 1, 2)},
         {},
         {{330, {330}, "Vite dev server", Origin::orphanedDevServer()},
          {310, {310}, "Vite dev server", Origin::orphanedDevServer()},
          {320, {320}, "Vite dev server", Origin::orphanedDevServer()}}},
        {"a loop in the parent links ends every walk",
         {vite(300, 301), vite(301, 300)},
         {{300, {goneClaude}}},
         {{300, {300, 301}, "Vite dev server", exactClaude}}},
    };
}

class GhostClassifierTable : public ::testing::TestWithParam<bool> {};

TEST_P(GhostClassifierTable, EveryCase) {
    const bool withCache = GetParam();
    const SignatureEngine engine = testEngine();
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const ProcessSnapshot snapshot = snapshotOf(c.records);
        MatchCache cache(engine);
        const GhostClassifier classifier(engine, ProtectedList({}, c.userRules), testContext(), c.minimumAge,
                                         withCache ? &cache : nullptr);
        std::map<ProcessIdentity, std::vector<AncestorEntry>> chains;
        for (const auto& [pid, chain] : c.chains)
            chains[snapshot[pid]->identity] = chain;
        const GhostReport report = classifier.classify(
            snapshot,
            [&](const ProcessIdentity& id) -> std::optional<std::vector<AncestorEntry>> {
                auto it = chains.find(id);
                if (it == chains.end()) return std::nullopt;
                return it->second;
            },
            c.jobs);

        EXPECT_EQ(report.launchJobsUnknown, !c.jobs.complete && snapshot[kManager]);
        ASSERT_EQ(report.ghosts.size(), c.ghosts.size());
        for (std::size_t i = 0; i < c.ghosts.size(); ++i) {
            const Ghost& got = report.ghosts[i];
            const ExpectedGhost& want = c.ghosts[i];
            EXPECT_EQ(got.root.pid(), want.root);
            std::vector<std::int32_t> members;
            for (const auto& m : got.members)
                members.push_back(m.pid);
            EXPECT_EQ(members, want.members);
            EXPECT_EQ(got.label, want.label);
            EXPECT_EQ(got.origin, want.origin) << got.origin.label();
            EXPECT_TRUE(got.ports.empty());
            EXPECT_EQ(got.footprint, 0u);
            EXPECT_FALSE(got.repo);
        }
        ASSERT_EQ(report.protectedMatches.size(), c.protectedMatches.size());
        for (std::size_t i = 0; i < c.protectedMatches.size(); ++i) {
            EXPECT_EQ(report.protectedMatches[i].record.pid(), c.protectedMatches[i].first);
            EXPECT_EQ(report.protectedMatches[i].reason.label(), c.protectedMatches[i].second);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CacheOrNot, GhostClassifierTable, ::testing::Bool());

TEST(GhostClassifier, GhostCarriesFrameworkAndChainNamesAtBirth) {
    const auto snapshot = snapshotOf({vite(300, 1)});
    const GhostClassifier classifier(testEngine(), {}, testContext(), 60, nullptr);
    const auto report = classifier.classify(
        snapshot,
        [](const ProcessIdentity&) -> std::optional<std::vector<AncestorEntry>> {
            return std::vector<AncestorEntry>{entry(210, -5, "zsh"), entry(500, -50, "claude", claudeRoot())};
        },
        {});
    ASSERT_EQ(report.ghosts.size(), 1u);
    EXPECT_EQ(report.ghosts[0].framework, "Vite");
    EXPECT_EQ(report.ghosts[0].chainAtBirth, (std::vector<std::string>{"zsh", "claude"}));
    EXPECT_EQ(report.ghosts[0].root, *snapshot[300]);
}

TEST(GhostClassifier, AsksForChainsOnlyAfterTheCheapTests) {
    const auto snapshot = snapshotOf({with(vite(300, 1), [](auto& r) { r.uid = kOtherUser; }),
                                      with(vite(301, 1), [](auto& r) { r.status = ProcessStatus::zombie; }),
                                      vite(302, 1, kSnapshotSecond - 1), proc(200, 1, "kitty"),
                                      vite(303, 200), vite(304, 1), vite(305, 1)});
    const GhostClassifier classifier(testEngine(), {}, testContext(), 60, nullptr);
    std::vector<std::int32_t> asked;
    classifier.classify(
        snapshot,
        [&](const ProcessIdentity& id) {
            asked.push_back(id.pid);
            return std::optional<std::vector<AncestorEntry>>{};
        },
        LaunchJobs::JobPIDs{{304}});
    // kitty itself (200) has no live owner and is asked about; 300-304 are not.
    EXPECT_EQ(asked, (std::vector<std::int32_t>{200, 305}));
}

// Read from a /proc tree: two orphaned dev servers on a terminal, only one of
// them the session leader. Only that one is the user's shell.
TEST(GhostClassifier, ATerminalWithoutSessionLeadershipGivesNoProtection) {
    ProcessTableConfig config;
    config.procRoot = std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/proc";
    config.currentUID = kUser;
    config.clockTicksPerSecond = 100;
    ProcessEnumerator enumerator(makeProcessTableReader(config));
    const auto snapshot =
        enumerator.snapshot(Timestamp::fromSecondsSince1970(1'700'000'000.0 + 20'000), false);
    ASSERT_NE(snapshot[300], nullptr);
    ASSERT_NE(snapshot[310], nullptr);

    const GhostClassifier classifier(testEngine(), {}, testContext(), 60, nullptr);
    const auto report = classifier.classify(snapshot, nullptr, {});
    ASSERT_EQ(report.ghosts.size(), 1u);
    EXPECT_EQ(report.ghosts[0].root.pid(), 300);
    EXPECT_EQ(report.ghosts[0].origin, Origin::orphanedDevServer());
    ASSERT_EQ(report.protectedMatches.size(), 1u);
    EXPECT_EQ(report.protectedMatches[0].record.pid(), 310);
    EXPECT_EQ(report.protectedMatches[0].reason, ProtectionReason::loginShell());
}

TEST(GhostClassifier, SummaryTakesProgramAndFirstArgument) {
    struct Row {
        std::optional<std::vector<std::string>> argv;
        std::string want;
    };
    const std::vector<Row> rows = {
        {std::vector<std::string>{"/usr/local/bin/node", "--inspect", "./server.js"}, "node server.js"},
        {std::vector<std::string>{"/bin/zsh"}, "zsh"},
        {std::nullopt, "worker"},
        {std::vector<std::string>{}, "worker"},
        {std::vector<std::string>{"python3", "-m", "http.server"}, "python3 http.server"},
        {std::vector<std::string>{"tool", "--token", "abc"}, "tool \u2022\u2022\u2022"},
        {std::vector<std::string>{"deploy", "ghp_0123456789abcdefghijklmnopqrstuvwxyz"},
         "deploy \u2022\u2022\u2022"},
        {std::vector<std::string>{"/opt/app/"}, "app"},
    };
    for (const auto& row : rows) {
        ProcessRecord r = proc(300, 1, "worker");
        r.argv = row.argv;
        EXPECT_EQ(GhostClassifier::summary(r), row.want);
    }
}

} // namespace
} // namespace havlorn
