// The runner's logic with a scripted launcher and a Trash that moves into a
// folder of the test: results, events, log lines and the guards.
#include "HavlornCore/cleanup/CleanupRunner.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <utility>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using Kind = CleanAction::Kind;
using Action = CleanupStep::Action;
using Result = CleanupRunner::StepResult;
using Phase = CleanupLogEntry::Phase;

struct Script {
    ProcessExit exit = ProcessExit::exited(0);
    std::vector<std::string> output;
    std::function<void()> duringRun; // runs inside wait()
};

class ScriptedProcess : public LaunchedProcess {
  public:
    explicit ScriptedProcess(Script script) : script_(std::move(script)) {}
    pid_t pid() const override { return 4242; }
    ProcessExit wait(double timeout, OutputLine onOutput) override {
        waitedWith = timeout;
        for (const auto& line : script_.output)
            onOutput(line);
        if (script_.duringRun) script_.duringRun();
        return stopCalled ? ProcessExit::stopped() : script_.exit;
    }
    void stop() override { stopCalled = true; }
    double waitedWith = 0;
    bool stopCalled = false;

  private:
    Script script_;
};

class ScriptedLauncher : public ProcessLaunching {
  public:
    std::shared_ptr<LaunchedProcess> launch(const std::vector<std::string>& argv,
                                            const std::optional<std::string>& cwd) override {
        launched.push_back(argv);
        cwds.push_back(cwd);
        if (argv.empty() || argv.front().front() != '/')
            throw std::system_error(ENOENT, std::generic_category());
        Script script = scripts.count(argv.front()) ? scripts[argv.front()] : Script{};
        auto process = std::make_shared<ScriptedProcess>(script);
        processes.push_back(process);
        return process;
    }
    std::map<std::string, Script> scripts;
    std::vector<std::vector<std::string>> launched;
    std::vector<std::optional<std::string>> cwds;
    std::vector<std::shared_ptr<ScriptedProcess>> processes;
};

// Moves into <dir>/bin, as a Trash would.
class FolderTrash : public Trashing {
  public:
    explicit FolderTrash(std::string bin) : bin_(std::move(bin)) { fs::create_directories(bin_); }
    std::string trash(const std::string& path) override {
        const std::string to = bin_ + "/" + fs::path(path).filename().string();
        fs::rename(path, to);
        moved.push_back(path);
        return to;
    }
    std::vector<std::string> moved;

  private:
    std::string bin_;
};

LeftoverRule rule(std::string id) {
    LeftoverRule r;
    r.id = std::move(id);
    return r;
}

struct Fixture {
    test::TempDir dir;
    std::string home = (dir / "home").string();
    std::string logDir = (dir / "support").string();
    ScriptedLauncher launcher;
    FolderTrash trash{(dir / "bin").string()};
    int archives = 0;
    std::function<void()> beforeCopy;
    Archiver archiver{[this](const std::string& from, const std::string& to) {
        ++archives;
        if (beforeCopy) beforeCopy();
        fs::copy(from, to, fs::copy_options::recursive);
    }};
    LeftoverRuleSet rules{1, std::nullopt, {rule("cache"), rule("claude-projects")}};
    DiskProtectedList protectedList{home, {"~/keep"}, home + "/.local/share", home + "/.config"};
    CleanupPlan plan;
    std::vector<CleanupRunner::Event> events;
    std::mutex eventsMutex;
    int livenessCalls = 0;

    Fixture() {
        fs::create_directories(home);
        fs::create_directories(logDir);
        plan.id = "PLAN";
        plan.home = home;
    }

    CleanupRunner runner(std::optional<std::string> logFolder = std::nullopt) {
        return CleanupRunner(CleanupLog(logFolder.value_or(logDir)), launcher, trash, archiver, protectedList,
                             rules, CleanupLogEntry::Trigger::manual, [this] {
                                 ++livenessCalls;
                                 return LivenessInput::nothingRunning();
                             });
    }

    DiskItem item(const std::string& name, std::string ruleID = "cache") {
        DiskItem i;
        i.ruleID = std::move(ruleID);
        i.path = home + "/" + name;
        fs::create_directories(i.path);
        std::ofstream(i.path + "/chat.jsonl") << "{}\n";
        i.id = i.ruleID + ":" + i.path;
        i.identity = FileIdentity::of(i.path);
        i.clean.kind = Kind::trash;
        i.uniqueBytes = 4096;
        return i;
    }

    CleanupStep& add(DiskItem i, Action action = Action::trash,
                     std::optional<std::vector<std::string>> argv = std::nullopt) {
        CleanupStep step;
        step.item = std::move(i);
        step.action = action;
        step.argv = std::move(argv);
        if (action != Action::trash) step.item.clean.kind = Kind::toolCommand;
        plan.steps.push_back(step);
        return plan.steps.back();
    }

    std::map<std::string, Result> run(CleanupRunner& r, std::optional<std::string> archive = std::nullopt) {
        return r.run(plan, archive, [this](const CleanupRunner::Event& e) {
            const std::lock_guard lock(eventsMutex);
            events.push_back(e);
        });
    }

    std::vector<CleanupLogEntry> logLines() { return CleanupLog(logDir).entries(); }
};

// Names in a folder, sorted; none when it does not exist.
std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CleanupRunner, ResultTexts) {
    EXPECT_EQ(Result::trashedTo("/t", std::nullopt).logText(), "moved to Trash");
    EXPECT_EQ(Result::archivedTo("/c", "/t", std::nullopt).logText(), "archived and moved to Trash");
    EXPECT_EQ(Result::failed("exit 2").logText(), "failed: exit 2");
    EXPECT_EQ(Result::skipped("Already gone").logText(), "skipped: Already gone");
    EXPECT_EQ(Result::done().logText(), "done");
    EXPECT_EQ(Result::stopped().logText(), "stopped");
    EXPECT_EQ(Result::timedOut().logText(), "timed out");
}

TEST(CleanupRunner, ARefusedArchiveFolderSkipsEveryStepWithoutLoggingOrActing) {
    struct Case {
        const char* name;
        std::function<std::string(Fixture&)> folder;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"inside an item", [](Fixture& f) { return f.home + "/chats/archive"; },
         "Pick an archive folder outside what's being cleaned up"},
        {"equal to an item, trailing slash", [](Fixture& f) { return f.home + "/chats/"; },
         "Pick an archive folder outside what's being cleaned up"},
        {"around an item", [](Fixture& f) { return f.home; },
         "Pick an archive folder outside what's being cleaned up"},
        {"reached through a link inside an item",
         [](Fixture& f) {
             fs::create_directory_symlink(f.home + "/chats", f.home + "/via");
             return f.home + "/via/sub";
         },
         "Pick an archive folder outside what's being cleaned up"},
        {"protected", [](Fixture& f) { return f.home + "/keep/archive"; },
         "Pick another archive folder: that one is protected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.add(f.item("chats", "claude-projects"));
        f.add(f.item("other"));
        auto r = f.runner();
        const auto results = f.run(r, c.folder(f));
        ASSERT_EQ(results.size(), 2u);
        for (const auto& [id, result] : results)
            EXPECT_EQ(result, Result::skipped(c.reason));
        ASSERT_EQ(f.events.size(), 2u);
        for (const auto& e : f.events)
            EXPECT_EQ(e.kind, CleanupRunner::Event::Kind::finished);
        EXPECT_TRUE(f.logLines().empty());
        EXPECT_TRUE(f.trash.moved.empty());
        EXPECT_EQ(f.livenessCalls, 0);
    }
    Fixture f;
    f.add(f.item("chats", "claude-projects"));
    EXPECT_EQ(f.runner().archiveProblem(f.home + "/Archive", f.plan), std::nullopt);
}

TEST(CleanupRunner, NothingToDoOrStoppedBeforeTheRunGivesNoEvents) {
    Fixture f;
    auto empty = f.runner();
    EXPECT_TRUE(f.run(empty).empty());
    f.add(f.item("a"));
    auto stopped = f.runner();
    stopped.stop();
    stopped.stop();
    EXPECT_TRUE(f.run(stopped).empty());
    EXPECT_TRUE(f.events.empty());
    EXPECT_TRUE(fs::exists(f.home + "/a"));
}

TEST(CleanupRunner, MapsHowACommandEnded) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        ProcessExit exit;
        Result result;
    };
    const std::vector<Case> cases = {
        {"exit 0", {"/usr/bin/tool", "clean"}, ProcessExit::exited(0), Result::done()},
        {"exit 2", {"/usr/bin/tool", "clean"}, ProcessExit::exited(2), Result::failed("exit 2")},
        {"killed from outside", {"/usr/bin/tool"}, ProcessExit::signalled(9), Result::failed("signal 9")},
        {"past its limit", {"/usr/bin/tool"}, ProcessExit::timedOut(), Result::timedOut()},
        {"status lost",
         {"/usr/bin/tool"},
         ProcessExit::unknownStatus(),
         Result::failed("exit status unknown")},
        {"relative program",
         {"tool", "clean"},
         ProcessExit::exited(0),
         Result::failed("couldn't start tool")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.launcher.scripts[c.argv.front()] = {c.exit, {}, {}};
        DiskItem i = f.item("proj/cache");
        i.projectPath = f.home + "/proj";
        f.add(i, Action::toolCommand, c.argv).timeout = 42;
        auto r = f.runner();
        const auto results = f.run(r);
        EXPECT_EQ(results.at(i.id), c.result);
        const auto lines = f.logLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].phase, Phase::attempt);
        EXPECT_FALSE(lines[0].result);
        EXPECT_EQ(lines[1].phase, Phase::result);
        EXPECT_EQ(lines[1].result, c.result.logText());
        EXPECT_EQ(lines[1].path, "~/proj/cache");
        EXPECT_EQ(lines[1].bytes, 4096u);
        EXPECT_EQ(lines[1].planID, "PLAN");
        if (!f.launcher.processes.empty()) {
            EXPECT_EQ(f.launcher.processes[0]->waitedWith, 42);
            EXPECT_EQ(f.launcher.cwds[0], f.home + "/proj");
        }
    }
}

TEST(CleanupRunner, MasksSecretsInTheLoggedActionAndTheOutput) {
    Fixture f;
    const std::string token = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";
    f.launcher.scripts["/usr/bin/hf"] = {ProcessExit::exited(0), {"using " + token, "plain line"}, {}};
    DiskItem i = f.item("hf");
    f.add(i, Action::toolCommand, std::vector<std::string>{"/usr/bin/hf", "--token", "s3cret", "delete"});
    auto r = f.runner();
    f.run(r);
    const auto lines = f.logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].action, "/usr/bin/hf --token \u2022\u2022\u2022 delete");
    std::vector<std::string> output;
    for (const auto& e : f.events)
        if (e.kind == CleanupRunner::Event::Kind::output) output.push_back(e.line);
    EXPECT_EQ(output, (std::vector<std::string>{"using \u2022\u2022\u2022", "plain line"}));
    ASSERT_EQ(f.events.size(), 4u);
    EXPECT_EQ(f.events.front().kind, CleanupRunner::Event::Kind::started);
    EXPECT_EQ(f.events.back(),
              (CleanupRunner::Event{CleanupRunner::Event::Kind::finished, i.id, {}, Result::done()}));
}

TEST(CleanupRunner, AStopDuringAStepEndsItAndStartsNoMore) {
    Fixture f;
    std::vector<DiskItem> items;
    for (int n = 1; n <= 5; ++n) {
        items.push_back(f.item("step" + std::to_string(n)));
        f.add(items.back(), Action::toolCommand,
              std::vector<std::string>{"/usr/bin/step" + std::to_string(n)});
    }
    auto r = f.runner();
    f.launcher.scripts["/usr/bin/step2"] = {ProcessExit::signalled(15), {}, [&r] { r.stop(); }};
    const auto results = f.run(r);
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(results.at(items[0].id), Result::done());
    EXPECT_EQ(results.at(items[1].id), Result::stopped());
    EXPECT_TRUE(f.launcher.processes[1]->stopCalled);
    EXPECT_EQ(f.launcher.launched.size(), 2u);
    EXPECT_EQ(f.events.size(), 4u);
}

TEST(CleanupRunner, AFailedStopFirstCommandMovesNothing) {
    struct Case {
        ProcessExit exit;
        Result result;
    };
    for (const Case& c :
         std::vector<Case>{{ProcessExit::exited(1),
                            Result::failed("/usr/bin/pkill didn't stop (failed: exit 1), so nothing moved")},
                           {ProcessExit::timedOut(),
                            Result::failed("/usr/bin/pkill didn't stop (timed out), so nothing moved")}}) {
        Fixture f;
        f.launcher.scripts["/usr/bin/pkill"] = {c.exit, {}, {}};
        DiskItem i = f.item("app");
        f.add(i).stopFirst = std::vector<std::string>{"/usr/bin/pkill", "-x", "app"};
        f.plan.steps.back().timeout = 600;
        auto r = f.runner();
        EXPECT_EQ(f.run(r).at(i.id), c.result);
        EXPECT_EQ(f.launcher.processes[0]->waitedWith, 120);
        EXPECT_TRUE(f.trash.moved.empty());
        const auto lines = f.logLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].action, "/usr/bin/pkill -x app, then trash");
        EXPECT_EQ(lines[1].result, c.result.logText());
    }
}

TEST(CleanupRunner, AFolderSwappedBeforeTheMoveIsLeftAlone) {
    Fixture f;
    DiskItem i = f.item("cache");
    // The stop command runs after the fresh look: it swaps the folder.
    f.launcher.scripts["/usr/bin/stop"] = {ProcessExit::exited(0), {}, [&] {
                                               fs::rename(i.path, f.home + "/was-cache");
                                               fs::create_directory(i.path);
                                           }};
    f.add(i).stopFirst = std::vector<std::string>{"/usr/bin/stop"};
    auto r = f.runner();
    EXPECT_EQ(f.run(r).at(i.id), Result::skipped("Changed since the scan"));
    EXPECT_TRUE(f.trash.moved.empty());
    EXPECT_EQ(f.logLines().back().result, "skipped: Changed since the scan");
}

TEST(CleanupRunner, FreshLookAndTerminalOnlyWriteOnlyAResultLine) {
    Fixture f;
    DiskItem gone = f.item("gone");
    fs::remove_all(gone.path);
    f.add(gone);
    DiskItem asks = f.item("asks");
    asks.clean.terminalOnly = true;
    f.add(asks, Action::toolCommand, std::vector<std::string>{"/usr/bin/asks"}).item.clean.terminalOnly =
        true;
    DiskItem relative = f.item("rel");
    relative.path = "rel";
    f.add(relative);
    auto r = f.runner();
    const auto results = f.run(r);
    EXPECT_EQ(results.at(gone.id), Result::skipped("Already gone"));
    EXPECT_EQ(results.at(asks.id),
              Result::skipped("This tool asks you to confirm, so it runs in a terminal only"));
    EXPECT_EQ(results.at(relative.id), Result::skipped("Protected: not a folder Havlorn cleans"));
    const auto lines = f.logLines();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines)
        EXPECT_EQ(line.phase, Phase::result);
    EXPECT_TRUE(f.launcher.launched.empty());
    EXPECT_EQ(f.livenessCalls, 3);
}

TEST(CleanupRunner, AnUnwritableLogStopsEveryStepFromActing) {
    Fixture f;
    const std::string notAFolder = (f.dir / "file").string();
    std::ofstream(notAFolder) << "x";
    DiskItem a = f.item("a");
    f.add(a).stopFirst = std::vector<std::string>{"/usr/bin/stop"};
    DiskItem b = f.item("b", "claude-projects");
    f.add(b);
    DiskItem c = f.item("c");
    f.add(c, Action::toolCommand, std::vector<std::string>{"/usr/bin/tool"});
    auto r = f.runner(notAFolder);
    const auto results = f.run(r, (f.dir / "archive").string());
    for (const auto& id : {a.id, b.id, c.id})
        EXPECT_EQ(results.at(id), Result::failed("couldn't write the cleanup log, so nothing ran"));
    EXPECT_TRUE(f.launcher.launched.empty());
    EXPECT_TRUE(f.trash.moved.empty());
    EXPECT_EQ(f.archives, 0);
}

TEST(CleanupRunner, ArchivesChatsOnlyWhenAFolderWasChosen) {
    for (const bool withArchive : {true, false}) {
        SCOPED_TRACE(withArchive);
        Fixture f;
        DiskItem chats = f.item("chats", "claude-projects");
        DiskItem cache = f.item("cache");
        f.add(chats);
        f.add(cache);
        const std::string archive = f.home + "/Archive";
        auto r = f.runner();
        const auto results = withArchive ? f.run(r, archive) : f.run(r);
        const std::string bin = (f.dir / "bin").string();
        if (withArchive)
            EXPECT_EQ(results.at(chats.id), Result::archivedTo(archive + "/chats", bin + "/chats",
                                                               FileIdentity::withTimes(bin + "/chats")));
        else
            EXPECT_EQ(results.at(chats.id),
                      Result::trashedTo(bin + "/chats", FileIdentity::withTimes(bin + "/chats")));
        EXPECT_EQ(results.at(cache.id),
                  Result::trashedTo(bin + "/cache", FileIdentity::withTimes(bin + "/cache")));
        EXPECT_EQ(fs::exists(archive + "/chats/chat.jsonl"), withArchive);

        const auto lines = f.logLines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0].action, withArchive ? "archive" : "trash");
        EXPECT_EQ(lines[2].action, "trash");
        EXPECT_EQ(lines[1].path, "~/chats");
        EXPECT_EQ(lines[1].trashPath, bin + "/chats");
        EXPECT_EQ(lines[1].trashIdentity, FileIdentity::withTimes(bin + "/chats"));
    }
}

// A folder swapped before the step moves is neither copied nor moved, and no
// copy is left behind to block the next run of the new folder.
TEST(CleanupRunner, ASwappedChatFolderLeavesNoArchiveCopy) {
    struct Case {
        const char* name;
        bool swapDuringCopy; // else the stop-first command swaps it, before the copy starts
    };
    for (const Case& c : {Case{"before the copy", false}, Case{"during the copy", true}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        DiskItem chats = f.item("chats", "claude-projects");
        const auto swap = [&] {
            fs::rename(chats.path, f.home + "/was-chats");
            fs::create_directory(chats.path);
            std::ofstream(chats.path + "/other.jsonl") << "other\n";
        };
        if (c.swapDuringCopy) {
            f.beforeCopy = [&, swapped = false]() mutable {
                if (!std::exchange(swapped, true)) swap();
            };
            f.add(chats);
        } else {
            f.launcher.scripts["/usr/bin/stop"] = {ProcessExit::exited(0), {}, swap};
            f.add(chats).stopFirst = std::vector<std::string>{"/usr/bin/stop"};
        }
        const std::string archive = f.home + "/Archive";
        auto r = f.runner();
        EXPECT_EQ(f.run(r, archive).at(chats.id), Result::skipped("Changed since the scan"));
        EXPECT_TRUE(f.trash.moved.empty());
        EXPECT_EQ(names(archive), std::vector<std::string>{});
        if (!c.swapDuringCopy) {
            EXPECT_EQ(f.archives, 0);
        }

        // The next run, of the folder now there, archives it.
        f.plan.steps.clear();
        chats.identity = FileIdentity::of(chats.path);
        f.add(chats);
        auto again = f.runner();
        const std::string bin = (f.dir / "bin").string();
        const Result second = f.run(again, archive).at(chats.id);
        EXPECT_EQ(second, Result::archivedTo(archive + "/chats", bin + "/chats",
                                             FileIdentity::withTimes(bin + "/chats")))
            << second.logText();
        EXPECT_EQ(names(archive + "/chats"), std::vector<std::string>{"other.jsonl"});
        EXPECT_EQ(names(archive), std::vector<std::string>{"chats"});
    }
}

TEST(CleanupRunner, AnExistingArchiveCopyKeepsTheItemInPlace) {
    Fixture f;
    DiskItem chats = f.item("chats", "claude-projects");
    f.add(chats);
    const std::string archive = f.home + "/Archive";
    fs::create_directories(archive + "/chats");
    auto r = f.runner();
    EXPECT_EQ(f.run(r, archive).at(chats.id), Result::failed("~/Archive/chats already exists"));
    EXPECT_TRUE(fs::exists(chats.path + "/chat.jsonl"));
    EXPECT_TRUE(f.trash.moved.empty());
}

} // namespace
} // namespace havlorn

namespace havlorn {
namespace {

TEST(CleanupRunner, ARelativeProjectFolderStartsNothing) {
    Fixture f;
    DiskItem i = f.item("proj/cache");
    i.projectPath = "proj";
    f.add(i, Action::toolCommand, std::vector<std::string>{"/usr/bin/tool"});
    auto r = f.runner();
    EXPECT_EQ(f.run(r).at(i.id), Result::failed("couldn't start /usr/bin/tool"));
    EXPECT_TRUE(f.launcher.launched.empty());
}

} // namespace
} // namespace havlorn
