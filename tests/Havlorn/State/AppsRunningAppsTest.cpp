// The quit request over a fake desktop: which records can be asked (by app
// group, never Havlorn's own, windowless ones only where every window is
// seen), what terminate sends, and a run stopped during its quit wait.
#include "Havlorn/State/AppsRunningApps.h"

#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/apps/UninstallRunner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <map>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// A fixed list to decorate. Its own terminate refuses everything, so whatever these tests see
// closed or signalled went through the Desktop functions.
class Listed final : public RunningAppChecking {
  public:
    explicit Listed(std::vector<RunningAppInfo> apps) : apps_(std::move(apps)) {}
    std::vector<RunningAppInfo> runningApps() override { return apps_; }
    bool terminate(const RunningAppInfo&) override { return false; }
    LivenessInput processes() override { return LivenessInput({}, std::nullopt); }

  private:
    std::vector<RunningAppInfo> apps_;
};

// The last field, canQuit, starts false, so a record is askable only once the decorator's listing
// has marked it. The start time is derived from the pid, so pid 3 gets 1003, and the fake
// desktop's signal relies on the same formula.
RunningAppInfo record(std::int32_t pid, std::optional<std::string> id, std::optional<std::string> path) {
    RunningAppInfo r{pid, "p" + std::to_string(pid), std::move(id), std::move(path), false};
    r.startTime = 1000 + static_cast<std::uint64_t>(pid);
    return r;
}

// Shared between the fake desktop's functions and the test. Each close call adds one set, even
// when it finds no window, so a needless call would show up too.
struct Sent {
    std::vector<std::set<std::int32_t>> closed;
    std::vector<std::pair<std::int32_t, int>> signals;
};

ClosingRunningApps::Desktop desktop(std::set<std::int32_t> withWindows, bool seesEveryWindow,
                                    std::shared_ptr<Sent> sent) {
    ClosingRunningApps::Desktop d;
    d.withWindows = [withWindows](const std::set<std::int32_t>& pids) {
        std::set<std::int32_t> out;
        for (const auto pid : pids)
            if (withWindows.contains(pid)) out.insert(pid);
        return out;
    };
    // The request is recorded before windows are looked up. The result holds pid times 10 for each
    // pid with a window: pid 1 gives 10, a windowless pid gives nothing.
    d.close = [withWindows, sent](const std::set<std::int32_t>& pids) {
        sent->closed.push_back(pids);
        std::vector<std::uint32_t> out;
        for (const auto pid : pids)
            if (withWindows.contains(pid)) out.push_back(static_cast<std::uint32_t>(pid) * 10);
        return out;
    };
    // A pid whose start time does not match counts as another process: the signal is refused and
    // not recorded.
    d.signal = [sent](std::int32_t pid, std::uint64_t startTime, int signal) {
        if (startTime != 1000 + static_cast<std::uint64_t>(pid)) return false;
        sent->signals.emplace_back(pid, signal);
        return true;
    };
    d.seesEveryWindow = seesEveryWindow;
    return d;
}

TEST(ClosingRunningAppsTest, MarksTheGroupsThatCanBeAsked) {
    // pid 1 and 2: one app by ID (1 has the window); 3 and 4: one AppImage by
    // path, no window; 5: Havlorn itself; 6: nothing to group by.
    const std::vector<RunningAppInfo> all = {
        record(1, "org.example.Editor", "/usr/bin/editor"),
        record(2, "org.example.Editor", "/usr/lib/helper"),
        record(3, std::nullopt, "/h/Tool.AppImage"),
        record(4, std::nullopt, "/h/Tool.AppImage"),
        record(5, std::nullopt, "/h/Havlorn.AppImage"),
        record(6, std::nullopt, std::nullopt),
    };
    struct Case {
        const char* name;
        bool seesEveryWindow;
        std::set<std::int32_t> withWindows;
        std::set<std::int32_t> askable;
    };
    // Only pid 1 has a window in the first two cases, yet pid 2 is askable through the shared ID
    // although its path differs. Pids 3 and 4 drop out on Wayland, where a window of theirs could
    // exist unseen. Pid 6 has neither ID nor path and is never askable.
    const std::vector<Case> cases = {
        {"X11 session", true, {1}, {1, 2, 3, 4}},
        {"Wayland: only X windows count", false, {1}, {1, 2}},
        {"no display", false, {}, {}},
        {"own window never", true, {1, 5}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        ClosingRunningApps apps(std::make_shared<Listed>(all),
                                desktop(c.withWindows, c.seesEveryWindow, std::make_shared<Sent>()), {5});
        std::set<std::int32_t> askable;
        for (const auto& r : apps.runningApps())
            if (r.canQuit) askable.insert(r.pid);
        EXPECT_EQ(askable, c.askable) << c.name;
    }
}

TEST(ClosingRunningAppsTest, ClosesWindowsAndSignalsOnlyWindowlessApps) {
    auto sent = std::make_shared<Sent>();
    const std::vector<RunningAppInfo> all = {record(1, "org.example.Editor", std::nullopt),
                                             record(2, "org.example.Editor", std::nullopt),
                                             record(3, std::nullopt, "/h/Tool.AppImage")};
    ClosingRunningApps apps(std::make_shared<Listed>(all), desktop({1}, true, sent), {5});
    const auto listed = apps.runningApps();
    for (const auto& r : listed)
        apps.terminate(r);
    // The window gets its close request; its helper is left to end with it.
    EXPECT_EQ(sent->closed, (std::vector<std::set<std::int32_t>>{{1}}));
    // Pids 2 and 3 are both windowless, but only pid 3 belongs to a group with no window at all.
    EXPECT_EQ(sent->signals, (std::vector<std::pair<std::int32_t, int>>{{3, SIGTERM}}));

    // A record that cannot be asked, Havlorn's own, or a pid that is now
    // another process gets nothing.
    auto stale = listed[2];
    // The copy keeps canQuit from the listing, so the start time is what differs: 1 instead of
    // 1003.
    stale.startTime = 1;
    EXPECT_FALSE(apps.terminate(stale));
    EXPECT_FALSE(apps.terminate(record(3, std::nullopt, "/h/Tool.AppImage"))); // canQuit false
    auto own = record(5, std::nullopt, "/h/Havlorn.AppImage");
    // Set by hand so that the refusal rests on the own pid 5 given to the constructor, not on the
    // flag.
    own.canQuit = true;
    EXPECT_FALSE(apps.terminate(own));
    EXPECT_EQ(sent->signals.size(), 1u);
}

// An app that never quits: the run waits on it until Havlorn quits.
class Stubborn final : public RunningAppChecking {
  public:
    explicit Stubborn(std::string path) : path_(std::move(path)) {}
    std::vector<RunningAppInfo> runningApps() override {
        return {RunningAppInfo{42, "Editor", std::nullopt, path_, true}};
    }
    // Accepts the request while runningApps goes on listing pid 42. The promise can be set only
    // once, so a second call on the same object would throw.
    bool terminate(const RunningAppInfo&) override {
        asked.set_value();
        return true;
    }
    LivenessInput processes() override { return LivenessInput({}, std::nullopt); }
    std::promise<void> asked;

  private:
    std::string path_;
};

TEST(UninstallRunStopTest, AStopEndsTheQuitWaitAndMovesNothing) {
    AppsFixture f;
    const std::string editor = f.appImage("Applications/Editor.AppImage");
    UninstallPlan plan;
    plan.id = "P";
    plan.home = f.home;
    InstalledApp app;
    app.path = app.resolvedPath = editor;
    app.name = "Editor";
    plan.apps = {app};
    // The identity is dereferenced at once, so the AppImage has to exist by now.
    plan.targets = {UninstallTarget{editor, UninstallTarget::Kind::app, *FileIdentity::of(editor), 4096,
                                    editor, "appimage:Editor.AppImage", "Editor"}};
    auto stubborn = std::make_shared<Stubborn>(editor);
    auto asked = stubborn->asked.get_future();
    // A quit wait far longer than any test: only the stop can end it.
    const UninstallRunner runner(CleanupLog(f.root + "/support"), UninstallRunner::systemTrash(f.env),
                                 nullptr, stubborn, f.env, 3600, 0.25);
    std::stop_source stop;
    // The run blocks, so it gets its own thread. The future is declared after the objects the
    // lambda refers to: its destructor waits for the thread before they are destroyed.
    auto running = std::async(std::launch::async, [&] {
        return runner.run(
            plan, true, false, [](const UninstallRunner::Event&) {}, stop.get_token());
    });
    // Stopping only after terminate was called makes sure the run has reached the quit request.
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    stop.request_stop();
    // Ending within 60 s cannot be the 3600 s quit wait running out.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(running.get().empty());
    EXPECT_TRUE(std::filesystem::exists(editor));
    // Read back through a new log on the same folder: the stopped run left no entry, not even for
    // an attempt.
    EXPECT_TRUE(CleanupLog(f.root + "/support").entries().empty());
}

} // namespace
