// The whole engine in a temporary home against the real Trash: listed,
// searched, planned and run, then seen by trash-cli.
#include "HavlornCore/apps/AppLeftoverFinder.h"
#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/apps/UninstallPlanner.h"
#include "HavlornCore/apps/UninstallRunner.h"
#include "HavlornCore/apps/linux/ProcRunningApps.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// Sets up an AppImage with three things that belong to it: a launcher, an autostart entry and a
// config folder. The helpers follow the order of a real uninstall: listed() finds the app,
// selection() gathers its leftovers, the planner makes a plan and run() carries it out.
struct Uninstall : ::testing::Test, AppsFixture {
    // Base classes are built before members, so the fixture's home already exists when this
    // initializer writes the file.
    std::string editor = appImage("Applications/Editor-2.1.0-x86_64.AppImage");

    void SetUp() override {
        entry(env.dataHome, "appimagekit_1-Editor.desktop",
              "Type=Application\nName=Editor\nExec=" + editor + " %U\n");
        writeFile(env.configHome + "/autostart/editor.desktop",
                  "[Desktop Entry]\nType=Application\nExec=" + editor + "\n");
        writeFile(env.configHome + "/Editor/settings.json", "{}");
    }
    UninstallSelection selection(const InstalledApp& app) {
        const auto report = AppLeftoverFinder(env).leftovers(app, true);
        UninstallSelection s{app, {}, report.notRemoved, AppLister::size(app)};
        for (const auto& l : report.leftovers)
            s.leftovers.push_back(l); // the user ticks the likely ones too
        return s;
    }
    // Returns a copy, because the listing it searches is a temporary. A fatal assert cannot be
    // used in a function that returns a value, so a missing path records a failure and hands back
    // an empty app.
    InstalledApp listed(const std::string& path) {
        for (const auto& a : AppLister(env).list().apps)
            if (a.path == path) return a;
        ADD_FAILURE() << path;
        return {};
    }
    std::map<std::string, UninstallRunner::Result> run(const UninstallPlan& plan,
                                                       std::shared_ptr<RunningAppChecking> running) {
        // The log goes to root/support, where a test can open it again to read what was recorded.
        // The Trash is the one that env points at, so the files end up inside the temporary home.
        const UninstallRunner runner(CleanupLog(root + "/support"), UninstallRunner::systemTrash(env),
                                     nullptr, std::move(running), env);
        return runner.run(plan, true, false, [](const UninstallRunner::Event&) {});
    }
};

bool haveTrashCli() { return ChildProcess::which("trash-list").has_value(); }

// True once the process has become `name` (it runs through sh or env first).
bool becomes(pid_t pid, const std::string& name) {
    // The kernel keeps at most 15 characters of a process name in comm, so a longer name must be
    // passed in cut to that length or it will never match. The file is opened anew on each try to
    // read the current name.
    return test::waitUntil(
        [&] {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string now;
            std::getline(comm, now);
            return now == name;
        },
        std::chrono::seconds(30));
}

// Path= of a .trashinfo record, its %XX escapes undone.
std::optional<std::string> trashInfoPath(const std::string& infoFile) {
    std::ifstream in(infoFile);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Path=", 0) != 0) continue;
        std::string out;
        // Starts at 5, just past "Path=". For "%20" the two hex digits give 0x20, a space; i then
        // moves on by 2 and the loop adds 1, which skips all three characters. An escape cut off
        // at the end of the line is copied as it stands.
        for (std::size_t i = 5; i < line.size(); ++i) {
            if (line[i] == '%' && i + 2 < line.size()) {
                out += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += line[i];
            }
        }
        return out;
    }
    // Reached when the file cannot be opened as well as when it has no Path line.
    return std::nullopt;
}

} // namespace

TEST_F(Uninstall, MovesTheAppImageWithItsLaunchersAndConfigToTheTrash) {
    if (!haveTrashCli()) {
        HAVLORN_SKIP_OR_FAIL("trash-cli is missing");
    }
    const auto plan = UninstallPlanner(env).plan({selection(listed(editor))}, Timestamp::now());
    const std::set<std::string> planned = [&] {
        std::set<std::string> s;
        for (const auto& t : plan.targets)
            s.insert(t.path);
        return s;
    }();
    const std::set<std::string> want{editor, env.dataHome + "/applications/appimagekit_1-Editor.desktop",
                                     env.configHome + "/autostart/editor.desktop",
                                     env.configHome + "/Editor"};
    // An assert, because the loop below looks up each path with at(), which throws for a target
    // that was never planned.
    ASSERT_EQ(planned, want);

    const auto results = run(plan, ProcRunningApps::live(env));
    for (const auto& path : want) {
        ASSERT_TRUE(results.at(path).isTrashed()) << path << ": " << results.at(path).logText();
        // symlink_status does not follow links, so even a dangling link left at the old path would
        // count as still there.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
        const auto& r = results.at(path);
        // The identity kept in the result must match the item as it now lies in the Trash, times
        // included.
        EXPECT_EQ(FileIdentity::withTimes(*r.trashPath), r.trashIdentity);
        // The Trash entry's record names the path it came from.
        const std::filesystem::path trashed(*r.trashPath);
        EXPECT_EQ(trashed.parent_path(), std::filesystem::path(env.dataHome) / "Trash" / "files");
        // An item in Trash/files pairs with a record of the same name plus .trashinfo in
        // Trash/info. The name is taken from trashPath, since the Trash may have had to rename the
        // item.
        EXPECT_EQ(trashInfoPath((trashed.parent_path().parent_path() / "info" / trashed.filename()).string() +
                                ".trashinfo"),
                  path);
    }
    EXPECT_EQ(trashList(), want);
    // Every move is logged with its place in the Trash.
    std::set<std::string> logged;
    for (const auto& e : CleanupLog(root + "/support").entries())
        if (e.phase == CleanupLogEntry::Phase::result && e.trashPath && e.trashIdentity)
            logged.insert(e.path);
    // The AppImage, its launcher, the autostart entry and the config folder, one result each.
    EXPECT_EQ(logged.size(), 4u);
    // The log writes paths in the home with a tilde, unlike the plan and the results, which use
    // full paths.
    EXPECT_TRUE(logged.contains("~/Applications/Editor-2.1.0-x86_64.AppImage"));
}

// Both copies claim the same config folder, and results are keyed by path. The folder is moved
// once, and its result must stay "trashed" instead of being replaced by a failure to find it for
// the second app. Both images also have the same file name, so the Trash has to tell them apart.
TEST_F(Uninstall, TwoCopiesSharingFilesKeepTheFirstMoveVisible) {
    const auto copy = appImage("Downloads/Editor-2.1.0-x86_64.AppImage");
    const auto plan =
        UninstallPlanner(env).plan({selection(listed(editor)), selection(listed(copy))}, Timestamp::now());
    const auto results = run(plan, ProcRunningApps::live(env));
    EXPECT_TRUE(results.at(env.configHome + "/Editor").isTrashed());
    EXPECT_TRUE(results.at(copy).isTrashed());
    // Two AppImages, then the launcher, the autostart entry and the config folder counted once
    // each. rfind with position 0 tests for a prefix, so text after it is free to change.
    EXPECT_EQ(UninstallRunner::summary(plan, results).rfind("Moved 2 apps and 3 files", 0), 0u)
        << UninstallRunner::summary(plan, results);
}

TEST_F(Uninstall, ARunningAppImageAndItsFilesAreHeldBack) {
    // No image really runs here. A sleep process carries the APPIMAGE variable that the AppImage
    // runtime sets for its program, and that is enough for the app to count as running.
    ChildProcess sleeper({"env", "APPIMAGE=" + editor, "sleep", "30"}, root + "/sleep.log");
    const auto plan = UninstallPlanner(env).plan({selection(listed(editor))}, Timestamp::now());
    std::vector<std::string> events;
    auto running = std::shared_ptr<RunningAppChecking>(ProcRunningApps::live(env));
    // Let env exec sleep so the process carries the variable it was given.
    test::waitUntil(
        [&] {
            // This runner exists only to ask whether the plan's app is seen as running; it moves
            // nothing, so it gets no Trash. The real run below must not start before the answer is
            // yes, or the editor would be moved.
            return !UninstallRunner(CleanupLog(root + "/support"), nullptr, nullptr, running, env)
                        .runningApps(plan)
                        .empty();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20));
    const UninstallRunner runner(CleanupLog(root + "/support"), UninstallRunner::systemTrash(env), nullptr,
                                 running, env);
    const auto results = runner.run(plan, true, false, [&](const UninstallRunner::Event& e) {
        if (e.kind == UninstallRunner::Event::Kind::quitting) events.push_back(e.text);
    });
    EXPECT_EQ(results.at(editor), UninstallRunner::Result::skipped("Quit Editor first"));
    EXPECT_EQ(results.at(env.configHome + "/Editor"),
              UninstallRunner::Result::skipped("Quit Editor first, so its files stay"));
    // No quitting event may be sent and the process must live on: the run skips the app without
    // trying to end it.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(std::filesystem::exists(editor));
    EXPECT_TRUE(sleeper.running());
}

// Two versions of one AppImage share their folders: removing the old one while
// the new one runs leaves the shared settings to the one that uses them.
TEST_F(Uninstall, ARunningSiblingKeepsTheSharedFiles) {
    const auto old = runnableAppImage("Applications/Editor-1.0-x86_64.AppImage");
    const auto current = runnableAppImage("Applications/Editor-2.0-x86_64.AppImage");
    // The image is a copy of sleep, so 60 is the number of seconds it stays alive.
    ChildProcess sibling({current, "60"}, root + "/sibling.log");
    // The name is Editor-2.0-x86_64 cut to the 15 characters that comm holds.
    ASSERT_TRUE(becomes(sibling.pid(), "Editor-2.0-x86_"));
    const std::string shared = env.configHome + "/Editor";
    const auto plan = UninstallPlanner(env).plan({selection(listed(old))}, Timestamp::now());
    // The shared folder must be in the plan. Otherwise the skip below would prove nothing, as it
    // is the run, not the planner, that holds the folder back.
    ASSERT_TRUE(std::any_of(plan.targets.begin(), plan.targets.end(),
                            [&](const UninstallTarget& t) { return t.path == shared; }));

    const auto results = run(plan, ProcRunningApps::live(env));
    EXPECT_TRUE(results.at(old).isTrashed()) << results.at(old).logText();
    // The reason carries the sibling's full name, not the 15 characters from comm.
    EXPECT_EQ(results.at(shared), UninstallRunner::Result::skipped("In use by Editor-2.0-x86_64"));
    EXPECT_TRUE(std::filesystem::exists(shared + "/settings.json"));
    EXPECT_TRUE(std::filesystem::exists(current));
    EXPECT_TRUE(sibling.running());
}

// Whatever else runs: a process with a file open in a leftover, or working in
// one, holds it back; the leftovers nobody uses go.
TEST_F(Uninstall, AFolderInUseByAnyProcessIsHeldBack) {
    const std::string cache = env.cacheHome + "/Editor", state = env.stateHome + "/Editor";
    writeFile(cache + "/index.db", "x");
    std::filesystem::create_directories(state + "/logs");
    // The shell opens the file as descriptor 3 and exec passes it on, so sleep holds it open while
    // nothing in its own arguments mentions it.
    ChildProcess reader({"sh", "-c", "exec sleep 60 3<'" + cache + "/index.db'"}, root + "/reader.log");
    // The working folder is logs, one level below the leftover, so use of anything inside the
    // folder must hold back the whole folder. exec keeps the pid that the wait below watches.
    ChildProcess worker({"sh", "-c", "cd '" + state + "/logs' && exec sleep 60"}, root + "/worker.log");
    // Once the name is sleep, the shell has already opened the file or changed folder, because
    // both come before exec. Running the plan earlier could miss the use or report sh instead of
    // sleep.
    ASSERT_TRUE(becomes(reader.pid(), "sleep"));
    ASSERT_TRUE(becomes(worker.pid(), "sleep"));

    const auto plan = UninstallPlanner(env).plan({selection(listed(editor))}, Timestamp::now());
    const auto results = run(plan, ProcRunningApps::live(env));
    EXPECT_TRUE(results.at(editor).isTrashed()) << results.at(editor).logText();
    EXPECT_TRUE(results.at(env.configHome + "/Editor").isTrashed());
    EXPECT_EQ(results.at(cache), UninstallRunner::Result::skipped("In use by sleep"));
    EXPECT_EQ(results.at(state), UninstallRunner::Result::skipped("In use by sleep"));
    EXPECT_TRUE(std::filesystem::exists(cache + "/index.db"));
    EXPECT_TRUE(std::filesystem::exists(state + "/logs"));
}
