// The apps model over a fixture home with the real engines: listing with
// last use, icons and sizes, the list's orders and filter, leftover loads
// and their stale drops, ticks, orphans, plans with their running-app
// lookup, a run into the fixture's Trash, put backs and dismissal.
#include "Havlorn/State/AppsState.h"

#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/apps/linux/GnomeShellUsageReader.h"
#include "HavlornCore/apps/linux/SystemBundleIDResolver.h"
#include "HavlornCore/cleanup/Trashing.h"
#include "common/Gate.h"
#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// Running apps as the test sets them; a closed gate holds every listing.
class FakeRunning final : public RunningAppChecking {
  public:
    std::vector<RunningAppInfo> runningApps() override {
        gate_.pass();
        std::lock_guard guard(lock_);
        return apps_;
    }
    bool terminate(const RunningAppInfo&) override { return false; }
    LivenessInput processes() override { return LivenessInput({}, std::nullopt); }

    void set(std::vector<RunningAppInfo> apps) {
        std::lock_guard guard(lock_);
        apps_ = std::move(apps);
    }
    void gate(bool open) { open ? gate_.open() : gate_.shut(); }

  private:
    test::Gate gate_;
    std::mutex lock_;
    std::vector<RunningAppInfo> apps_;
};

void age(const std::string& path, double days) {
    const timespec t{static_cast<time_t>(::time(nullptr) - days * 86'400), 0};
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct AppsStateTest : ::testing::Test, AppsFixture {
    std::string editor = appImage("Applications/Editor-2.1.0-x86_64.AppImage");
    std::string tool = appImage("Applications/tool.AppImage");
    std::string viewer = appImage("AppImages/Viewer.AppImage");
    std::shared_ptr<FakeRunning> running = std::make_shared<FakeRunning>();
    std::unique_ptr<AppsState> state;
    std::map<AppsField, int> notices;

    void SetUp() override {
        qtApp();
        entry(env.dataHome, "appimagekit_1-Editor.desktop",
              "Type=Application\nName=Editor\nIcon=editor-icon\nExec=" + editor + " %U\n");
        entry(env.dataHome, "appimagekit_2-Viewer.desktop",
              "Type=Application\nName=Viewer\nIcon=/opt/icons/viewer.png\nExec=" + viewer + "\n");
        program("system-tool");
        entry(root + "/usr/share", "org.example.System.desktop",
              "Type=Application\nName=System Tool\nIcon=system\nExec=system-tool\n");
        writeFile(env.configHome + "/autostart/editor.desktop",
                  "[Desktop Entry]\nType=Application\nExec=" + editor + "\n");
        writeFile(env.configHome + "/Editor/settings.json", "{}");
        writeFile(env.gnomeStateFile,
                  "<application-state><context id=\"\">"
                  "<application id=\"appimagekit_2-Viewer.desktop\" last-seen=\"1700000000\"/>"
                  "<application id=\"appimagekit_1-Editor.desktop\" last-seen=\"1600000000\"/>"
                  "</context></application-state>");
        // An app that is gone left this, untouched for 8 days.
        writeFile(env.configHome + "/org.gone.Thing/state.json", std::string(2000, 'x'));
        age(env.configHome + "/org.gone.Thing/state.json", 8);
        age(env.configHome + "/org.gone.Thing", 8);
        state = std::make_unique<AppsState>(services());
        QObject::connect(state.get(), &AppsState::changed, [this](AppsField f) { ++notices[f]; });
    }
    void TearDown() override { state->shutdown(); }

    AppsState::Services services() {
        AppsState::Services s;
        s.environment = env;
        s.log = CleanupLog(root + "/support");
        s.runningApps = running;
        s.makeUsage = [](const AppsEnvironment& e) -> std::shared_ptr<AppUsageReading> {
            return std::make_shared<GnomeShellUsageReader>(e.gnomeStateFile);
        };
        s.makeResolver = [](const AppsEnvironment& e) -> std::shared_ptr<BundleIDResolving> {
            return std::make_shared<SystemBundleIDResolver>(e);
        };
        s.makeEnvironment = [env = env](std::vector<std::string> paths) {
            auto e = env;
            e.protectedPaths = std::move(paths);
            return e;
        };
        s.quitTimeout = 0.5;
        s.pollInterval = 0.05;
        return s;
    }
    void listed() {
        state->reload();
        ASSERT_TRUE(waitUntil([&] { return !state->loading() && !state->measuring(); }));
    }
    // Lets every pool job finish and its result arrive.
    void settle() {
        state->appsPool().waitForDone();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    std::vector<std::string> names(const std::string& query = "") {
        std::vector<std::string> out;
        for (const auto& a : state->apps(query))
            out.push_back(a.name);
        return out;
    }
    void select(const std::string& path) {
        state->setSelectedPath(path);
        ASSERT_TRUE(waitUntil([&] { return !state->loadingReport(); }));
    }
};

TEST(AppsSortTest, ReadsItsExactNames) {
    EXPECT_EQ(appsSortFromString("Last Opened"), AppsSort::lastOpened);
    EXPECT_EQ(appsSortFromString("Size"), AppsSort::size);
    EXPECT_EQ(appsSortFromString("last opened"), std::nullopt);
    for (const auto s : allAppsSorts)
        EXPECT_EQ(appsSortFromString(toString(s)), s);
}

TEST_F(AppsStateTest, ListsWithLastUseIconsAndSizes) {
    EXPECT_FALSE(state->listing());
    EXPECT_TRUE(state->apps("").empty());
    listed();
    ASSERT_TRUE(state->listing());
    const auto ed = state->app(editor);
    ASSERT_TRUE(ed);
    EXPECT_EQ(state->icon(*ed), "editor-icon");
    EXPECT_EQ(state->icon(*state->app(viewer)), "/opt/icons/viewer.png");
    EXPECT_EQ(state->icon(*state->app(tool)), std::nullopt);
    EXPECT_EQ(state->lastUsed().at(viewer), AppLastUsed::at(Timestamp::fromSecondsSince1970(1'700'000'000)));
    EXPECT_EQ(state->lastUsed().at(tool).kind, AppLastUsed::Kind::unknown);
    // Each uninstallable AppImage is measured once; the total counts them all.
    EXPECT_GT(state->sizes().at(editor), 0u);
    EXPECT_EQ(state->totalBytes(),
              state->sizes().at(editor) + state->sizes().at(tool) + state->sizes().at(viewer));
    // An app gone from the listing (uninstalled since it was measured) leaves the total.
    AppListing without;
    for (const auto& a : state->listing()->apps)
        if (a.path != editor) without.apps.push_back(a);
    state->setListing(std::move(without));
    EXPECT_EQ(state->totalBytes(), state->sizes().at(tool) + state->sizes().at(viewer));
    // A listing set from outside sorts on keys made on the spot.
    state->setSort(AppsSort::name);
    EXPECT_EQ(names(), (std::vector<std::string>{"System Tool", "tool", "Viewer"}));
    // A size changed in place reaches the total and the app's size at once,
    // for a listed app and for a copy of one.
    state->mutateSizes([&](AppsSizeMap& sizes) { sizes[tool] += 1000; });
    EXPECT_EQ(state->totalBytes(), state->sizes().at(tool) + state->sizes().at(viewer));
    const InstalledApp copy = *state->app(tool);
    EXPECT_EQ(state->sizeOf(copy), state->sizes().at(tool));
    for (const auto& a : state->listing()->apps)
        EXPECT_EQ(state->sizeOf(a), state->sizes().contains(a.path)
                                        ? std::optional<std::uint64_t>(state->sizes().at(a.path))
                                        : std::nullopt)
            << a.name;
    EXPECT_FALSE(state->app(std::nullopt));
    EXPECT_FALSE(state->app(root + "/nowhere.AppImage"));
}

// The views paint a new listing once: it is announced in the same turn as
// the sizes its pass measured meanwhile, but never waits long for slow ones.
TEST_F(AppsStateTest, AListingComesWithTheSizesMeasuredMeanwhile) {
    const auto gate = std::make_shared<test::Gate>();
    AppsState::Services custom = services();
    custom.measure = [gate](const InstalledApp& app) {
        gate->pass();
        return AppLister::size(app);
    };
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "slow sizes" : "quick sizes");
        state->shutdown();
        state = std::make_unique<AppsState>(custom);
        slow ? gate->shut() : gate->open();
        bool turned = false;
        std::optional<bool> sizesInListingTurn;
        QObject::connect(state.get(), &AppsState::changed, [&](AppsField f) {
            if (f == AppsField::listing) QTimer::singleShot(0, [&] { turned = true; });
            if (f == AppsField::sizes && !sizesInListingTurn) sizesInListingTurn = !turned;
        });
        state->reload();
        ASSERT_TRUE(waitUntil([&] { return state->listing().has_value(); }));
        EXPECT_FALSE(state->loading());
        if (slow) {
            EXPECT_TRUE(state->measuring());
            EXPECT_TRUE(state->sizes().empty());
            gate->open();
            ASSERT_TRUE(waitUntil([&] { return !state->measuring(); }));
            EXPECT_EQ(sizesInListingTurn, false) << "the sizes came later, on their own";
        } else {
            EXPECT_FALSE(state->measuring());
            EXPECT_EQ(sizesInListingTurn, true);
        }
        for (const auto& path : {editor, tool, viewer})
            EXPECT_TRUE(state->sizes().contains(path)) << path;
    }
}

TEST_F(AppsStateTest, OrdersAndFiltersTheList) {
    listed();
    // Measured sizes are equal (same bytes), so size order falls to code points:
    // upper case before lower case; the system entry has no size.
    EXPECT_EQ(names(), (std::vector<std::string>{"Editor", "Viewer", "tool", "System Tool"}));
    state->setSort(AppsSort::name);
    EXPECT_EQ(names(), (std::vector<std::string>{"Editor", "System Tool", "tool", "Viewer"}));
    state->setSort(AppsSort::lastOpened);
    const auto byUse = names();
    ASSERT_EQ(byUse.size(), 4u);
    EXPECT_EQ(byUse[0], "Viewer");
    EXPECT_EQ(byUse[1], "Editor");

    const std::vector<std::pair<std::string, std::vector<std::string>>> queries = {
        {"   ", {"Viewer", "Editor", "System Tool", "tool"}},
        {"  TOOL ", {"System Tool", "tool"}},
        {"org.example", {"System Tool"}}, // the app ID alone matches
        {"nothing", {}},
    };
    state->setSort(AppsSort::name);
    for (const auto& [query, want] : queries) {
        auto got = names(query);
        auto expected = want;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << "'" << query << "'";
    }
}

TEST_F(AppsStateTest, SettingAFieldToItsValueAnnouncesNothing) {
    state->setSort(AppsSort::size);
    EXPECT_EQ(notices[AppsField::sort], 0);
    state->updateProtectedPaths({});
    EXPECT_EQ(notices[AppsField::environment], 0);
    state->updateProtectedPaths({"/a", "/b"});
    state->updateProtectedPaths({"/a", "/b"});
    EXPECT_EQ(notices[AppsField::environment], 1);
    state->updateProtectedPaths({"/b", "/a"}); // another order is another list
    EXPECT_EQ(notices[AppsField::environment], 2);
    EXPECT_EQ(state->environment().protectedPaths, (std::vector<std::string>{"/b", "/a"}));
}

TEST_F(AppsStateTest, ASelectionLoadsItsLeftoversWithTheExactOnesTicked) {
    listed();
    running->set({RunningAppInfo{7, "Editor", std::nullopt, editor, false},
                  RunningAppInfo{8, "other", std::nullopt, "/usr/bin/other", false}});
    select(editor);
    ASSERT_TRUE(state->report());
    EXPECT_EQ(state->report()->app.path, editor);
    EXPECT_TRUE(state->tickedLeftovers().contains(env.configHome + "/autostart/editor.desktop"));
    ASSERT_EQ(state->selectedRunning().size(), 1u);
    EXPECT_EQ(state->selectedRunning()[0].pid, 7);

    // Unticking is forgotten by the next selection of the same app.
    const auto autostart =
        *std::find_if(state->report()->leftovers.begin(), state->report()->leftovers.end(),
                      [&](const AppLeftover& l) { return l.path.ends_with("editor.desktop"); });
    state->toggleLeftover(autostart);
    EXPECT_FALSE(state->tickedLeftovers().contains(autostart.path));
    select(tool);
    select(editor);
    EXPECT_TRUE(state->tickedLeftovers().contains(autostart.path));

    // The same path again starts nothing.
    const int before = notices[AppsField::report];
    state->setSelectedPath(editor);
    EXPECT_EQ(notices[AppsField::report], before);
}

// A load whose selection moved on is dropped, and a selection that starts
// no load ends the loading state, so the ticked apps can still be planned.
TEST_F(AppsStateTest, ASelectionThatStartsNoLoadEndsTheLoadingState) {
    listed();
    const auto system = *std::find_if(state->listing()->apps.begin(), state->listing()->apps.end(),
                                      [](const InstalledApp& a) { return a.name == "System Tool"; });
    const std::vector<std::optional<std::string>> noLoad = {std::nullopt, system.path, root + "/unlisted"};
    for (const auto& next : noLoad) {
        running->gate(false); // holds the editor's load
        state->setSelectedPath(editor);
        EXPECT_TRUE(state->loadingReport());
        state->setSelectedPath(next);
        EXPECT_FALSE(state->loadingReport()) << next.value_or("none");
        running->gate(true);
        settle();
        EXPECT_FALSE(state->loadingReport());
        EXPECT_FALSE(state->report());
    }
    // Selecting A, then B before A's load ends: only B's arrives.
    running->gate(false);
    state->setSelectedPath(editor);
    state->setSelectedPath(viewer);
    running->gate(true);
    settle();
    ASSERT_TRUE(state->report());
    EXPECT_EQ(state->report()->app.path, viewer);
}

TEST_F(AppsStateTest, TicksFollowTheToggles) {
    listed();
    const auto system = *std::find_if(state->listing()->apps.begin(), state->listing()->apps.end(),
                                      [](const InstalledApp& a) { return a.exclusion.has_value(); });
    state->toggleApp(system);
    EXPECT_TRUE(state->tickedApps().empty());
    state->toggleApp(*state->app(editor));
    EXPECT_EQ(state->tickedApps(), std::set<std::string>{editor});
    state->toggleApp(*state->app(editor));
    EXPECT_TRUE(state->tickedApps().empty());

    // A listing pass drops the ticks and the selection of apps that are gone.
    state->toggleApp(*state->app(editor));
    state->toggleApp(*state->app(tool));
    select(tool);
    std::filesystem::remove(tool);
    listed();
    EXPECT_EQ(state->tickedApps(), std::set<std::string>{editor});
    EXPECT_EQ(state->selectedPath(), std::nullopt);
}

TEST_F(AppsStateTest, OrphansAreFoundTickedByGroupAndKeptAcrossScans) {
    state->loadOrphans(); // no listing yet: lists first
    ASSERT_TRUE(waitUntil([&] { return state->listing().has_value() && !state->loading(); }));
    EXPECT_FALSE(state->orphans());
    state->loadOrphans();
    ASSERT_TRUE(waitUntil([&] { return !state->loadingOrphans(); }));
    ASSERT_TRUE(state->orphans());
    const auto group = std::find_if(state->orphans()->begin(), state->orphans()->end(),
                                    [](const OrphanGroup& g) { return g.bundleID == "org.gone.Thing"; });
    ASSERT_NE(group, state->orphans()->end());
    const auto files = group->files;
    state->toggleOrphanGroup(files);
    EXPECT_EQ(state->tickedOrphanFiles(), files);
    state->toggleOrphanGroup(files);
    EXPECT_TRUE(state->tickedOrphans().empty());
    state->toggleOrphanGroup(files);
    AppLeftover gone;
    gone.path = root + "/not-found";
    state->toggleOrphan(gone);
    // A new listing finds them again: the found tick stays, the other goes.
    listed();
    ASSERT_TRUE(waitUntil([&] { return state->orphans().has_value() && !state->loadingOrphans(); }));
    EXPECT_EQ(state->tickedOrphanFiles(), files);
    EXPECT_EQ(state->tickedOrphans().size(), files.size());

    state->planOrphanRemoval();
    ASSERT_TRUE(waitUntil([&] { return !state->planning(); }));
    ASSERT_TRUE(state->plan());
    ASSERT_EQ(state->plan()->targets.size(), files.size());
    EXPECT_EQ(state->plan()->targets[0].kind, UninstallTarget::Kind::orphan);
}

TEST_F(AppsStateTest, RefusalsBecomeMessagesAndLeaveNoPlan) {
    listed();
    state->planUninstall(false);
    ASSERT_TRUE(waitUntil([&] { return !state->planning(); }));
    EXPECT_EQ(state->message(), AppsState::pickAnApp);
    EXPECT_FALSE(state->plan());
    state->planOrphanRemoval();
    ASSERT_TRUE(waitUntil([&] { return !state->planning(); }));
    EXPECT_EQ(state->message(), AppsState::tickFilesFirst);
    EXPECT_FALSE(state->plan());
}

TEST_F(AppsStateTest, PlansTheTickedAppsOrTheSelectedOne) {
    listed();
    select(viewer);
    state->toggleApp(*state->app(tool));
    state->toggleApp(*state->app(editor));
    state->planUninstall(true);
    ASSERT_TRUE(waitUntil([&] { return state->plan().has_value(); }));
    std::vector<std::string> apps;
    for (const auto& a : state->plan()->apps)
        apps.push_back(a.path);
    EXPECT_EQ(apps, (std::vector<std::string>{editor, tool})); // path order, not the selection
    // The unselected editor was searched with its exact files.
    bool autostart = false;
    for (const auto& t : state->plan()->targets)
        autostart = autostart || t.path == env.configHome + "/autostart/editor.desktop";
    EXPECT_TRUE(autostart);
    // A plan on display is not replaced.
    const auto id = state->plan()->id;
    state->planUninstall(false);
    EXPECT_EQ(state->plan()->id, id);
    state->dismissPlan();
    EXPECT_EQ(state->tickedApps().size(), 2u); // nothing ran: ticks stay

    // The selected app's own ticks decide: all unticked leaves the app alone.
    select(editor);
    for (const auto& l : state->report()->leftovers)
        if (state->tickedLeftovers().contains(l.path)) state->toggleLeftover(l);
    state->planUninstall(false);
    ASSERT_TRUE(waitUntil([&] { return state->plan().has_value(); }));
    ASSERT_EQ(state->plan()->targets.size(), 1u);
    EXPECT_EQ(state->plan()->targets[0].path, editor);
}

// The start button waits for the lookup of its own plan; a late lookup of
// a dismissed plan does not touch the next one.
TEST_F(AppsStateTest, TheRunningLookupAppliesOnlyToItsPlan) {
    listed();
    select(editor);
    running->set({RunningAppInfo{7, "Editor", std::nullopt, editor, false}});
    running->gate(false);
    state->planUninstall(false);
    ASSERT_TRUE(waitUntil([&] { return state->plan().has_value(); }));
    EXPECT_FALSE(state->planLookedUp());
    state->dismissPlan();
    state->planUninstall(false);
    ASSERT_TRUE(waitUntil([&] { return state->plan().has_value(); }));
    const auto second = state->plan()->id;
    running->gate(true);
    ASSERT_TRUE(waitUntil([&] { return state->planLookedUp(); }));
    EXPECT_EQ(state->planRunningID(), second);
    EXPECT_EQ(state->planRunning().at(editor).size(), 1u);
    EXPECT_FALSE(state->planCanQuit());
    EXPECT_EQ(state->planRunningNames(false), std::vector<std::string>{"Editor"});

    running->set({RunningAppInfo{7, "Editor", std::nullopt, editor, true}});
    state->dismissPlan();
    state->planUninstall(false);
    ASSERT_TRUE(waitUntil([&] { return state->planLookedUp(); }));
    EXPECT_TRUE(state->planCanQuit());
    EXPECT_EQ(state->planRunningNames(true), std::vector<std::string>{"Editor"});
}

TEST_F(AppsStateTest, RunsPutsBackAndDismisses) {
    // The pause after the runner returns, held until the test lets it end.
    std::vector<double> pauses;
    std::shared_ptr<QPromise<void>> pause;
    state->shutdown();
    auto withPause = services();
    withPause.sleep = [&](double seconds) {
        pauses.push_back(seconds);
        pause = std::make_shared<QPromise<void>>();
        pause->start();
        return pause->future();
    };
    state = std::make_unique<AppsState>(withPause);
    QObject::connect(state.get(), &AppsState::changed, [this](AppsField f) { ++notices[f]; });

    listed();
    select(editor);
    state->toggleApp(*state->app(editor));
    state->planUninstall(false);
    ASSERT_TRUE(waitUntil([&] { return state->planLookedUp(); }));
    EXPECT_FALSE(state->summary());
    const auto plan = *state->plan();
    state->run(false);
    EXPECT_TRUE(state->running());
    state->run(false);    // no second run
    state->dismissPlan(); // refused while running
    EXPECT_TRUE(state->plan());
    // The runner has returned and every target's event landed; the run
    // still goes on for its 0.1 s pause.
    ASSERT_TRUE(waitUntil([&] { return !pauses.empty(); }));
    ASSERT_TRUE(waitUntil([&] { return state->results().size() == plan.targets.size(); }));
    EXPECT_EQ(pauses, std::vector<double>{0.1});
    EXPECT_TRUE(state->running());
    EXPECT_FALSE(state->summary());
    pause->finish();
    ASSERT_TRUE(waitUntil([&] { return !state->running(); }));
    EXPECT_EQ(state->results().size(), plan.targets.size());
    for (const auto& t : plan.targets) {
        ASSERT_TRUE(state->results().at(t.path).isTrashed()) << t.path;
        EXPECT_FALSE(std::filesystem::exists(t.path)) << t.path;
    }
    EXPECT_EQ(state->summary().value_or("").rfind("Moved Editor and ", 0), 0u)
        << state->summary().value_or("");
    EXPECT_EQ(state->trashLocations().size(), plan.targets.size());

    // After a run, closing the plan also clears the ticks and the selection and lists again.
    const int loadingNotices = notices[AppsField::loading];
    state->dismissPlan();
    EXPECT_FALSE(state->plan());
    EXPECT_TRUE(state->results().empty());
    EXPECT_TRUE(state->tickedApps().empty());
    EXPECT_EQ(state->selectedPath(), std::nullopt);
    // A quick listing may already have ended: its start was announced.
    EXPECT_GT(notices[AppsField::loading], loadingNotices);
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    EXPECT_FALSE(state->app(editor));
}

TEST_F(AppsStateTest, PutAllBackRestoresAndLogsEachTarget) {
    listed();
    select(editor);
    state->planUninstall(false);
    ASSERT_TRUE(waitUntil([&] { return state->planLookedUp(); }));
    const auto plan = *state->plan();
    state->run(false);
    ASSERT_TRUE(waitUntil([&] { return !state->running(); }));
    // One item can no longer go back: something new took its place.
    writeFile(env.configHome + "/Editor", "new");
    state->putBackAll();
    for (const auto& t : plan.targets) {
        if (t.path == env.configHome + "/Editor") {
            EXPECT_EQ(state->putBackNotes().at(t.path), PutBack::Outcome::pathTaken().message());
            EXPECT_TRUE(state->trashLocation(t));
        } else {
            EXPECT_EQ(state->putBackNotes().at(t.path), AppsState::putBackText) << t.path;
            EXPECT_TRUE(std::filesystem::exists(t.path)) << t.path;
            EXPECT_FALSE(state->trashLocation(t));
        }
    }
    int putBacks = 0;
    for (const auto& e : CleanupLog(root + "/support").entries())
        if (e.action == "put back") {
            ++putBacks;
            EXPECT_EQ(e.planID, plan.id);
            EXPECT_EQ(e.path.rfind("~/", 0), 0u) << e.path;
        }
    EXPECT_EQ(putBacks, static_cast<int>(plan.targets.size()));
    // A second put back of a restored target does nothing.
    state->putBack(plan.targets.front());
    int again = 0;
    for (const auto& e : CleanupLog(root + "/support").entries())
        again += e.action == "put back";
    EXPECT_EQ(again, putBacks);
}

} // namespace
