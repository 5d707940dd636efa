#include "HavlornCore/apps/UninstallRunner.h"

#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/disk/DiskSize.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace havlorn;
using namespace havlorn::test;

namespace {

using R = UninstallRunner::Result;
using K = UninstallTarget::Kind;

struct FakeRunning : RunningAppChecking {
    std::vector<RunningAppInfo> apps;
    int looksLeft = -1; // after terminate: looks until the instances are gone (-1: never)
    int terminated = 0;
    std::vector<RunningAppInfo> runningApps() override {
        if (terminated && looksLeft >= 0 && looksLeft-- == 0) apps.clear();
        return apps;
    }
    bool terminate(const RunningAppInfo&) override {
        ++terminated;
        return true;
    }
};

struct FakeAdmin : AdminTrashing {
    AdminTrashOutcome outcome;
    AdminTrashOutcome trash(const std::string&) override { return outcome; }
};

struct Runner : ::testing::Test, AppsFixture {
    std::string logDir = root + "/support";
    std::shared_ptr<FakeRunning> running = std::make_shared<FakeRunning>();
    std::shared_ptr<FakeAdmin> admin;
    std::map<std::string, int> denied; // path -> errno the mover throws
    std::vector<std::string> moved;
    std::vector<std::string> events;

    InstalledApp app;
    UninstallPlan plan;

    void SetUp() override {
        const auto image = appImage("Applications/Editor.AppImage");
        std::filesystem::create_directories(env.configHome + "/Editor");
        app.path = app.resolvedPath = image;
        app.name = "Editor";
        app.bundleID = "appimage:Editor.AppImage";
        plan.id = "PLAN";
        plan.home = home;
        plan.apps = {app};
        plan.targets = {
            {image, K::app, *FileIdentity::of(image), 10, image, *app.bundleID, "Editor"},
            {env.configHome + "/Editor", K::leftover, *FileIdentity::of(env.configHome + "/Editor"),
             std::nullopt, image, *app.bundleID, "Editor"},
        };
    }
    UninstallRunner runner(double timeout = 0.2) {
        auto mover = [this](const std::string& path, const FileIdentity&) -> std::string {
            if (denied.contains(path))
                throw std::system_error(denied[path], std::generic_category(), "rename");
            moved.push_back(path);
            return root + "/trash/" + std::to_string(moved.size());
        };
        return UninstallRunner(CleanupLog(logDir), mover, admin, running, env, timeout, 0.01);
    }
    std::map<std::string, R> run(bool quitFirst, bool useAdmin = false, double timeout = 0.2) {
        return runner(timeout).run(plan, quitFirst, useAdmin, [this](const UninstallRunner::Event& e) {
            static const char* kinds[] = {"quitting", "started", "finished"};
            events.push_back(std::string(kinds[static_cast<int>(e.kind)]) + " " + e.text);
        });
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> out;
        for (const auto& e : CleanupLog(logDir).entries())
            out.push_back(std::string(toString(e.phase)) + " " + e.path + " " + e.result.value_or("-"));
        return out;
    }
    std::string image() const { return plan.targets[0].path; }
};

} // namespace

TEST_F(Runner, MovesAppAndFilesWithAttemptAndResultLines) {
    const auto results = run(true);
    EXPECT_EQ(results.at(image()).kind, R::Kind::trashed);
    EXPECT_EQ(results.at(image()).trashPath, root + "/trash/1");
    EXPECT_EQ(results.at(env.configHome + "/Editor").kind, R::Kind::trashed);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"attempt ~/Applications/Editor.AppImage -",
                                                    "result ~/Applications/Editor.AppImage moved to Trash",
                                                    "attempt ~/.config/Editor -",
                                                    "result ~/.config/Editor moved to Trash"}));
    EXPECT_EQ(events, (std::vector<std::string>{"started " + image(), "finished " + image(),
                                                "started " + env.configHome + "/Editor",
                                                "finished " + env.configHome + "/Editor"}));
    EXPECT_EQ(UninstallRunner::summary(plan, results),
              "Moved Editor and 1 file (" + DiskSize::text(10) + ") to the Trash");
}

TEST_F(Runner, RunningAppThatCannotQuitIsHeldBackWithItsFiles) {
    running->apps = {{7, "Editor", std::nullopt, image(), false}};
    for (const bool quitFirst : {true, false}) {
        events.clear();
        const auto results = run(quitFirst);
        EXPECT_EQ(results.at(image()), R::skipped("Quit Editor first"));
        EXPECT_EQ(results.at(env.configHome + "/Editor"), R::skipped("Quit Editor first, so its files stay"));
        EXPECT_EQ(running->terminated, 0);
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(events.front(), "started " + image()); // no quitting event
    }
    EXPECT_EQ(logLines().front(), "result ~/Applications/Editor.AppImage skipped: Quit Editor first");
    EXPECT_EQ(logLines().size(), 4u);
}

TEST_F(Runner, QuitsAppsThatCanQuitAndWaitsForThem) {
    running->apps = {{7, "Editor", std::nullopt, image(), true}};
    running->looksLeft = 2;
    auto results = run(true);
    EXPECT_EQ(running->terminated, 1);
    EXPECT_EQ(events.front(), "quitting Editor");
    EXPECT_TRUE(results.at(image()).isTrashed());
    // One that never goes away is held back at the deadline.
    running->apps = {{7, "Editor", std::nullopt, image(), true}};
    running->looksLeft = -1;
    moved.clear();
    results = run(true, false, 0.05);
    EXPECT_EQ(results.at(image()), R::skipped("Quit Editor first"));
    EXPECT_TRUE(moved.empty());
}

TEST_F(Runner, PermissionRefusalsNeedAdminAndHoldTheFilesBack) {
    denied[image()] = EACCES;
    auto results = run(false);
    const std::string advice = "No permission to move Editor: remove it with administrator rights";
    EXPECT_EQ(results.at(image()), R::needsAdmin(advice));
    EXPECT_EQ(results.at(env.configHome + "/Editor"),
              R::skipped("Editor is still installed, so its files stay"));
    EXPECT_EQ(logLines()[1], "result ~/Applications/Editor.AppImage skipped: " + advice);

    // With a mover that can ask for consent.
    admin = std::make_shared<FakeAdmin>();
    admin->outcome = {AdminTrashOutcome::Kind::trashed, std::nullopt, {}};
    results = run(false, true);
    EXPECT_EQ(results.at(image()), R::trashedWithFinder(std::nullopt, std::nullopt));
    const auto entries = CleanupLog(logDir).entries();
    EXPECT_EQ(entries.back().action, "trash");
    EXPECT_EQ(entries[entries.size() - 3].action, "trash with Finder");
    EXPECT_FALSE(entries[entries.size() - 3].trashPath);
    admin->outcome = {AdminTrashOutcome::Kind::declined, std::nullopt, "no"};
    EXPECT_EQ(run(false, true).at(image()), R::needsAdmin(advice));

    // A file refused for permission fails with the system's words, never to the admin mover.
    denied.clear();
    denied[env.configHome + "/Editor"] = EPERM;
    results = run(false, true);
    EXPECT_EQ(results.at(env.configHome + "/Editor").kind, R::Kind::failed);
    EXPECT_NE(results.at(env.configHome + "/Editor").text.find("rename"), std::string::npos);
}

TEST_F(Runner, AnUnwritableLogMovesNothing) {
    writeFile(logDir, "a file where the log folder should be");
    const auto results = run(false);
    for (const auto& t : plan.targets)
        EXPECT_EQ(results.at(t.path), R::failed("couldn't write the cleanup log, so nothing moved"));
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(Runner, GuardRefusalsAreSkipsWithOneResultLine) {
    std::filesystem::remove(env.configHome + "/Editor");
    const auto results = run(false);
    EXPECT_EQ(results.at(env.configHome + "/Editor"), R::skipped("Already gone"));
    EXPECT_EQ(logLines().back(), "result ~/.config/Editor skipped: Already gone");
    EXPECT_EQ(logLines().size(), 3u);
}
