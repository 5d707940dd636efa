// The application state stopping real process trees: a tree that ignores
// SIGTERM, kill all of nine trees, refusals through a signaller that says
// no, a first-week reap, row detail over a CPU burner, and a quit with work
// in flight.
#include "Havlorn/State/support/LiveTrees.h"

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/control/linux/SystemKillClock.h"
#include "HavlornCore/process/SystemProcessInspector.h"
#include "HavlornCore/system/SystemCommandRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>

namespace havlorn {
namespace {

using test::LiveTree;
using test::StateHarness;

std::vector<KillLogEntry> logged(const StateHarness& h) { return KillLog(h.appSupport()).entries(); }

// A subshell that ignores SIGTERM, beside a plain sleep.
// Four lasting processes: the subshell and its sleep ignore SIGTERM (an
// ignored signal stays ignored across exec). A loop of short sleeps would
// leave its fourth member unseen by a snapshot slower than one sleep.
const char* kStubborn = "sleep 300 & (trap '' TERM; sleep 300; :) & wait";

TEST(AppStateLive, KillingAGhostThatIgnoresSigtermUsesSigkill) {
    StateHarness h(Timestamp::now());
    test::useLiveSampler(h);
    AppState& s = h.start();
    s.mutateSettings([](HavlornSettings& v) { v.gracePeriod = 1; });
    LiveTree tree(kStubborn);
    ASSERT_TRUE(test::treeHas(tree.root(), 4));
    const auto ghost = test::ghostOfTree(tree.root());
    ASSERT_TRUE(ghost);
    s.killGhost(*ghost, false);
    ASSERT_TRUE(h.until([&] { return s.killing().empty(); }));
    ASSERT_TRUE(s.toast());
    EXPECT_FALSE(s.toast()->isError) << s.toast()->message;
    EXPECT_NE(s.toast()->message.find("It ignored SIGTERM, so it got SIGKILL after the grace period."),
              std::string::npos)
        << s.toast()->message;
    EXPECT_TRUE(h.until([&] { return tree.groupGone(); }));
    const auto entries = logged(h);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pid, tree.root());
    EXPECT_EQ(entries[0].signal, "SIGTERM, SIGKILL");
    EXPECT_EQ(entries[0].result, "stopped");
}

TEST(AppStateLive, KillAllStopsNineTreesAndLogsEach) {
    StateHarness h(Timestamp::now());
    test::useLiveSampler(h);
    AppState& s = h.start();
    s.mutateSettings([](HavlornSettings& v) { v.gracePeriod = 1; });
    std::vector<std::unique_ptr<LiveTree>> trees;
    std::vector<Ghost> ghosts;
    for (int i = 0; i < 9; ++i) {
        trees.push_back(std::make_unique<LiveTree>(i < 8 ? kStubborn : "sleep 300 & wait"));
        ASSERT_TRUE(test::treeHas(trees.back()->root(), i < 8 ? 4 : 2));
        ghosts.push_back(*test::ghostOfTree(trees.back()->root()));
    }
    ASSERT_TRUE(h.until([&] { return s.lastCheck().has_value(); }));
    s.setGhosts(ghosts);
    s.prepareKillAll();
    const auto started = std::chrono::steady_clock::now();
    s.killAll(false);
    // The ninth waits for the first eight, each of which needs its grace.
    ASSERT_TRUE(h.until([&] { return logged(h).size() == 8; }));
    EXPECT_FALSE(trees[8]->groupGone()) << "the ninth started before the first batch ended";
    ASSERT_TRUE(h.until([&] { return !s.killAllRunning(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    for (const auto& t : trees)
        EXPECT_TRUE(h.until([&] { return t->groupGone(); }));
    EXPECT_EQ(logged(h).size(), 9u);
    ASSERT_TRUE(s.toast());
    EXPECT_EQ(s.toast()->message.rfind("Havlorn caught 9 ghosts", 0), 0u) << s.toast()->message;
}

// A signaller that answers every signal the same way, sending nothing.
class Refusing final : public Signaller {
  public:
    explicit Refusing(SignalOutcome outcome) : outcome_(outcome) {}
    SignalOutcome send(std::int32_t, std::int32_t) const override { return outcome_; }
    SignalOutcome sendToGroup(std::int32_t, std::int32_t) const override { return outcome_; }
    PinResult pin(std::int32_t) const override { return {}; }

  private:
    SignalOutcome outcome_;
};

TEST(AppStateLive, RefusalsAreToldAndNothingIsSignalled) {
    struct Case {
        const char* name;
        SignalOutcome outcome;
        std::function<void(AppState&)> rules;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"the system says no", SignalOutcome::notPermitted, {}, "Couldn't stop this one: not permitted."},
        {"a rule of the user's", SignalOutcome::sent,
         [](AppState& s) { s.protect("sh -c sleep 300 & wait"); },
         "Couldn't stop this one: protected by your rule."},
    };
    for (const auto& c : cases) {
        StateHarness h(Timestamp::now());
        test::useLiveSampler(h);
        const SignalOutcome outcome = c.outcome;
        h.fakes.services().killerFactory = [outcome](ProtectedList list, ProtectionContext context) {
            return TreeKiller(std::make_shared<Refusing>(outcome), std::make_shared<SystemProcessInspector>(),
                              std::move(list), std::move(context), std::make_shared<SystemKillClock>());
        };
        AppState& s = h.start();
        s.mutateSettings([](HavlornSettings& v) { v.gracePeriod = 1; });
        if (c.rules) c.rules(s);
        LiveTree tree("sleep 300 & wait");
        ASSERT_TRUE(test::treeHas(tree.root(), 2));
        s.killGhost(*test::ghostOfTree(tree.root()), false);
        ASSERT_TRUE(h.until([&] { return s.killing().empty(); })) << c.name;
        EXPECT_EQ(s.toast(), (Toast{c.message, true})) << c.name;
        EXPECT_FALSE(tree.groupGone()) << c.name;
    }
}

TEST(AppStateLive, TheFirstWeekReapsOnlyInTheLog) {
    // The tree is older than the state's clock, which stands still.
    LiveTree tree("sleep 300 & wait");
    ASSERT_TRUE(test::treeHas(tree.root(), 2));
    ::sleep(1);
    StateHarness h(Timestamp::now());
    test::useLiveSampler(h);
    AppState& s = h.start();
    // The first pass publishes no ghost (no signatures): let it land first.
    ASSERT_TRUE(h.until([&] { return s.lastCheck().has_value(); }));
    s.mutateSettings([](HavlornSettings& v) { v.reaper.minimumAge = 0; });
    s.setGhosts({*test::ghostOfTree(tree.root())});
    s.runReaper(ReapTrigger::schedule());
    ASSERT_TRUE(h.until([&] { return !s.reapRunning(); }));
    ASSERT_EQ(h.fakes.notifications->reaps.size(), 1u);
    EXPECT_EQ(h.fakes.notifications->posted.back().category, NotificationPort::Category::reapDryRun);
    ASSERT_EQ(logged(h).size(), 1u);
    EXPECT_EQ(logged(h)[0].result, "dry run");
    EXPECT_FALSE(tree.groupGone());

    // The override off (in memory: a save would start a pass that publishes
    // the sampler's empty list): the same reap kills; kill all on screen refuses it.
    s.mutateSettings([](HavlornSettings& v) { v.reaper.dryRunOverride = false; });
    s.setGhosts({*test::ghostOfTree(tree.root())});
    s.prepareKillAll();
    ASSERT_TRUE(s.killAllPlan());
    s.runReaper(ReapTrigger::schedule());
    EXPECT_FALSE(s.reapRunning());
    s.cancelKillAll();
    s.setGhosts({*test::ghostOfTree(tree.root())});
    s.runReaper(ReapTrigger::schedule());
    ASSERT_TRUE(h.until([&] { return !s.reapRunning() && h.fakes.notifications->reaps.size() == 2; }));
    EXPECT_FALSE(h.fakes.notifications->reaps[1].dryRun);
    EXPECT_TRUE(h.until([&] { return tree.groupGone(); }));
}

TEST(AppStateLive, RowDetailFollowsABusyTree) {
    StateHarness h(Timestamp::now());
    test::useLiveSampler(h);
    AppState& s = h.start();
    LiveTree burner("while :; do :; done");
    ASSERT_TRUE(test::treeHas(burner.root(), 1));
    const auto ghost = test::ghostOfTree(burner.root());
    ASSERT_TRUE(ghost);
    s.toggleRowDetail("ghost:" + ghost->id(), ghost->members);
    // The sampler measures real CPU time between its calls.
    ASSERT_TRUE(h.until([&] { return h.fakes.time->pendingSleeps() > 0; }));
    // Each turn is one tick of the loop; a loaded machine may need several.
    for (int i = 0; i < 30 && !s.rowUsage(); ++i) {
        QThread::msleep(500);
        h.fakes.time->advance(2);
        h.until([&] { return s.rowUsage().has_value() || h.fakes.time->pendingSleeps() > 0; });
    }
    ASSERT_TRUE(h.until([&] { return s.rowUsage().has_value(); }));
    // A busy loop; the machine may be shared, so any clear share of a core.
    EXPECT_GT(s.rowUsage()->cpuPercent, 10);
    EXPECT_GT(s.rowUsage()->footprint, 0u);
}

// Quit with a pass, a kill, a row loop and a lane job in flight: done
// within the grace and the SIGKILL wait, the kill logged, the lane's child gone.
TEST(AppStateLive, ShutdownEndsEverythingInFlight) {
    StateHarness h(Timestamp::now());
    test::useLiveSampler(h);
    AppState& s = h.start();
    s.mutateSettings([](HavlornSettings& v) { v.gracePeriod = 3; });
    LiveTree tree(kStubborn);
    ASSERT_TRUE(test::treeHas(tree.root(), 4));
    s.killGhost(*test::ghostOfTree(tree.root()), false);
    s.toggleRowDetail("ghost:x", {{tree.root(), 0}});
    const auto pidFile = h.dir / "lane-sleep";
    auto stop = s.stopToken();
    auto job = s.adminLane().run([stop, pidFile] {
        CommandOptions options;
        options.timeout = AppState::adminLaneLimit;
        options.stop = stop;
        return SystemCommandRunner().run(
            {"/bin/sh", "-c", "sleep 30 & echo $! > " + pidFile.string() + "; wait"}, options);
    });
    ASSERT_TRUE(
        h.until([&] { return std::filesystem::exists(pidFile) && std::filesystem::file_size(pidFile) > 0; }));
    pid_t laneSleep = 0;
    std::ifstream(pidFile) >> laneSleep;
    s.refresh(); // a pass waiting on the sampler
    // The kill is on the kill pool, inside its grace.
    ASSERT_TRUE(h.until([&] { return s.killPool().activeThreadCount() > 0; }));

    const auto started = std::chrono::steady_clock::now();
    s.shutdown();
    EXPECT_LE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3 + 2 + 2));
    EXPECT_EQ(logged(h).size(), 1u) << "the kill in flight ended and was logged";
    ASSERT_TRUE(h.until([&] { return job.isFinished(); }));
    EXPECT_EQ(job.result().status, -1);
    EXPECT_TRUE(h.until([&] { return ::kill(laneSleep, 0) != 0; })) << "the lane's sleep outlived the quit";
    s.shutdown(); // again: nothing
}

} // namespace
} // namespace havlorn
