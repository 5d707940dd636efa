// The apps model with its live running-app service (the real /proc behind
// the mutex and the quit decorator) over a fixture home, moving into the
// fixture's Trash as trash-cli sees it: a run, Put All Back, and a running
// AppImage that cannot be asked without a display.
#include "Havlorn/State/AppsRunningApps.h"
#include "Havlorn/State/AppsState.h"

#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/apps/linux/ProcRunningApps.h"
#include "HavlornCore/apps/linux/SystemBundleIDResolver.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

using namespace havlorn;
using namespace havlorn::test;

namespace {

struct AppsStateLiveTest : ::testing::Test, AppsFixture {
    std::string editor = appImage("Applications/Editor-2.1.0-x86_64.AppImage");
    std::string launcher = env.dataHome + "/applications/appimagekit_1-Editor.desktop";
    std::string config = env.configHome + "/Editor";
    ScopedEnvironment variables;
    std::unique_ptr<AppsState> state;

    void SetUp() override {
        qtApp();
        if (!ChildProcess::which("trash-list")) HAVLORN_SKIP_OR_FAIL("trash-cli is missing");
        entry(env.dataHome, "appimagekit_1-Editor.desktop",
              "Type=Application\nName=Editor\nExec=" + editor + " %U\n");
        writeFile(config + "/settings.json", "{}");
        // Windows cannot be seen: nothing without one can be asked to quit.
        variables.unset("DISPLAY");
        variables.unset("WAYLAND_DISPLAY");
        AppsState::Services s;
        s.environment = env;
        s.log = CleanupLog(root + "/support");
        s.runningApps = std::make_shared<ClosingRunningApps>(
            std::make_shared<SerialRunningApps>(
                std::shared_ptr<RunningAppChecking>(ProcRunningApps::live(env))),
            ClosingRunningApps::Desktop::live(),
            std::set<std::int32_t>{static_cast<std::int32_t>(::getpid())});
        s.makeResolver = [](const AppsEnvironment& e) -> std::shared_ptr<BundleIDResolving> {
            return std::make_shared<SystemBundleIDResolver>(e);
        };
        state = std::make_unique<AppsState>(std::move(s));
        state->reload();
        ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
        state->setSelectedPath(editor);
        ASSERT_TRUE(waitUntil([&] { return !state->loadingReport(); }));
    }
    void TearDown() override {
        if (state) state->shutdown();
    }

    void planned() {
        state->planUninstall(false);
        ASSERT_TRUE(waitUntil([&] { return state->planLookedUp(); }));
    }
};

TEST_F(AppsStateLiveTest, MovesTheAppAndItsFilesAndPutsThemAllBack) {
    // The folder matched by name starts unticked; the user ticks it.
    for (const auto& l : state->report()->leftovers)
        if (l.path == config && !state->tickedLeftovers().contains(l.path)) state->toggleLeftover(l);
    planned();
    EXPECT_FALSE(state->planCanQuit());
    state->run(false);
    ASSERT_TRUE(waitUntil([&] { return !state->running(); }));
    EXPECT_EQ(trashList(), (std::set<std::string>{editor, launcher, config}));
    std::map<std::string, std::set<std::string>> phases; // path -> the phases and actions logged
    for (const auto& e : state->log().entries())
        phases[e.path].insert(e.action + "/" + std::string(toString(e.phase)));

    state->putBackAll();
    EXPECT_TRUE(trashList().empty());
    for (const auto& path : {editor, launcher, config})
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    std::set<std::string> putBack;
    for (const auto& e : state->log().entries())
        if (e.action == "put back") putBack.insert(e.path);
    EXPECT_EQ(putBack.size(), 3u);
    EXPECT_TRUE(putBack.contains("~/Applications/Editor-2.1.0-x86_64.AppImage"));
    const auto& logged = phases["~/Applications/Editor-2.1.0-x86_64.AppImage"];
    EXPECT_TRUE(logged.contains("trash/attempt") && logged.contains("trash/result"));
}

TEST_F(AppsStateLiveTest, ARunningAppThatCannotBeAskedIsHeldBack) {
    ChildProcess sleeper({"env", "APPIMAGE=" + editor, "sleep", "600"}, root + "/sleep.log");
    // The lookup sees it once env has become sleep with the variable.
    ASSERT_TRUE(waitUntil([&] {
        state->dismissPlan();
        planned();
        return !state->planRunning().empty();
    }));
    EXPECT_FALSE(state->planCanQuit());
    EXPECT_EQ(state->planRunningNames(false), std::vector<std::string>{"Editor"});
    state->run(false);
    ASSERT_TRUE(waitUntil([&] { return !state->running(); }));
    EXPECT_EQ(state->results().at(editor), UninstallRunner::Result::skipped("Quit Editor first"));
    EXPECT_EQ(state->summary(), "Nothing was moved to the Trash.");
    EXPECT_TRUE(std::filesystem::exists(editor));
    EXPECT_TRUE(std::filesystem::exists(config + "/settings.json"));
    EXPECT_TRUE(sleeper.running());
    EXPECT_TRUE(trashList().empty());
}

} // namespace
