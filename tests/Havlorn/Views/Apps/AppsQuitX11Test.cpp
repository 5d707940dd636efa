// Quit and Uninstall on a real X server (Xvfb, no window manager) with the
// apps model's live services: a small Qt window runs as a fixture AppImage
// (APPIMAGE in its environment). One that takes the close request quits, and
// the AppImage, its launcher and its config folder reach trash-list; one that
// refuses it (unsaved work) holds the uninstall back: "Quit NAME first",
// nothing moves, the program lives.
#include "Havlorn/State/AppsState.h"

#include "Havlorn/State/WindowCloser.h"
#include "Havlorn/State/support/QtApp.h"
#include "Havlorn/Views/support/SmallWindowProgram.h"
#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornCore/support/Xvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

using namespace havlorn;
using namespace havlorn::test;

namespace {

struct AppsQuitX11Test : ::testing::Test, AppsFixture {
    // Not named Editor: the live uninstall tests run one of those.
    std::string sketch = appImage("Applications/Sketchpad-1.0-x86_64.AppImage");
    std::string launcher = env.dataHome + "/applications/appimagekit_1-Sketchpad.desktop";
    std::string config = env.configHome + "/Sketchpad";
    ScopedEnvironment variables;
    std::unique_ptr<AppsState> state;

    void SetUp() override {
        if (!ChildProcess::which("trash-list")) HAVLORN_SKIP_OR_FAIL("trash-cli is missing");
        entry(env.dataHome, "appimagekit_1-Sketchpad.desktop",
              "Type=Application\nName=Sketchpad\nExec=" + sketch + " %U\n");
        writeFile(config + "/settings.json", "{}");
    }
    void TearDown() override {
        if (state) state->shutdown();
    }

    // The model as Havlorn makes it, on `display`, with the app selected and
    // its config folder ticked, planned once the program shows as running.
    void planWhileRunning(const std::string& display) {
        variables.set("DISPLAY", display);
        variables.unset("WAYLAND_DISPLAY");
        variables.unset("XDG_SESSION_TYPE");
        state = std::make_unique<AppsState>(AppsState::liveServices(env, CleanupLog(root + "/support"), {}));
        state->reload();
        ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
        state->setSelectedPath(sketch);
        ASSERT_TRUE(waitUntil([&] { return !state->loadingReport(); }));
        ASSERT_TRUE(state->report().has_value());
        for (const auto& l : state->report()->leftovers)
            if (l.path == config && !state->tickedLeftovers().contains(l.path)) state->toggleLeftover(l);
        ASSERT_TRUE(waitUntil([&] {
            state->dismissPlan();
            state->planUninstall(false);
            return waitUntil([&] { return state->planLookedUp(); }) && !state->planRunning().empty();
        }));
    }
};

TEST_F(AppsQuitX11Test, AWindowThatTakesTheCloseQuitsAndTheAppMoves) {
    HAVLORN_START_XVFB(server);
    SmallProgram small(server.display(), "accept", {{"APPIMAGE", sketch}});
    ASSERT_TRUE(waitUntil([&] {
        return small.said("shown") &&
               !WindowCloser(server.display()).windowsOf({small.process.pid()}).empty();
    })) << small.output();
    planWhileRunning(server.display());
    ASSERT_TRUE(state->planCanQuit()) << "its window can be asked";
    state->run(true);
    ASSERT_TRUE(waitUntil([&] { return !state->running(); }));
    EXPECT_TRUE(small.said("close asked")) << small.output();
    EXPECT_EQ(small.process.wait(60), 0) << "the program quits with its last window";
    EXPECT_EQ(state->results().at(sketch).kind, UninstallRunner::Result::Kind::trashed)
        << state->results().at(sketch).logText();
    std::string results;
    for (const auto& [path, result] : state->results())
        results += path + ": " + result.logText() + "\n";
    EXPECT_EQ(trashList(), (std::set<std::string>{sketch, launcher, config})) << results;
}

TEST_F(AppsQuitX11Test, AWindowThatRefusesHoldsTheUninstallBack) {
    HAVLORN_START_XVFB(server);
    SmallProgram small(server.display(), "refuse", {{"APPIMAGE", sketch}});
    ASSERT_TRUE(waitUntil([&] {
        return small.said("shown") &&
               !WindowCloser(server.display()).windowsOf({small.process.pid()}).empty();
    })) << small.output();
    planWhileRunning(server.display());
    ASSERT_TRUE(state->planCanQuit());
    state->run(true);
    // The run waits out its quit time before it gives up.
    ASSERT_TRUE(waitUntil([&] { return !state->running(); }));
    EXPECT_TRUE(small.said("close asked")) << small.output();
    EXPECT_EQ(state->results().at(sketch), UninstallRunner::Result::skipped("Quit Sketchpad first"));
    EXPECT_EQ(state->summary(), "Nothing was moved to the Trash.");
    EXPECT_TRUE(small.process.running());
    EXPECT_TRUE(std::filesystem::exists(sketch));
    EXPECT_TRUE(std::filesystem::exists(config + "/settings.json"));
    EXPECT_TRUE(trashList().empty());
}

} // namespace
