// Stops, kill all, the reaper, session quits and row detail on a pretend
// process table: what is signalled, logged and shown, in which order.
#include "Havlorn/State/support/StateHarness.h"

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/settings/SettingsFile.h"

#include <gtest/gtest.h>

#include <csignal>

namespace havlorn {
namespace {

using test::StateHarness;

// Nine roots with a megabyte each; each its own ghost.
struct Nine {
    std::vector<ProcessRecord> roots;
    std::vector<Ghost> ghosts;
    // Gives roots[i] the pid 1000 + i and builds ghosts[i] from it, so an index in a test leads to
    // a pid: 1002 is the third tree and 1008 the ninth. Nine is one more than a kill-all batch of
    // eight.
    Nine() {
        for (int i = 0; i < 9; ++i) {
            roots.push_back(test::ownRecord(1000 + i, "node"));
            ghosts.push_back(test::ghostOf(roots.back()));
        }
    }
};

// Puts the same processes in three places: the sample a pass will deliver, the snapshot used for
// the last look before a stop, and the table that receives signals. Leaving one out makes a
// process look gone at that step. The ghosts are passed separately, so a test can list trees
// without them being alive. The tests call it before start, so the first pass already finds the
// data.
void feed(StateHarness& h, const std::vector<ProcessRecord>& live, const std::vector<Ghost>& ghosts) {
    Sample sample = test::sampleOf(live);
    sample.ghosts = ghosts;
    h.fakes.sampler->samples.push_back(sample);
    h.fakes.sampler->snapshot = sample.snapshot;
    h.table->add(sample.snapshot);
}

// Opens the log on disk anew at each call, which lets a test poll it while kills are still
// running.
std::vector<KillLogEntry> logged(const StateHarness& h) { return KillLog(h.appSupport()).entries(); }

TEST(AppStateStops, ServerGuardsStopNothing) {
    StateHarness h;
    h.useFakeKiller();
    const auto root = test::ownRecord(900, "node");
    feed(h, {root}, {});
    AppState& s = h.start();
    // A server that passes each guard. The three copies below break one condition apiece, so a
    // refusal points to that condition alone.
    DevServer server;
    server.id = "srv";
    server.identity = root.identity;
    server.pid = root.pid();
    server.ownedByCurrentUser = true;
    std::vector<std::pair<const char*, DevServer>> refused;
    DevServer other = server;
    other.ownedByCurrentUser = false;
    refused.emplace_back("another user's", other);
    DevServer guarded = server;
    guarded.protection = ProtectionReason::systemProcess();
    refused.emplace_back("protected", guarded);
    DevServer unknown = server;
    unknown.identity.reset();
    refused.emplace_back("no identity", unknown);
    for (const auto& [name, srv] : refused) {
        s.stopServer(srv, false);
        // The count stays at 0 because the guards come before the fresh snapshot. That also lets
        // the loop check at once, without waiting for work to end.
        EXPECT_EQ(h.fakes.sampler->count("freshSnapshot"), 0) << name;
        EXPECT_TRUE(s.killing().empty()) << name;
    }
    // Two taps: one kill.
    s.stopServer(server, false);
    // The first call puts "srv" in killing before it returns, and the second finds the key there
    // and does nothing. Setting the key later, when the work begins, would let both through.
    s.stopServer(server, false);
    EXPECT_EQ(s.killing(), (std::set<std::string>{"srv"}));
    ASSERT_TRUE(h.until([&] { return s.killing().empty(); }));
    EXPECT_EQ(h.fakes.sampler->count("freshSnapshot"), 1);
    EXPECT_EQ(s.toast(), (Toast{"Freed it and 1 MB.", false}));
}

TEST(AppStateStops, LogLinesCarryOriginAndRepository) {
    StateHarness h;
    h.useFakeKiller();
    auto serverRoot = test::ownRecord(900, "node");
    auto ghostRoot = test::ownRecord(910, "vite");
    Ghost ghost = test::ghostOf(ghostRoot, Origin::exact("Codex", {77, 1}), {5173});
    // Makes the server's process a member of the ghost's tree. The server has no origin of its
    // own, so its log line has to find "Codex" through this membership.
    ghost.members.push_back(serverRoot.identity);
    RepoInfo info;
    info.repoName = "shop";
    info.mainRepoPath = "/home/dev/shop";
    info.worktreeName = "shop-fix";
    ghost.repo = RepoStatus::repo(info);
    feed(h, {serverRoot, ghostRoot}, {ghost});
    AppState& s = h.start();

    DevServer server;
    server.id = "srv";
    server.identity = serverRoot.identity;
    server.pid = serverRoot.pid();
    server.ownedByCurrentUser = true;
    server.ports = {3000};
    server.repo = RepoStatus::noRepo("/home/dev/scratch");
    s.stopServer(server, false);
    // Waiting here fixes the order of the two log lines, and makes sure that the shared member is
    // gone before the ghost's tree is stopped.
    ASSERT_TRUE(h.until([&] { return s.killing().empty(); }));
    s.killGhost(ghost, true);
    ASSERT_TRUE(h.until([&] { return s.killing().empty(); }));

    const auto entries = logged(h);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].origin, "Codex") << "the server lies in the ghost's tree";
    // Without a repository the folder is logged as the repo and there is no repoPath. With one,
    // the worktree's name "shop-fix" is preferred to "shop", and repoPath leads to the main
    // repository.
    EXPECT_EQ(entries[0].repo, "/home/dev/scratch");
    EXPECT_FALSE(entries[0].repoPath);
    EXPECT_EQ(entries[0].trigger, KillLogEntry::Trigger::manual);
    EXPECT_EQ(entries[1].repo, "shop-fix");
    EXPECT_EQ(entries[1].repoPath, "/home/dev/shop");
    EXPECT_EQ(entries[1].signal, "SIGKILL") << "forced";
    // The server, a member too, had already gone: one megabyte.
    EXPECT_EQ(s.toast()->message, "Freed :5173 and 1 MB with SIGKILL.");
}

TEST(AppStateStops, AGoneRootIsRefusedAndNotLogged) {
    StateHarness h;
    h.useFakeKiller();
    const auto root = test::ownRecord(900, "node");
    h.fakes.sampler->snapshot = test::sampleOf({}).snapshot; // gone before the last look
    AppState& s = h.start();
    // The ghost is still on the caller's list, but the fresh snapshot is empty. The stop ends in a
    // refusal that the user sees, and neither a signal nor a log line comes of it.
    s.killGhost(test::ghostOf(root), false);
    ASSERT_TRUE(h.until([&] { return s.killing().empty(); }));
    EXPECT_EQ(s.toast(), (Toast{"Couldn't stop this one: it already stopped.", true}));
    EXPECT_TRUE(logged(h).empty());
    EXPECT_TRUE(h.table->signals().empty());
}

// Holds one kill open in the middle of the first batch, which freezes the run long enough to look
// at the log, the progress rows and the signals sent so far.
TEST(AppStateKillAll, BatchesOfEightEachTreeLoggedAsItsKillEnds) {
    StateHarness h;
    h.useFakeKiller();
    Nine nine;
    feed(h, nine.roots, nine.ghosts);
    // The third tree of the first batch is caught in flight.
    h.table->hold(1002);
    AppState& s = h.start();
    // The plan has to be prepared first: killAll works from the plan the user confirmed and does
    // nothing without one.
    s.prepareKillAll();
    ASSERT_TRUE(s.killAllPlan());
    s.killAll(false);
    EXPECT_TRUE(s.killAllRunning());
    const auto first = nine.roots[0].identity.description();
    ASSERT_TRUE(h.until([&] {
        // Eight trees are in the first batch and one is held, so seven lines can be there. Seeing
        // them now proves that a tree is logged when its own kill ends and not when the batch
        // does.
        return logged(h).size() == 7 && h.table->holding() &&
               s.killAllProgress().at(first) == RowProgress::done();
    }));
    // The ninth waits for the whole first batch.
    for (const auto& [signal, pid] : h.table->signals())
        EXPECT_NE(pid, 1008);
    EXPECT_EQ(s.killAllProgress().at(nine.roots[0].identity.description()), RowProgress::done());
    EXPECT_EQ(s.killAllProgress().at(nine.roots[2].identity.description()), RowProgress::killing());
    // The ninth row already shows killing although its tree has had no signal. Rows are marked for
    // the whole plan at the start, not batch by batch.
    EXPECT_EQ(s.killAllProgress().at(nine.roots[8].identity.description()), RowProgress::killing());
    h.table->release();
    ASSERT_TRUE(h.until([&] { return !s.killAllRunning(); }));
    EXPECT_EQ(logged(h).size(), 9u);
    for (const auto& e : logged(h))
        EXPECT_EQ(e.trigger, KillLogEntry::Trigger::killAll);
    // Nine trees of one megabyte each, summed over both batches into a single toast.
    EXPECT_EQ(s.toast(), (Toast{"Havlorn caught 9 ghosts and freed 9 MB.", false}));
    // The plan and the rows are cleared together once the run is over, so that the next plan can
    // be prepared.
    EXPECT_FALSE(s.killAllPlan());
    EXPECT_TRUE(s.killAllProgress().empty());
}

TEST(AppStateKillAll, PlansRunsAndFailures) {
    StateHarness h;
    h.useFakeKiller();
    Nine nine;
    // Only the first two trees are alive. Ghosts taken from the rest of the nine later on stand
    // for trees that have already gone.
    feed(h, {nine.roots[0], nine.roots[1]}, {nine.ghosts[0], nine.ghosts[1]});
    AppState& s = h.start();
    s.killAll(true);
    EXPECT_FALSE(s.killAllRunning()) << "no plan: nothing, the switch ignored";
    EXPECT_FALSE(s.settings().reaper.enabled);

    s.prepareKillAll();
    const auto plan = *s.killAllPlan();
    // The list of ghosts changes while the confirmation is open. Preparing again must not swap the
    // plan, or the user would confirm trees that were not on screen.
    s.setGhosts({nine.ghosts[3]});
    s.prepareKillAll();
    EXPECT_EQ(*s.killAllPlan(), plan) << "the plan on screen stays";
    s.cancelKillAll();
    EXPECT_FALSE(s.killAllPlan());
    s.setGhosts({});
    s.prepareKillAll();
    EXPECT_FALSE(s.killAllPlan()) << "no ghosts, no plan";

    // One tree gone, one stopped; automation switches the reaper on.
    s.setGhosts({nine.ghosts[0], nine.ghosts[5]});
    s.prepareKillAll();
    // The argument asks for automation too, which switches the reaper on with a minimum age of one
    // day. Here it takes effect because a plan exists.
    s.killAll(true);
    ASSERT_TRUE(h.until([&] { return !s.killAllRunning(); }));
    EXPECT_EQ(s.toast(), (Toast{"Havlorn caught 1 ghost and freed 1 MB. 1 couldn't be stopped.", true}));
    EXPECT_EQ(logged(h).size(), 1u) << "no line for a tree already gone";
    EXPECT_TRUE(s.settings().reaper.enabled);
    EXPECT_EQ(s.settings().reaper.minimumAge, 86'400);
}

TEST(AppStateReaper, TheFirstWeekOnlyLogsThenTheOverrideKills) {
    StateHarness h;
    h.useFakeKiller();
    Nine nine;
    nine.ghosts[0].origin = Origin::exact("Codex", {77, 1});
    feed(h, {nine.roots[0]}, {nine.ghosts[0]});
    AppState& s = h.start();
    ASSERT_TRUE(s.dryRun());
    s.runReaper(ReapTrigger::schedule());
    ASSERT_TRUE(h.until([&] { return !s.reapRunning(); }));
    ASSERT_EQ(h.fakes.notifications->reaps.size(), 1u);
    EXPECT_TRUE(h.fakes.notifications->reaps[0].dryRun);
    EXPECT_TRUE(h.table->signals().empty());
    // The identity is remembered once reported, which is what keeps the next dry run from posting
    // the same ghost again.
    EXPECT_TRUE(s.dryRunReported().contains(nine.roots[0].identity));
    ASSERT_EQ(logged(h).size(), 1u);
    EXPECT_EQ(logged(h)[0].result, "dry run");

    // Reported once: the next dry run has no candidate and posts nothing.
    s.runReaper(ReapTrigger::schedule());
    ASSERT_TRUE(h.until([&] { return !s.reapRunning(); }));
    EXPECT_EQ(h.fakes.notifications->reaps.size(), 1u);

    // While the kill-all confirmation is up, no reap runs.
    s.mutateSettings([](HavlornSettings& v) { v.reaper.dryRunOverride = false; });
    s.prepareKillAll();
    s.runReaper(ReapTrigger::schedule());
    EXPECT_FALSE(s.reapRunning());
    s.cancelKillAll();

    // The ghost was already reported in a dry run and is stopped all the same. The list of
    // reported ghosts holds back further dry runs, not real ones.
    s.runReaper(ReapTrigger::schedule());
    ASSERT_TRUE(h.until([&] { return h.fakes.notifications->reaps.size() == 2 && !s.reapRunning(); }));
    EXPECT_FALSE(h.fakes.notifications->reaps[1].dryRun);
    EXPECT_FALSE(h.table->alive(nine.roots[0].pid()));
    // A week later the first-week rule no longer applies (a jump: a week of
    // 10 s passes on the manual clock would be 60,000 passes).
    s.mutateSettings([](HavlornSettings& v) { v.reaper.dryRunOverride.reset(); });
    h.fakes.time->jump(AppState::week);
    EXPECT_FALSE(s.dryRun());
}

// A month after the first run, settings.json with one trailing comma must not
// turn stopping on: the reaper only logs until a change saves a fresh file,
// which keeps the bad one aside.
TEST(AppStateReaper, SettingsThatCannotBeReadOnlyLogUntilASave) {
    StateHarness h;
    h.useFakeKiller();
    // Dates the first run 30 days back, so the first week cannot explain the dry run below. The
    // unreadable file is then the only cause left.
    SettingsFile(JSONStore(h.appSupport()), [] { return test::kHarnessStart - 30 * 86400.0; }).noteFirstRun();
    atomicWrite(h.appSupport() / "settings.json", R"({"reaper":{"dryRunOverride":true},})");
    Nine nine;
    nine.ghosts[0].origin = Origin::exact("Codex", {77, 1});
    feed(h, {nine.roots[0]}, {nine.ghosts[0]});
    AppState& s = h.start();
    EXPECT_EQ(s.settingsUnreadable(), std::optional<std::string>("it is not valid JSON"));
    EXPECT_TRUE(s.dryRun());
    s.runReaper(ReapTrigger::schedule());
    ASSERT_TRUE(h.until([&] { return !s.reapRunning() && !h.fakes.notifications->reaps.empty(); }));
    EXPECT_TRUE(h.fakes.notifications->reaps[0].dryRun);
    EXPECT_TRUE(h.table->signals().empty());
    ASSERT_EQ(logged(h).size(), 1u);
    EXPECT_EQ(logged(h)[0].result, "dry run");

    // Any change that saves will do. The new file has no override and the first week is long over,
    // so the dry run ends with this save.
    s.setGracePeriod(5);
    EXPECT_FALSE(s.settingsUnreadable());
    EXPECT_FALSE(s.dryRun()) << "the fresh file holds what Settings shows";
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(h.appSupport()))
        if (e.path().filename().string().starts_with("settings.json.bad-")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    // The bad file is kept byte for byte, with its trailing comma, so the user can still recover
    // settings from it.
    EXPECT_EQ(readWholeFile(kept[0]), R"({"reaper":{"dryRunOverride":true},})");
}

TEST(AppStateSessions, AMemberWhosePidWasReusedIsNotSignalled) {
    StateHarness h;
    h.useFakeKiller();
    const auto root = test::ownRecord(900, "agent");
    const auto detached = test::ownRecord(920, "node");
    auto reused = test::ownRecord(920, "bash");
    // The plan below holds the start time of the first process with pid 920, while the table holds
    // this later one. Comparing the pid alone would stop the wrong process.
    reused.identity.startTime += 5'000'000; // another process under the same pid
    feed(h, {root, reused}, {});
    AppState& s = h.start();
    SessionQuitPlan plan;
    plan.rootPID = 900;
    plan.agent = "Codex";
    // Members left out of the plan get a skip reason. The two built that way, 930 and 931, are the
    // "2 protected processes" of the toast.
    const auto member = [](std::int32_t pid, std::uint64_t start, bool included, bool isDetached = false) {
        QuitMember m;
        m.pid = pid;
        m.startTime = start;
        m.included = included;
        m.detached = isDetached;
        if (!included) m.skipReason = "Protected";
        return m;
    };
    plan.members = {member(900, root.identity.startTime, true),
                    member(920, detached.identity.startTime, true, true), member(930, 0, false),
                    member(931, 0, false)};
    // The caller marks the session as being stopped and quitSession clears the key at its end. The
    // wait below depends on this key.
    s.mutateKilling([](auto& keys) { keys.insert("session:900"); });
    s.quitSession(plan, root.identity, KillLogEntry::Trigger::manual);
    ASSERT_TRUE(h.until([&] { return s.killing().empty(); }));
    EXPECT_TRUE(h.table->alive(920)) << "the reused pid is left alone";
    EXPECT_FALSE(h.table->alive(900));
    // One megabyte is the root's alone. The reused pid adds nothing to the sum and is not counted
    // among the protected processes.
    EXPECT_EQ(s.toast(),
              (Toast{"Quit the Codex session. Freed 1 MB. 2 protected processes left alone.", false}));
    ASSERT_EQ(logged(h).size(), 1u);
    EXPECT_EQ(logged(h)[0].origin, "Codex");
}

TEST(AppStateRowDetail, OneRowAtATimeAndOnlyItsSamples) {
    StateHarness h;
    AppState& s = h.start();
    ScriptedSampler& sampler = *h.fakes.sampler;
    const TreeUsage a{12, 100, BatteryImpact::low}, b{50, 200, BatteryImpact::high};
    // The sampler's answers in order: the first reading has no usage yet and the second gives a.
    // Two seconds on the clock are enough to reach it.
    sampler.usages = {std::nullopt, a};
    s.toggleRowDetail("ghost:a", {{900, 1}});
    EXPECT_EQ(s.expandedRowID(), "ghost:a");
    EXPECT_EQ(sampler.count("resetDetail"), 1);
    h.fakes.time->advance(2);
    EXPECT_EQ(s.rowUsage(), a);

    // B replaces A; A's loop publishes nothing more.
    sampler.usages = {std::nullopt, b, std::nullopt};
    s.toggleRowDetail("server:b", {{901, 1}});
    // The old figures are cleared as soon as the row changes, so A's usage is not shown under B
    // while B's first reading is still empty.
    EXPECT_FALSE(s.rowUsage());
    h.fakes.time->advance(2);
    EXPECT_EQ(s.expandedRowID(), "server:b");
    EXPECT_EQ(s.rowUsage(), b);
    // Every member gone: absent, the row stays open.
    h.fakes.time->advance(2);
    EXPECT_EQ(s.expandedRowID(), "server:b");
    EXPECT_FALSE(s.rowUsage());
    const int samples = sampler.count("detailUsage");

    // Toggling the same key collapses; closing the popover clears too.
    s.toggleRowDetail("server:b", {});
    EXPECT_FALSE(s.expandedRowID());
    // Six seconds would bring further samples if the loop were still running. The unchanged count
    // shows that collapsing ended it and did not merely hide the row.
    h.fakes.time->advance(6);
    EXPECT_EQ(sampler.count("detailUsage"), samples);
    s.toggleRowDetail("ghost:a", {{900, 1}});
    s.setPopoverOpen(true);
    s.setPopoverOpen(false);
    EXPECT_FALSE(s.expandedRowID());
}

} // namespace
} // namespace havlorn
