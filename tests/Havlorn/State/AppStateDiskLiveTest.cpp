// The application state's storage operations on fakes with real process
// snapshots: plans that see a process working in a ticked folder or running
// a program from inside one, one plan for two quick requests, a dry run
// dropped when its plan was replaced, Copy Script refused while a run goes,
// the menu-bar figure, and quit during a slow preview.
#include "Havlorn/State/support/LiveTrees.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/State/support/StorageHome.h"

#include "HavlornCore/disk/DiskGrouping.h"
#include "HavlornCore/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

// A harness whose home directory is its own temporary folder, so the items it makes are real files
// under that folder. The constructor sets the environment before start() can create the state.
class DiskOps {
  public:
    test::StateHarness h{Timestamp::now()};
    test::ScopedEnvironment environment;
    std::string home;

    DiskOps() {
        // Symbolic links are resolved because the tests compare these paths with the links under
        // /proc, which give the resolved path.
        home = fs::canonical(h.dir.path()).string();
        environment.set("HOME", home);
        environment.set("XDG_DATA_HOME", home + "/.local/share");
        // Found beside the test program itself, so it does not depend on the directory the tests
        // are run from.
        environment.set("HAVLORN_LEFTOVERS",
                        (fs::read_symlink("/proc/self/exe").parent_path() / "leftovers.json").string());
    }

    AppState& start() {
        AppState& state = h.start();
        // Waits out the cache load, so that a result a test shows comes after it.
        test::waitUntil([&] { return state.disk().cacheLoaded(); });
        return state;
    }

    // Makes the folder with a 100-byte file and describes it as a safe item. `bytes` is only the
    // claimed size and need not match the disk. For "code/web/node_modules" the id is
    // "node-modules-stale:" followed by the full path.
    DiskItem folder(const std::string& rule, const std::string& relative,
                    CleanAction::Kind kind = CleanAction::Kind::trash, std::uint64_t bytes = 2'000'000) {
        DiskItem item;
        item.ruleID = rule;
        item.path = home + "/" + relative;
        // Must come before the identity is read, since that needs the folder to exist.
        test::writeBytes(fs::path(item.path) / "data", 100);
        item.id = rule + ":" + item.path;
        item.label = relative;
        item.identity = FileIdentity::of(item.path);
        item.clean.kind = kind;
        item.safety = DiskSafety::safe;
        item.category = DiskCategory::buildOutput;
        item.bytes = item.uniqueBytes = bytes;
        return item;
    }

    // Shows a finished scan of `items` and ticks them. toggle() flips a tick, so an item listed
    // twice would end up unticked.
    void showAndTick(AppState& state, const std::vector<DiskItem>& items) {
        DiskScanResult result;
        result.scanID = "scan";
        result.home = home;
        result.complete = true;
        result.items = items;
        state.disk().show(result);
        for (const DiskItem& item : items)
            state.disk().toggle(item);
    }

    // Processes started after this call are not in the snapshot, so tests start theirs first and
    // wait until they are up.
    void takeSnapshot() { h.fakes.sampler->snapshot = test::ownProcessSnapshot(); }

    // The work pool's jobs ended and what they posted was applied.
    void drain(AppState& state) {
        // The pool must be idle before settling; the other way round, what a job still running
        // posts would be missed.
        test::waitUntil([&] { return state.disk().workPool().activeThreadCount() == 0; });
        ManualTimekeeper::settle();
    }
};

std::string link(const std::string& path) {
    // With an error code a failed read gives an empty path instead of throwing, so a process that
    // is not ready just fails the comparison and is polled again.
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

TEST(AppStateDiskLive, AProcessInATickedFolderSkipsItAndAProgramRunFromOneIsItsHolder) {
    DiskOps t;
    AppState& state = t.start();
    const DiskItem web = t.folder("node-modules-stale", "code/web/node_modules");
    const DiskItem api = t.folder("node-modules-stale", "code/api/node_modules");
    const DiskItem free = t.folder("node-modules-stale", "code/free/node_modules");
    fs::create_directories(api.path + "/.bin");
    // A copy inside the folder makes the process's exe link point there, which a link to
    // /bin/sleep would not do. It keeps the name "sleep" that the skip reason shows.
    fs::copy_file("/bin/sleep", api.path + "/.bin/sleep");
    // `exec` turns the shell into the sleep, so root() is the pid of the very process that the
    // reasons and the holder name.
    test::LiveTree working("cd '" + web.path + "' && exec sleep 60");
    test::LiveTree running("exec '" + api.path + "/.bin/sleep' 60");
    // Until both shells have reached their `exec`, a snapshot would show the wrong program or
    // working directory.
    ASSERT_TRUE(test::waitUntil([&] {
        return link("/proc/" + std::to_string(working.root()) + "/cwd") == web.path &&
               link("/proc/" + std::to_string(running.root()) + "/exe") == api.path + "/.bin/sleep";
    }));
    t.takeSnapshot();
    t.showAndTick(state, {web, api, free});

    state.reviewCleanup();
    ASSERT_TRUE(state.disk().planning());
    ASSERT_TRUE(test::waitUntil([&] { return state.disk().plan().has_value(); }));
    const CleanupPlan& plan = *state.disk().plan();
    EXPECT_FALSE(state.disk().planning());
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].id(), free.id);
    // Both folders are skipped, but only the one a program runs from gets a holder; working in a
    // folder is just a reason to skip it.
    ASSERT_EQ(plan.skipped.size(), 2u);
    EXPECT_EQ(plan.skipped[0].reason, "sleep is running in this folder");
    EXPECT_EQ(plan.skipped[1].reason, "sleep runs from here");
    ASSERT_EQ(plan.holders.size(), 1u);
    EXPECT_EQ(plan.holders[0].pid, running.root());
    EXPECT_EQ(plan.holders[0].targetID, api.id);
}

TEST(AppStateDiskLive, TwoQuickRequestsMakeOnePlanAndReviewKeepsAShownPlan) {
    DiskOps t;
    AppState& state = t.start();
    t.takeSnapshot();
    t.showAndTick(state, {t.folder("node-modules-stale", "code/web/node_modules")});
    // Attached after the ticking, so it counts only what the reviews change.
    test::DiskFieldLog log(state.disk());
    state.reviewCleanup();
    state.reviewCleanup();
    ASSERT_TRUE(test::waitUntil([&] { return state.disk().plan().has_value(); }));
    // Gives a second plan the time to land, so the count of one means it was never made rather
    // than not yet there.
    t.drain(state);
    EXPECT_EQ(log.count(DiskField::plan), 1);
    EXPECT_EQ(t.h.fakes.sampler->count("freshSnapshot"), 1);
    state.reviewCleanup();
    t.drain(state);
    EXPECT_EQ(log.count(DiskField::plan), 1) << "review with a plan shown does nothing";
}

TEST(AppStateDiskLive, ADryRunOfAReplacedPlanIsDroppedAndOfTheShownPlanLands) {
    DiskOps t;
    AppState& state = t.start();
    t.takeSnapshot();
    t.showAndTick(state, {t.folder("node-modules-stale", "code/web/node_modules")});
    state.reviewCleanup();
    ASSERT_TRUE(test::waitUntil([&] { return state.disk().plan().has_value(); }));
    // The copy differs from the shown plan in its id alone, and the first dry run must still not
    // be shown for it.
    CleanupPlan replacement = *state.disk().plan();
    replacement.id = "another";

    state.dryRunCleanup();
    state.disk().showPlan(replacement); // before the dry run can return
    // The dry run has ended by now, so an empty result means it was dropped, not that it is late.
    t.drain(state);
    EXPECT_FALSE(state.disk().dryRun());

    state.dryRunCleanup();
    ASSERT_TRUE(test::waitUntil([&] { return state.disk().dryRun().has_value(); }));
    ASSERT_EQ(state.disk().dryRun()->size(), 1u);
    EXPECT_EQ((*state.disk().dryRun())[0].outcome.kind, CleanupDryRun::Line::Outcome::Kind::wouldTrash);
}

TEST(AppStateDiskLive, CopyScriptShowsThePlanAndPutsItsScriptOnTheClipboardButNotWhileARunGoes) {
    DiskOps t;
    AppState& state = t.start();
    t.takeSnapshot();
    const DiskItem web = t.folder("node-modules-stale", "code/web/node_modules");
    t.showAndTick(state, {web});
    // No plan has been made yet: the request makes one, shows it and then copies its script.
    state.copyCleanupScript();
    ASSERT_TRUE(test::waitUntil([&] { return state.disk().sheetMessage().has_value(); }));
    EXPECT_EQ(*state.disk().sheetMessage(), AppState::scriptCopied);
    ASSERT_TRUE(state.disk().plan());
    ASSERT_EQ(t.h.shell.calls.size(), 1u);
    EXPECT_TRUE(t.h.shell.calls[0].starts_with("clipboard:#!/bin/bash")) << t.h.shell.calls[0];

    // A run of a plan whose one step sleeps; Copy Script must leave it alone.
    CleanupStep step;
    step.item = t.folder("pip-cache", ".cache/pip", CleanAction::Kind::toolCommand);
    step.action = CleanupStep::Action::toolCommand;
    // The echo tells the test that the step is under way, and `exec` makes the sleep the very
    // process the runner started, so stopping the run ends it.
    step.argv = std::vector<std::string>{"/bin/sh", "-c", "echo asleep; exec sleep 60"};
    CleanupPlan running = *state.disk().plan();
    running.id = "running";
    running.steps = {step};
    state.disk().showPlan(running);
    state.cleanUpInApp(running);
    ASSERT_TRUE(test::waitUntil([&] { return !state.disk().runLines()[0].output.empty(); }));

    state.copyCleanupScript();
    // Settling afterwards lets anything posted late arrive before the plan and the clipboard are
    // checked.
    ASSERT_TRUE(test::waitUntil([&] { return !state.disk().planning(); }));
    ManualTimekeeper::settle();
    EXPECT_EQ(state.disk().plan()->id, "running");
    EXPECT_EQ(t.h.shell.calls.size(), 1u) << "nothing more on the clipboard";
    state.disk().runner()->stop();
    ASSERT_TRUE(test::waitUntil([&] { return !state.disk().running(); }));
    EXPECT_EQ(state.disk().runLines()[0].status, "stopped");
}

TEST(AppStateDiskLive, QuitDuringASlowPreviewDoesNotWaitItOut) {
    DiskOps t;
    AppState& state = t.start();
    t.takeSnapshot();
    const fs::path marker = t.h.dir / "preview-started";
    const fs::path stub = t.h.dir / "hf";
    // The marker is touched before the sleep, so its presence proves that the preview is running
    // when quit comes. The stub ignores its arguments, so it acts the same whatever it is called
    // with.
    std::ofstream(stub) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexec sleep 30\n";
    fs::permissions(stub, fs::perms::owner_all);
    CleanupStep step;
    step.item = t.folder("hf-cache", ".cache/huggingface/hub", CleanAction::Kind::toolCommand);
    step.action = CleanupStep::Action::toolCommand;
    step.argv = std::vector<std::string>{stub.string(), "delete-cache"};
    CleanupPlan plan;
    plan.id = "preview";
    plan.home = t.home;
    plan.steps = {step};
    state.disk().showPlan(plan);
    state.dryRunCleanup();
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(marker); }));

    QElapsedTimer clock;
    clock.start();
    state.shutdown();
    // Well under the preview's 30 s: quit ended it instead of waiting.
    EXPECT_LT(clock.elapsed(), 20'000);
}

TEST(AppStateDisk, MenuBarFigureNeedsTheSettingNoGhostsAndASafeTotalAtTheThreshold) {
    // Sizes count in thousands, so 10'000'000'000 bytes read "10 GB". One byte less is under the
    // threshold and gives no figure.
    constexpr std::uint64_t tenGB = 10'000'000'000;
    const struct {
        std::string name;
        bool on;
        bool ghost;
        std::optional<std::uint64_t> safe;
        std::uint64_t threshold;
        std::optional<std::string> figure;
    } cases[] = {
        {"exactly the threshold", true, false, tenGB, tenGB, "10 GB"},
        {"below the threshold", true, false, tenGB - 1, tenGB, std::nullopt},
        {"setting off", false, false, tenGB, tenGB, std::nullopt},
        {"a ghost listed", true, true, tenGB, tenGB, std::nullopt},
        {"no scan", true, false, std::nullopt, 0, std::nullopt},
        {"nothing safe with a zero threshold", true, false, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so no setting, ghost or scan carries over.
        DiskOps t;
        AppState& state = t.start();
        state.updateSettings([&](HavlornSettings& s) {
            s.disk.showInMenuBar = c.on;
            s.disk.menuBarThreshold = c.threshold;
        });
        if (c.ghost) state.setGhosts({test::ghostOf(test::ownRecord(4242, "vite"))});
        // Tests for presence, not value: a safe total of 0 still shows a scan, while nullopt
        // leaves the state without one.
        if (c.safe) {
            DiskScanResult result;
            result.home = t.home;
            DiskItem item;
            item.id = "pip-cache:x";
            item.safety = DiskSafety::safe;
            item.uniqueBytes = *c.safe;
            result.items = {item};
            state.disk().show(result);
        }
        EXPECT_EQ(state.diskMenuBarFigure(), c.figure);
    }
}

} // namespace
} // namespace havlorn
