// A planned cleanup run for real in a temporary home: real folders, the real
// launcher running /bin/sh, the freedesktop Trash read back with trash-cli,
// and put back from the cleanup log.
#include "HavlornCore/cleanup/CleanupPlanner.h"
#include "HavlornCore/cleanup/CleanupRunner.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/disk/ToolLocator.h"
#include "HavlornCore/system/SystemCommandRunner.h"

#include "HavlornCore/support/TrashTestSupport.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using Result = CleanupRunner::StepResult;

LeftoverRule rule(std::string id) {
    LeftoverRule r;
    r.id = std::move(id);
    return r;
}

struct LiveHome {
    test::TrashHome th;
    std::string home = th.home;
    std::string support = th.dataHome + "/Havlorn";
    LeftoverRuleSet rules{1, std::nullopt, {rule("cache"), rule("tool")}};

    LiveHome() {
        // SystemTrash and the real homes read these; each test is its own process.
        ::setenv("HOME", th.home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", th.dataHome.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        fs::create_directories(support);
    }

    DiskItem item(const std::string& name, CleanAction clean, std::string ruleID = "cache") {
        DiskItem i;
        i.ruleID = std::move(ruleID);
        i.path = home + "/" + name;
        test::writeFile(i.path + "/data", "bytes of " + name);
        i.id = i.ruleID + ":" + i.path;
        i.identity = FileIdentity::of(i.path);
        i.clean = std::move(clean);
        return i;
    }

    CleanupRunner runner(ProcessLaunching& launcher, Trashing& trash, const DiskProtectedList& list) {
        return CleanupRunner(CleanupLog(support), launcher, trash, Archiver::system(), list, rules,
                             CleanupLogEntry::Trigger::manual,
                             [] { return LivenessInput::nothingRunning(); });
    }
};

CleanAction trashAction(std::optional<std::vector<std::string>> stopFirst = std::nullopt) {
    CleanAction a;
    a.kind = CleanAction::Kind::trash;
    a.stopFirst = std::move(stopFirst);
    return a;
}

TEST(CleanupRunnerLive, APlannedRunLeavesItsTrashStepsInTrashListAndTheLogPutsThemBack) {
    LiveHome h;
    const RealHomes homes = RealHomes::live();
    ASSERT_EQ(homes.home, fs::canonical(h.home).string());
    const DiskProtectedList list = DiskProtectedList::forHomes(homes, {});

    SystemCommandRunner shell;
    ToolLocator tools(shell, std::nullopt);
    const std::vector<std::string> names = {"caches/a b", "caches/50% off", "caches/\xC3\xBC-cache",
                                            "caches/trashed-before"};
    std::vector<DiskItem> items;
    for (const auto& name : names)
        items.push_back(h.item(name, trashAction()));
    // A name trash-put used already: ours must take another.
    test::writeFile(h.home + "/elsewhere/trashed-before", "older");
    ASSERT_EQ(h.th.tool({"trash-put", h.home + "/elsewhere/trashed-before"}).first, 0);

    // A tool step that runs in its project folder.
    CleanAction build;
    build.kind = CleanAction::Kind::toolCommand;
    build.argv = std::vector<std::string>{"sh", "-c", "printf 'cleaning %s\\n' \"$PWD\"; rm -rf build"};
    DiskItem tool = h.item("proj/build", build, "tool");
    tool.projectPath = h.home + "/proj";
    items.push_back(tool);

    // Swapped by its own stop command after the fresh look: must stay.
    const std::string swapped = h.home + "/caches/swapped";
    items.push_back(
        h.item("caches/swapped",
               trashAction(std::vector<std::string>{
                   "sh", "-c", "mv '" + swapped + "' '" + swapped + ".old' && mkdir '" + swapped + "'"})));

    const CleanupPlan plan = CleanupPlanner(homes.home, list, h.rules, &tools)
                                 .make(items, LivenessInput::nothingRunning(), nullptr, Timestamp::now());
    ASSERT_TRUE(plan.skipped.empty()) << plan.skipped[0].reason;
    ASSERT_EQ(plan.steps.size(), items.size());

    POSIXLauncher launcher;
    SystemTrash trash;
    auto runner = h.runner(launcher, trash, list);
    std::mutex mutex;
    std::vector<std::string> output;
    const auto results = runner.run(plan, std::nullopt, [&](const CleanupRunner::Event& e) {
        const std::lock_guard lock(mutex);
        if (e.kind == CleanupRunner::Event::Kind::output) output.push_back(e.line);
    });

    for (const auto& i : items) {
        SCOPED_TRACE(i.path);
        const Result& r = results.at(i.id);
        if (i.id == tool.id) {
            EXPECT_EQ(r, Result::done());
        } else if (i.path == swapped) {
            EXPECT_EQ(r, Result::skipped("Changed since the scan"));
        } else {
            EXPECT_EQ(r.kind, Result::Kind::trashed);
            EXPECT_FALSE(fs::exists(fs::symlink_status(i.path)));
        }
    }
    EXPECT_FALSE(fs::exists(tool.path));
    EXPECT_EQ(output, (std::vector<std::string>{"cleaning " + h.home + "/proj"}));
    EXPECT_TRUE(fs::is_directory(swapped));
    EXPECT_TRUE(fs::exists(swapped + ".old/data"));

    const auto [code, listed] = h.th.tool({"trash-list"});
    ASSERT_EQ(code, 0) << listed;
    for (std::size_t n = 0; n < names.size(); ++n)
        EXPECT_NE(listed.find(" " + h.home + "/" + names[n] + "\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find(swapped + "\n"), std::string::npos) << listed;

    // Put back from the log, as the storage window does.
    const CleanupLog log(h.support);
    const auto restorable = log.restorable();
    ASSERT_EQ(restorable.size(), names.size());
    for (const auto& entry : restorable) {
        SCOPED_TRACE(entry.path);
        EXPECT_EQ(entry.path.rfind("~/caches/", 0), 0u);
        ASSERT_TRUE(entry.trashPath);
        EXPECT_EQ(entry.trashPath->rfind("~/.local/share/Trash/files/", 0), 0u);
        const auto outcome = PutBack::restore(HomePath::expand(*entry.trashPath, h.home),
                                              HomePath::expand(entry.path, h.home), entry.trashIdentity);
        EXPECT_EQ(outcome, PutBack::Outcome::restored()) << outcome.message();
    }
    for (const auto& name : names)
        EXPECT_EQ(test::fileText(h.home + "/" + name + "/data"), "bytes of " + name);
    const auto after = h.th.tool({"trash-list"}).second;
    for (const auto& name : names)
        EXPECT_EQ(after.find(h.home + "/" + name + "\n"), std::string::npos) << after;
    EXPECT_NE(after.find(h.home + "/elsewhere/trashed-before"), std::string::npos) << after;
}

TEST(CleanupRunnerLive, RealCommandsEndAsTheyEnded) {
    struct Case {
        const char* script;
        Result result;
    };
    const std::vector<Case> cases = {
        {"exit 0", Result::done()},
        {"exit 2", Result::failed("exit 2")},
        {"kill -9 $$", Result::failed("signal 9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        LiveHome h;
        CleanAction a;
        a.kind = CleanAction::Kind::toolCommand;
        DiskItem i = h.item("cache", a);
        CleanupPlan plan;
        plan.id = "P";
        plan.home = h.home;
        plan.steps.push_back({i, CleanupStep::Action::toolCommand,
                              std::vector<std::string>{"/bin/sh", "-c", c.script}, std::nullopt, std::nullopt,
                              60});
        POSIXLauncher launcher;
        SystemTrash trash;
        const DiskProtectedList list(h.home, {}, h.th.dataHome, h.home + "/.config");
        auto runner = h.runner(launcher, trash, list);
        EXPECT_EQ(runner.run(plan, std::nullopt, {}).at(i.id), c.result);
        EXPECT_EQ(CleanupLog(h.support).entries().back().result, c.result.logText());
    }
}

TEST(CleanupRunnerLive, StopEndsTheRunningGroupAndTheRun) {
    LiveHome h;
    CleanAction a;
    a.kind = CleanAction::Kind::toolCommand;
    CleanupPlan plan;
    plan.id = "P";
    plan.home = h.home;
    std::vector<DiskItem> items;
    for (const char* name : {"one", "two", "three"}) {
        items.push_back(h.item(name, a));
        plan.steps.push_back({items.back(), CleanupStep::Action::toolCommand,
                              std::vector<std::string>{"/bin/sh", "-c", "echo started; exec sleep 60"},
                              std::nullopt, std::nullopt, 120});
    }
    POSIXLauncher launcher;
    SystemTrash trash;
    const DiskProtectedList list(h.home, {}, h.th.dataHome, h.home + "/.config");
    auto runner = h.runner(launcher, trash, list);
    std::atomic<bool> sawOutput{false};
    std::thread stopper([&] {
        test::waitUntil([&] { return sawOutput.load(); }, std::chrono::seconds(60));
        runner.stop();
    });
    const auto results = runner.run(plan, std::nullopt, [&](const CleanupRunner::Event& e) {
        if (e.kind == CleanupRunner::Event::Kind::output) sawOutput = true;
    });
    stopper.join();
    EXPECT_TRUE(sawOutput);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.at(items[0].id), Result::stopped());
}

} // namespace
} // namespace havlorn
