// The application state on fakes and a manual clock: what its fields
// announce, the toast, watch(), the loops' cadence with the popover hook, and
// one refresh pass in order.
#include "Havlorn/State/support/StateHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace havlorn {
namespace {

using test::FieldLog;
using test::StateHarness;

TEST(AppStateObservation, EqualValuesAreSilentAndChangesAndEditsAnnounce) {
    StateHarness h;
    AppState& s = h.start();
    const Ghost a = test::ghostOf(test::ownRecord(900, "node"));
    const Ghost b = test::ghostOf(test::ownRecord(901, "vite"));
    s.setGhosts({a});
    FieldLog log(s);

    s.setGhosts({a}); // equal list
    s.setKillAllProgress({});
    s.setSelectedAppName(std::nullopt);
    EXPECT_TRUE(log.fields.empty());

    s.setGhosts({a, b});
    s.setGhosts({b, a}); // order counts
    EXPECT_EQ(log.count(StateField::ghosts), 2);

    // Trackers announce every assignment, equal or not.
    log.clear();
    s.setHealth(PortHealthTracker{});
    s.setHealth(PortHealthTracker{});
    s.setIdleTracker(SessionIdleTracker{});
    s.setModelTracker(LocalModelTracker{});
    s.setScheduler(s.scheduler());
    EXPECT_EQ(log.fields,
              (std::vector<StateField>{StateField::health, StateField::health, StateField::idleTracker,
                                       StateField::modelTracker, StateField::scheduler}));

    // An in-place edit announces even when it changes nothing.
    log.clear();
    s.mutateKilling([](auto& keys) { keys.insert("k"); });
    s.mutateKilling([](auto& keys) { keys.insert("k"); });
    EXPECT_EQ(log.count(StateField::killing), 2);

    // Collapsing with nothing expanded says nothing.
    log.clear();
    s.closeRowDetail();
    EXPECT_TRUE(log.fields.empty());
}

TEST(AppStateObservation, RowProgressComparesCaseAndText) {
    struct Case {
        RowProgress a, b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {RowProgress::failed("a"), RowProgress::failed("b"), false},
        {RowProgress::failed("a"), RowProgress::failed("a"), true},
        {RowProgress::killing(), RowProgress::done(), false},
        {RowProgress::failed(""), RowProgress::killing(), false},
        {RowProgress::done(), RowProgress::done(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal)
            << static_cast<int>(c.a.kind) << c.a.text << static_cast<int>(c.b.kind);
    // The prompt of an assistant compares its target and plan wait too.
    MCPPrompt p;
    MCPPrompt q = p;
    q.target = ProcessIdentity{5, 6};
    EXPECT_NE(p, q);
    q = p;
    q.awaitingSessionPlan = true;
    EXPECT_NE(p, q);
}

TEST(AppStateToast, LastToastShowsSixSecondsFromItsCall) {
    StateHarness h;
    AppState& s = h.start();
    FieldLog log(s);
    s.showToast("Freed it.", false);
    EXPECT_EQ(s.toast(), (Toast{"Freed it.", false}));
    h.fakes.time->advance(2);
    // The same text and kind: nothing announced, the six seconds start again.
    s.showToast("Freed it.", false);
    EXPECT_EQ(log.count(StateField::toast), 1);
    h.fakes.time->advance(5);
    EXPECT_TRUE(s.toast().has_value()) << "cleared by the first call's timer";
    h.fakes.time->advance(1);
    EXPECT_FALSE(s.toast().has_value());

    // Two toasts 2 s apart: the second is cleared 6 s after its own call.
    s.showToast("one", false);
    h.fakes.time->advance(2);
    s.showToast("two", true);
    h.fakes.time->advance(5.5);
    EXPECT_EQ(s.toast(), (Toast{"two", true}));
    h.fakes.time->advance(0.5);
    EXPECT_FALSE(s.toast().has_value());
}

TEST(AppStateWatch, OneCallPerTurnForTheWatchedFieldsOnly) {
    StateHarness h;
    AppState& s = h.start();
    QObject view;
    int calls = 0;
    watch(s, {StateField::ghosts, StateField::killing}, &view, [&] { ++calls; });
    for (int i = 0; i < 15; ++i) {
        s.setGhosts({test::ghostOf(test::ownRecord(900 + i, "node"))});
        s.mutateKilling([i](auto& keys) { keys.insert(std::to_string(i)); });
    }
    EXPECT_EQ(calls, 0) << "calls come on the next turn";
    ManualTimekeeper::settle();
    EXPECT_EQ(calls, 1);
    s.setSelectedAppName("Firefox");
    ManualTimekeeper::settle();
    EXPECT_EQ(calls, 1);
    s.mutateKilling([](auto& keys) { keys.clear(); });
    ManualTimekeeper::settle();
    EXPECT_EQ(calls, 2);
}

TEST(AppStateLoops, UsableSamplingInterval) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, double>> cases = {
        {5, 5}, {10, 10}, {30, 30}, {7, 7}, {0, 2}, {-5, 2}, {1e12, 300}, {nan, 10}, {inf, 10}, {-inf, 10},
    };
    for (const auto& [given, used] : cases)
        EXPECT_EQ(AppState::usableSamplingInterval(given), used) << given;
}

TEST(AppStateLoops, RefreshCadenceFollowsTheIntervalAndThePopover) {
    StateHarness h;
    AppState& s = h.start();
    ScriptedSampler& sampler = *h.fakes.sampler;
    EXPECT_EQ(sampler.count("sample"), 1) << "the first pass runs at once";
    h.fakes.time->advance(10);
    EXPECT_EQ(sampler.count("sample"), 2) << "default interval 10 s";

    // A hand-edited 0 must not loop back to back: 2 s at least.
    s.mutateSettings([](HavlornSettings& v) { v.samplingInterval = 0; });
    h.fakes.time->advance(10); // the wait chosen before the edit ends first
    const int before = sampler.count("sample");
    h.fakes.time->advance(10);
    EXPECT_EQ(sampler.count("sample") - before, 5);

    // Opening the popover refreshes at once; the loop then runs every 2 s.
    s.mutateSettings([](HavlornSettings& v) { v.samplingInterval = 30; });
    h.fakes.time->advance(2);
    const int closed = sampler.count("sample");
    s.setPopoverOpen(true);
    EXPECT_EQ(sampler.count("sample"), closed + 1);
    s.setPopoverOpen(true); // already open: nothing new
    EXPECT_EQ(sampler.count("sample"), closed + 1);
}

TEST(AppStateLoops, ALongPassDelaysTheNextAndPassesNeverQueue) {
    StateHarness h;
    h.fakes.sampler->holdSamples = true;
    h.start();
    ScriptedSampler& sampler = *h.fakes.sampler;
    EXPECT_EQ(sampler.heldSamples(), 1u);
    h.fakes.time->advance(45);
    EXPECT_EQ(sampler.count("sample"), 1) << "no second pass while the first waits";
    sampler.releaseSample();
    ManualTimekeeper::settle();
    h.fakes.time->advance(9.5);
    EXPECT_EQ(sampler.count("sample"), 1);
    h.fakes.time->advance(0.5);
    EXPECT_EQ(sampler.count("sample"), 2) << "the period counts from the end of the pass";
}

TEST(AppStateLoops, ProbesWhenDueAndWhenThePopoverOpens) {
    StateHarness h;
    AppState& s = h.start();
    h.fakes.time->advance(3);
    const Timestamp firstProbe = s.lastProbe();
    EXPECT_EQ(firstProbe, h.fakes.time->now()) << "first probe about 3 s after start";

    // Closed popover: 200 s old is not due.
    h.fakes.time->advance(200);
    EXPECT_EQ(s.lastProbe(), firstProbe);
    // Opening probes at once when 60 s or older.
    s.setPopoverOpen(true);
    EXPECT_EQ(s.lastProbe(), h.fakes.time->now());
    const Timestamp opened = s.lastProbe();
    s.setPopoverOpen(false);
    h.fakes.time->advance(59 - 5); // loop checks every 5 s; still under 60
    s.setPopoverOpen(true);
    EXPECT_EQ(s.lastProbe(), opened) << "59 s old: no probe";
    s.setPopoverOpen(false);
    h.fakes.time->advance(6);
    s.setPopoverOpen(true);
    EXPECT_EQ(s.lastProbe(), h.fakes.time->now()) << "60 s or older: a probe";
}

TEST(AppStateLoops, FrontmostIsNeverOurs) {
    StateHarness h;
    h.fakes.desktop->pid = static_cast<std::int32_t>(::getpid());
    AppState& s = h.start();
    EXPECT_FALSE(s.lastFrontmostPID()) << "we are frontmost at start";
    h.fakes.desktop->bringForward(4242);
    EXPECT_EQ(s.lastFrontmostPID(), 4242);
    h.fakes.desktop->bringForward(static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(s.lastFrontmostPID(), 4242);
}

TEST(AppStatePass, PublishesTheSampleAndRunsThreeDueReapsInOrder) {
    StateHarness h;
    h.useFakeKiller();
    // Two agent sessions ended; their ghosts; the reaper on with dry run off.
    const ProcessIdentity sessionA{700, 1}, sessionB{710, 1};
    const auto rootA = test::ownRecord(901, "node");
    const auto rootB = test::ownRecord(902, "vite");
    Sample sample = test::sampleOf({rootA, rootB});
    sample.ghosts = {test::ghostOf(rootA, Origin::exact("Codex", sessionA), {3000}),
                     test::ghostOf(rootB, Origin::exact("Codex", sessionB), {5173})};
    sample.endedSessions = {sessionB, sessionA};
    DevServer server;
    server.id = "srv";
    server.pid = 901;
    server.name = "node";
    server.ports = {3000, 3001};
    sample.servers = {server};
    sample.topMemory = {{"node", 1 << 20, 1}};
    h.fakes.sampler->samples.push_back(sample);
    // Later ticks see the same lists; the sessions ended only once.
    Sample later = sample;
    later.endedSessions.clear();
    h.fakes.sampler->samples.push_back(later);
    h.fakes.sampler->snapshot = sample.snapshot;
    h.table->add(sample.snapshot);
    {
        HavlornSettings settings;
        settings.reaper.enabled = true;
        settings.reaper.dryRunOverride = false;
        settings.reaper.minimumAge = 0;
        settings.reaper.sessionGrace = 120; // due with the login reap
        SettingsFile(JSONStore(h.appSupport())).save(settings);
    }
    AppState& s = h.start();

    // The first pass published the lists and the monitor's inputs.
    EXPECT_EQ(s.ghosts().size(), 2u);
    EXPECT_EQ(s.servers(), sample.servers);
    EXPECT_EQ(s.topMemory(), sample.topMemory);
    EXPECT_EQ(s.lastCheck(), sample.snapshot.takenAt);
    EXPECT_EQ(s.monitor().leftBehind(), (LeftBehind{2, 2u << 20}));
    EXPECT_EQ(s.monitor().timer(), std::optional<double>(30));
    ASSERT_EQ(s.monitor().servers().size(), 1u);
    EXPECT_EQ(s.monitor().servers()[0].port, std::optional<std::uint16_t>(3000));
    EXPECT_EQ(s.history().ghostBytes, (std::vector<double>{2.0 * (1 << 20)}));

    // At 120 s the login reap and both session-end reaps are due, in the
    // scheduler's order, each with its nested pass before the next starts.
    h.fakes.time->advance(110);
    EXPECT_TRUE(h.fakes.notifications->reaps.empty());
    h.fakes.sampler->calls.clear();
    h.fakes.time->advance(10);
    // Kills run on the kill pool: wait for the three reaps to end.
    ASSERT_TRUE(h.until([&] { return h.fakes.notifications->reaps.size() == 3 && !s.reapRunning(); }));
    EXPECT_EQ(h.fakes.notifications->reaps[0].trigger, ReapTrigger::login());
    EXPECT_EQ(h.fakes.notifications->reaps[1].trigger, ReapTrigger::sessionEnd(sessionA));
    EXPECT_EQ(h.fakes.notifications->reaps[2].trigger, ReapTrigger::sessionEnd(sessionB));
    const std::vector<std::string> expected = {
        "sample",      "freshSnapshot", "freedTotals",   "sample",      "freshSnapshot",
        "freedTotals", "sample",        "freshSnapshot", "freedTotals", "sample"};
    std::vector<std::string> calls;
    for (const auto& c : h.fakes.sampler->calls)
        if (c != "setMayReadProtectedFolders") calls.push_back(c);
    calls.resize(std::min(calls.size(), expected.size()));
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(s.reapRunning());
}

TEST(AppStatePass, DockerOnlyWhileOpenAndAtMostEveryTenSeconds) {
    StateHarness h;
    AppState& s = h.start();
    FieldLog log(s);
    h.fakes.time->advance(60);
    EXPECT_EQ(log.count(StateField::dockerChecked), 0);
    s.setPopoverOpen(true);
    ManualTimekeeper::settle(); // the check's result comes in the next turn
    EXPECT_EQ(log.count(StateField::dockerChecked), 1);
    h.fakes.time->advance(10);
    // Passes every 2 s, a Docker check at most every 10 s.
    EXPECT_EQ(log.count(StateField::dockerChecked), 2);
}

} // namespace
} // namespace havlorn
