/*
 * Runs a hand-made plan of one app and its leftover folder through the uninstall runner, with
 * fakes for the running apps, the mover and the admin mover. Tests set up the fakes, call run, and
 * compare the result for a path, the events and the lines read back from the cleanup log. The fake
 * mover leaves the disk as it is, so one plan can run several times in a test. The log keeps
 * growing over those runs, and the lists of events and moves do too unless a test clears them.
 */
#include "HavlornCore/apps/UninstallRunner.h"

#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/disk/DiskSize.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <set>
#include <system_error>

using namespace havlorn;
using namespace havlorn::test;

namespace {

using R = UninstallRunner::Result;
using K = UninstallTarget::Kind;

// Stands in for the system's view of apps and processes. The list of apps decides who has to quit;
// the process list is for files in use.
struct FakeRunning : RunningAppChecking {
    std::vector<RunningAppInfo> apps;
    int looksLeft = -1; // after terminate: looks until the instances are gone (-1: never)
    int terminated = 0;
    std::vector<RunningAppInfo> runningApps() override {
        // Looks before the first terminate don't count. With looksLeft at 2, the next two looks
        // still find the app and the third clears the list. The counter then stands at -1, so apps
        // a test sets later stay.
        if (terminated && looksLeft >= 0 && looksLeft-- == 0) apps.clear();
        return apps;
    }
    // Accepts the request but leaves the list alone, like an app that takes a while to quit.
    bool terminate(const RunningAppInfo&) override {
        ++terminated;
        return true;
    }
    LivenessInput others = LivenessInput::nothingRunning();
    LivenessInput processes() override { return others; }
};

// Answers with whatever outcome the test has set, and moves nothing.
struct FakeAdmin : AdminTrashing {
    AdminTrashOutcome outcome;
    AdminTrashOutcome trash(const std::string&) override { return outcome; }
};

// The base with the folders is built before the members, so root and env can be used in their
// initial values.
struct Runner : ::testing::Test, AppsFixture {
    std::string logDir = root + "/support";
    std::shared_ptr<FakeRunning> running = std::make_shared<FakeRunning>();
    // Null unless a test sets it, so by default the runner has no admin mover to turn to.
    std::shared_ptr<FakeAdmin> admin;
    std::map<std::string, int> denied; // path -> errno the mover throws
    std::vector<std::string> moved;
    std::vector<std::string> events;

    InstalledApp app;
    UninstallPlan plan;

    // The app is the first target and its folder the second, tied to it by the image path. The
    // order matters: what happens to the app decides whether its files may go.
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
        // Notes the path and returns a numbered trash path, so the first move gives "/trash/1". A
        // refused path throws before it is noted, so moved lists successes alone. The error
        // carries an errno in the generic category, as a failed rename would.
        auto mover = [this](const std::string& path, const FileIdentity&) -> std::string {
            if (denied.contains(path))
                throw std::system_error(denied[path], std::generic_category(), "rename");
            moved.push_back(path);
            return root + "/trash/" + std::to_string(moved.size());
        };
        return UninstallRunner(CleanupLog(logDir), mover, admin, running, env, timeout, 0.01);
    }
    // Builds a new runner for each call, so changes to admin or the plan take effect on the next
    // run.
    std::map<std::string, R> run(bool quitFirst, bool useAdmin = false, double timeout = 0.2) {
        return runner(timeout).run(plan, quitFirst, useAdmin, [this](const UninstallRunner::Event& e) {
            // Indexed by the value of the event's kind, so the words must stay in the order of
            // that enum.
            static const char* kinds[] = {"quitting", "started", "finished"};
            events.push_back(std::string(kinds[static_cast<int>(e.kind)]) + " " + e.text);
        });
    }
    // Reads the log back from disk. An attempt has no result yet and shows "-". Entries of earlier
    // runs in the same test are included, so tests that run more than once look at the end of the
    // list.
    std::vector<std::string> logLines() {
        std::vector<std::string> out;
        for (const auto& e : CleanupLog(logDir).entries())
            out.push_back(std::string(toString(e.phase)) + " " + e.path + " " + e.result.value_or("-"));
        return out;
    }
    // Reads the first target, so it names the app only while the plan still starts with it.
    std::string image() const { return plan.targets[0].path; }
};

} // namespace

TEST_F(Runner, MovesAppAndFilesWithAttemptAndResultLines) {
    const auto results = run(true);
    EXPECT_EQ(results.at(image()).kind, R::Kind::trashed);
    EXPECT_EQ(results.at(image()).trashPath, root + "/trash/1");
    EXPECT_EQ(results.at(env.configHome + "/Editor").kind, R::Kind::trashed);
    // The attempt is logged before the move and the result after it, so an interrupted run would
    // leave an attempt without a result.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"attempt ~/Applications/Editor.AppImage -",
                                                    "result ~/Applications/Editor.AppImage moved to Trash",
                                                    "attempt ~/.config/Editor -",
                                                    "result ~/.config/Editor moved to Trash"}));
    EXPECT_EQ(events, (std::vector<std::string>{"started " + image(), "finished " + image(),
                                                "started " + env.configHome + "/Editor",
                                                "finished " + env.configHome + "/Editor"}));
    // The folder's size is unknown, so the total is the app's 10 bytes alone.
    EXPECT_EQ(UninstallRunner::summary(plan, results),
              "Moved Editor and 1 file (" + DiskSize::text(10) + ") to the Trash");
}

TEST_F(Runner, RunningAppThatCannotQuitIsHeldBackWithItsFiles) {
    // The last value says the app can't be asked to quit. Even with quitFirst it is never
    // terminated, and both settings must end the same way.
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
    // Two runs with two result lines each. An item held back gets no attempt line, as no move was
    // tried.
    EXPECT_EQ(logLines().size(), 4u);
}

TEST_F(Runner, QuitsAppsThatCanQuitAndWaitsForThem) {
    running->apps = {{7, "Editor", std::nullopt, image(), true}};
    // The app is still there for two looks after the request, so the move succeeds only if the
    // runner keeps looking.
    running->looksLeft = 2;
    auto results = run(true);
    EXPECT_EQ(running->terminated, 1);
    EXPECT_EQ(events.front(), "quitting Editor");
    EXPECT_TRUE(results.at(image()).isTrashed());
    // One that never goes away is held back at the deadline.
    running->apps = {{7, "Editor", std::nullopt, image(), true}};
    // terminated is still 1 from the first run, but -1 keeps the app in the list for good. The
    // short timeout keeps the wait brief.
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
    // The line before it is the attempt: the refusal came from the move itself, so the attempt had
    // already been logged.
    EXPECT_EQ(logLines()[1], "result ~/Applications/Editor.AppImage skipped: " + advice);

    // With a mover that can ask for consent.
    admin = std::make_shared<FakeAdmin>();
    // The mover still refuses the image, so a trashed result can only come from the admin mover.
    // It gives no trash path, and the result and log have none either.
    admin->outcome = {AdminTrashOutcome::Kind::trashed, std::nullopt, {}};
    results = run(false, true);
    EXPECT_EQ(results.at(image()), R::trashedWithFinder(std::nullopt, std::nullopt));
    const auto entries = CleanupLog(logDir).entries();
    EXPECT_EQ(entries.back().action, "trash");
    // The run ends with four entries: attempt and result for the app, then the same for its
    // folder. Third from the end is thus the app's result, which names the file manager, while the
    // folder went through the ordinary mover.
    EXPECT_EQ(entries[entries.size() - 3].action, "trash with the file manager");
    EXPECT_FALSE(entries[entries.size() - 3].trashPath);
    admin->outcome = {AdminTrashOutcome::Kind::declined, std::nullopt, "no"};
    // Declining consent gives the same advice as having no admin mover; the outcome's own text
    // "no" isn't shown.
    EXPECT_EQ(run(false, true).at(image()), R::needsAdmin(advice));

    // A file refused for permission fails with the system's words, never to the admin mover.
    denied.clear();
    // The app now moves, so its folder's turn comes. The admin mover is on offer, but the result
    // is a failure and not a request for admin rights.
    denied[env.configHome + "/Editor"] = EPERM;
    results = run(false, true);
    EXPECT_EQ(results.at(env.configHome + "/Editor").kind, R::Kind::failed);
    EXPECT_NE(results.at(env.configHome + "/Editor").text.find("rename"), std::string::npos);
}

TEST_F(Runner, AnUnwritableLogMovesNothing) {
    // A plain file where the folder belongs stops the log even for root, whom permission bits
    // wouldn't stop.
    writeFile(logDir, "a file where the log folder should be");
    const auto results = run(false);
    for (const auto& t : plan.targets)
        EXPECT_EQ(results.at(t.path), R::failed("couldn't write the cleanup log, so nothing moved"));
    EXPECT_TRUE(moved.empty());
    // Started and finished are still reported for both targets, so a listener sees each one end.
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(Runner, GuardRefusalsAreSkipsWithOneResultLine) {
    std::filesystem::remove(env.configHome + "/Editor");
    const auto results = run(false);
    EXPECT_EQ(results.at(env.configHome + "/Editor"), R::skipped("Already gone"));
    EXPECT_EQ(logLines().back(), "result ~/.config/Editor skipped: Already gone");
    // Attempt and result for the app, then a lone result for the folder: the guard refuses before
    // an attempt is logged.
    EXPECT_EQ(logLines().size(), 3u);
}

// What keeps a leftover in place: a running app that may own a folder of its
// name (here another version of the AppImage), or any process working in it,
// running from it or holding a file in it open.
TEST_F(Runner, ALeftoverInUseStays) {
    const std::string config = env.configHome + "/Editor";
    using P = LivenessInput::Process;
    struct Case {
        const char* name;
        std::vector<RunningAppInfo> apps;
        std::vector<P> processes;
        std::optional<std::string> user; // none: it moves
    };
    // The name "Editor-3.1-x86_" is 15 characters long, the most Linux keeps of a process name.
    // The expected user is "Editor-3.1-x86_64", so the full name comes from the path. "Editorial"
    // also starts with "Editor" but must not count as another version of it. The files and folders
    // named for the processes don't exist; their paths alone count.
    const Case cases[] = {
        {"nothing else runs", {}, {}, std::nullopt},
        {"another version of the AppImage",
         {{9, "Editor-3.1-x86_", std::nullopt, home + "/Downloads/Editor-3.1-x86_64.AppImage", false}},
         {},
         "Editor-3.1-x86_64"},
        {"an app of a longer name",
         {{9, "Editorial", "editorial", home + "/Editorial-1.0.AppImage", false}},
         {},
         std::nullopt},
        {"a file open inside",
         {},
         {P{"indexer", "/usr/bin/indexer", "/", std::nullopt, {config + "/db"}}},
         "indexer"},
        {"working inside", {}, {P{"sh", "/bin/sh", config + "/sub", std::nullopt}}, "sh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        running->apps = c.apps;
        running->others = LivenessInput(c.processes, std::set<std::string>{});
        moved.clear();
        const auto results = run(false);
        // What uses the folder doesn't hold back the app, which moves in each case.
        EXPECT_TRUE(results.at(image()).isTrashed()) << results.at(image()).logText();
        if (c.user) {
            EXPECT_EQ(results.at(config), R::skipped("In use by " + *c.user));
            EXPECT_EQ(moved, std::vector<std::string>{image()});
            EXPECT_EQ(logLines().back(), "result ~/.config/Editor skipped: In use by " + *c.user);
        } else {
            EXPECT_TRUE(results.at(config).isTrashed()) << results.at(config).logText();
        }
    }

    // A folder found under another of the app's names is held by an app
    // going by one of them: the AppImage's stem or its window class.
    const std::string named = env.dataHome + "/Editor Data";
    std::filesystem::create_directories(named);
    plan.apps[0].startupWMClass = "editor-main";
    plan.targets.push_back(
        {named, K::leftover, *FileIdentity::of(named), std::nullopt, image(), *app.bundleID, "Editor"});
    running->others = LivenessInput::nothingRunning();
    // The second app has nothing in common with Editor but its window class, and "Editor-Main"
    // matches "editor-main", so case is ignored. The third matches none of the names and lets the
    // folder go.
    const std::pair<RunningAppInfo, std::optional<std::string>> siblings[] = {
        {{9, "Editor-3.1-x86_", std::nullopt, home + "/Editor-3.1-x86_64.AppImage", false},
         "Editor-3.1-x86_64"},
        {{9, "em", std::nullopt, "/usr/bin/em", false, "Editor-Main"}, "em"},
        {{9, "other", "org.example.Other", "/usr/bin/other", false, "Other"}, std::nullopt},
    };
    for (const auto& [sibling, user] : siblings) {
        running->apps = {sibling};
        const auto result = run(false).at(named);
        if (user)
            EXPECT_EQ(result, R::skipped("In use by " + *user)) << *user;
        else
            EXPECT_TRUE(result.isTrashed()) << result.logText();
    }

    // An orphan is held the same way.
    const auto old = Timestamp::now().microsSince1970() / 1'000'000 - 30 * 86'400;
    const timeval times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimes(config.c_str(), times), 0);
    // An orphan has no app in the plan and no app path, so the open file is what holds it. The
    // second run uses the same plan without that process, and the folder goes.
    plan.apps.clear();
    plan.targets = {
        {config, K::orphan, *FileIdentity::of(config), std::nullopt, std::nullopt, "Editor", "Editor"}};
    running->apps.clear();
    running->others =
        LivenessInput({P{"indexer", "/usr/bin/indexer", "/", std::nullopt, {config + "/db"}}}, {});
    EXPECT_EQ(run(false).at(config), R::skipped("In use by indexer"));
    running->others = LivenessInput::nothingRunning();
    EXPECT_TRUE(run(false).at(config).isTrashed());
}
