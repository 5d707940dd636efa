// The planner and its fresh look, on real folders in a temporary home.
#include "HavlornCore/cleanup/CleanupPlanner.h"

#include "HavlornCore/disk/ToolLocator.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornCore/system/CommandRunning.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using Kind = CleanAction::Kind;
using Action = CleanupStep::Action;

// Tools on PATH from a table: each name a link in a private bin folder to
// the program given, PATH that folder alone while this lives.
class TableTools {
  public:
    // A link's name and its target need not match: {"npm", "/bin/true"} makes a link called npm
    // that runs /bin/true, so a test can have any tool present without installing it.
    explicit TableTools(const std::map<std::string, std::string>& tools) {
        for (const auto& [name, target] : tools)
            fs::create_symlink(target, bin_ / name);
        // PATH is replaced, not extended, so a tool that happens to be installed on the machine
        // can't turn up and change a result.
        environment_.set("PATH", bin_.path().string());
    }
    // Gives the path of the link itself, not of its target. Plans are compared with this path, so
    // with go linked to /bin/true the expected first word is the go link in the private folder.
    std::string path(const std::string& name) const { return (bin_ / name).string(); }
    ToolLocator& locator() { return locator_; }

  private:
    // Starts no process: whatever the command, the answer is a default-constructed CommandResult,
    // so no real shell or tool can influence a lookup.
    class NoRunner : public CommandRunning {
      public:
        CommandResult run(const std::vector<std::string>&, const CommandOptions&) override { return {}; }
    };
    // The order of these members matters. The locator is built with the runner, so the runner must
    // come before it, and destruction runs backwards, so the environment goes before the folder
    // that PATH names.
    test::TempDir bin_;
    test::ScopedEnvironment environment_;
    NoRunner runner_;
    ToolLocator locator_{runner_, std::nullopt};
};

// Fills in the id and leaves the rest of the rule at its defaults, so the tests depend on whether
// a rule is found, not on what it says.
LeftoverRule rule(std::string id) {
    LeftoverRule r;
    r.id = std::move(id);
    return r;
}

// A temporary home with a rule set and a protected list that point into it. Members are built in
// the order written: home needs dir, and the protected list needs home, so they can't be
// rearranged freely. Tests build an item, change the disk or the item, then call look() for a
// single verdict or planner() for a whole plan.
struct Fixture {
    test::TempDir dir;
    std::string home = (dir / "home").string();
    // These four ids are the known rules. A test that wants a missing rule gives its item another
    // id, such as "removed" or "gone".
    LeftoverRuleSet rules{1, std::nullopt, {rule("cache"), rule("chats"), rule("wt"), rule("docker")}};
    DiskProtectedList protectedList{home, {"~/keep"}, home + "/.local/share", home + "/.config"};
    // A fixed time passed in by hand, so a plan's createdAt can be compared exactly.
    Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);

    Fixture() { fs::create_directories(home); }

    // Missing parents are created too, so "keep/cache" works as a name. The folder is never left
    // empty: the chat test relies on the file called "file" being there to change its time.
    std::string folder(const std::string& name) {
        const std::string path = home + "/" + name;
        fs::create_directories(path);
        std::ofstream(path + "/file") << "x";
        return path;
    }

    // An item as the scan would record it for an existing folder.
    DiskItem item(const std::string& name, Kind kind, std::string ruleID = "cache") {
        DiskItem i;
        i.ruleID = std::move(ruleID);
        i.path = folder(name);
        // The id is put together here and does not follow later edits. item("cache", Kind::trash)
        // gives "cache:" and the folder's path, and a test that then changes path or ruleID keeps
        // that old id.
        i.id = i.ruleID + ":" + i.path;
        i.tool = name;
        // Read after folder() has made the folder, since there must be something on disk to
        // identify. A test that points the item at another folder has to read the identity again,
        // or the item would no longer match its folder.
        i.identity = FileIdentity::of(i.path);
        i.clean.kind = kind;
        return i;
    }

    // The rule is looked up at the time of the call, so a ruleID changed by the test takes effect.
    // Leaving forTrash empty judges the item by its own kind; true asks whether it could be moved
    // to the Trash, even if its kind is a command.
    CleanupPlanner::Preflight look(const DiskItem& i, std::optional<bool> forTrash = std::nullopt,
                                   const LivenessInput& input = LivenessInput::nothingRunning()) {
        return CleanupPlanner::preflight(i, protectedList, rules[i.ruleID], input, forTrash, now);
    }

    // Passing null for tools stands for having no locator, in which case the tests expect tools to
    // be reported as not installed.
    CleanupPlanner planner(ToolLocator* tools) { return CleanupPlanner(home, protectedList, rules, tools); }
};

// Sets access and modification time together, in whole seconds: the casts drop any fraction. The
// ASSERT needs a void function and, on failure, leaves just this helper, so the calling test
// carries on.
void setModified(const std::string& path, Timestamp at) {
    const struct utimbuf times {
        static_cast<time_t>(at.secondsSince1970()), static_cast<time_t>(at.secondsSince1970())
    };
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(CleanupPlannerPreflight, RefusesAnItemThatIsNoLongerWhatTheScanSaw) {
    struct Case {
        const char* name;
        std::function<void(Fixture&, DiskItem&)> change;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](Fixture&, DiskItem&) {}, ""},
        {"rule gone, folder gone too",
         [](Fixture&, DiskItem& i) {
             // Both the rule and the folder are gone, and the expected reason names the rule. This
             // fixes the order of the checks: the rule is judged before the disk.
             i.ruleID = "removed";
             fs::remove_all(i.path);
         },
         "Its rule changed since the scan. Scan again."},
        {"deleted", [](Fixture&, DiskItem& i) { fs::remove_all(i.path); }, "Already gone"},
        {"replaced by a link",
         [](Fixture& f, DiskItem& i) {
             fs::remove_all(i.path);
             // The link leads to a real folder, so a check that followed it would find nothing
             // missing. The look has to examine the link itself.
             fs::create_directory_symlink(f.folder("elsewhere"), i.path);
         },
         "Changed since the scan: it's a symlink now"},
        {"deleted and recreated",
         [](Fixture& f, DiskItem& i) {
             // The old folder is moved aside rather than deleted. While it exists its inode stays
             // in use, so the new folder can't be given the same number and pass for the old one.
             fs::rename(i.path, f.home + "/moved");
             fs::create_directory(i.path);
         },
         "Changed since the scan"},
        {"no identity recorded", [](Fixture&, DiskItem& i) { i.identity.reset(); },
         "Couldn't confirm it's the same folder. Scan again."},
        {"protected by the user",
         [](Fixture& f, DiskItem& i) {
             i.path = f.folder("keep/cache");
             // With the identity read again, the folder matches its record, and the protected
             // "~/keep" above it is what remains to refuse it.
             i.identity = FileIdentity::of(i.path);
         },
         "Protected by you"},
        {"a process works inside", [](Fixture&, DiskItem&) {}, "vim is running in this folder"},
        {"relative trash path", [](Fixture&, DiskItem& i) { i.path = "cache"; },
         "Protected: not a folder Havlorn cleans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, because the changes delete, move and link folders that the
        // next case expects intact.
        Fixture f;
        DiskItem i = f.item("cache", Kind::trash);
        c.change(f, i);
        LivenessInput input = LivenessInput::nothingRunning();
        // Handled here because the change callbacks don't receive the liveness input. The program
        // itself lies outside the folder; the path under the item is what ties the process to it,
        // and that subfolder need not exist on disk.
        if (std::string(c.name) == "a process works inside")
            input.processes.push_back({"vim", "/usr/bin/vim", i.path + "/sub", std::nullopt});
        const auto verdict = f.look(i, std::nullopt, input);
        EXPECT_EQ(verdict.skipReason.value_or(""), c.reason);
    }
}

TEST(CleanupPlannerPreflight, ARepoInsideMayBeRunButNotTrashed) {
    Fixture f;
    DiskItem i = f.item("project/build", Kind::toolCommand);
    // An empty .git folder is enough to count as a repo. The two looks that follow differ only in
    // forTrash, so the refusal comes from the move, not from the item's kind.
    fs::create_directories(i.path + "/.git");
    EXPECT_TRUE(f.look(i).isOK());
    EXPECT_EQ(f.look(i, true).skipReason.value_or(""), DiskProtectedList::holdsGitRepo);
}

TEST(CleanupPlannerPreflight, AChatUsedMoreThanASecondAfterTheScanIsLeftAlone) {
    Fixture f;
    DiskItem i = f.item("chats", Kind::trash, "chats");
    i.category = DiskCategory::agentHistory;
    i.modified = Timestamp::fromSecondsSince1970(1'700'000'000);
    for (const auto& [later, reason] : std::vector<std::pair<double, std::string>>{
             {0, ""}, {1.0, ""}, {2.0, "Changed since the scan: a chat here was used again"}}) {
        SCOPED_TRACE(later);
        // The item keeps the scan's time and the file moves ahead of it: 1,700,000,001 still
        // passes, 1,700,000,002 is refused.
        setModified(i.path + "/file", *i.modified + later);
        // The folder was created just now, so its own time is far past the recorded one. Setting
        // it back leaves the file inside as the one thing that can look newer, which shows that
        // the look goes into the folder.
        setModified(i.path, *i.modified);
        EXPECT_EQ(f.look(i).skipReason.value_or(""), reason);
    }
}

TEST(CleanupPlannerPreflight, AnItemOffDiskIsJudgedByItsRuleAndLivenessOnly) {
    Fixture f;
    // Built by hand, with no identity and a path that is not a place on disk. A trash item without
    // an identity would be refused, but this one passes as a command.
    DiskItem i;
    i.ruleID = "docker";
    i.path = "docker:images";
    i.clean.kind = Kind::toolCommand;
    EXPECT_TRUE(f.look(i).isOK());
    i.ruleID = "gone";
    EXPECT_EQ(f.look(i).skipReason.value_or(""), "Its rule changed since the scan. Scan again.");
    // Moving it would act relative to the working folder.
    i.ruleID = "docker";
    EXPECT_EQ(f.look(i, true).skipReason.value_or(""), DiskProtectedList::notCleanable);
}

TEST(CleanupPlannerPreflight, PruneLooksAtTheMainRepoAndTheStalePathStayingGone) {
    struct Case {
        const char* name;
        std::function<void(Fixture&, DiskItem&)> change;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"stale path gone, repo there", [](Fixture&, DiskItem&) {}, ""},
        {"something new at the stale path",
         [](Fixture& f, DiskItem& i) { f.folder(fs::path(i.path).filename()); }, "Changed since the scan"},
        {"repo gone", [](Fixture&, DiskItem& i) { fs::remove_all(*i.mainRepoPath); },
         "Couldn't find the main repo"},
        {"repo now a link",
         [](Fixture& f, DiskItem& i) {
             fs::remove_all(*i.mainRepoPath);
             fs::create_directory_symlink(f.folder("other"), *i.mainRepoPath);
         },
         "Changed since the scan: it's a symlink now"},
        {"repo protected", [](Fixture& f, DiskItem& i) { i.mainRepoPath = f.folder("keep/repo"); },
         "Protected by you"},
        {"relative repo", [](Fixture&, DiskItem& i) { i.mainRepoPath = "repo"; },
         "Protected: not a folder Havlorn cleans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Not made with item(), which would create a folder at the very path that has to be
        // missing. Only the main repo exists on disk.
        DiskItem i;
        i.ruleID = "wt";
        i.path = f.home + "/stale-worktree";
        i.mainRepoPath = f.folder("repo");
        i.clean.kind = Kind::gitWorktreePrune;
        c.change(f, i);
        EXPECT_EQ(f.look(i).skipReason.value_or(""), c.reason);
    }
}

TEST(CleanupPlanner, AnEmptyListGivesAnEmptyPlanWithANewID) {
    Fixture f;
    const auto planner = f.planner(nullptr);
    const CleanupPlan a = planner.make({}, LivenessInput::nothingRunning(), nullptr, f.now);
    const CleanupPlan b = planner.make({}, LivenessInput::nothingRunning(), nullptr, f.now);
    EXPECT_EQ(a.createdAt, f.now);
    EXPECT_EQ(a.home, f.home);
    EXPECT_TRUE(a.steps.empty() && a.skipped.empty() && a.copyOnly.empty() && a.holders.empty());
    // Both plans come from the same input and the same time, so the id can't be derived from those
    // alone.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.id.size(), 36u);
}

TEST(CleanupPlanner, SortsItemsIntoStepsSkipsAndCopyLines) {
    Fixture f;
    TableTools table({{"npm", "/bin/true"}, {"git", "/bin/true"}, {"pkill", "/bin/true"}});
    ToolLocator& tools = table.locator();

    DiskItem reportOnly = f.item("r", Kind::copyOnly);
    // The item has a command and a copy kind, yet it is expected among the skips: report-only
    // safety outweighs the kind.
    reportOnly.safety = DiskSafety::reportOnly;
    reportOnly.clean.argv = std::vector<std::string>{"du", "{path}"};
    DiskItem copy = f.item("c", Kind::copyOnly);
    copy.clean.argv = std::vector<std::string>{"du", "-sh", "{path}"};
    DiskItem refusedCopy = f.item("rc", Kind::copyOnly);
    refusedCopy.clean.argv = std::vector<std::string>{"rm", "{path}"};
    // This item is expected in none of the three lists. Seven items go in, and one copy line,
    // three skips and two steps come out.
    refusedCopy.path = "all";
    DiskItem none = f.item("n", Kind::none);
    DiskItem tool = f.item("t", Kind::toolCommand);
    tool.clean.argv = std::vector<std::string>{"npm", "cache", "clean", "--force"};
    DiskItem gone = f.item("g", Kind::trash);
    // Deleted after item() has recorded its identity, as when a folder disappears between the scan
    // and the plan.
    fs::remove_all(gone.path);
    DiskItem trash = f.item("tr", Kind::trash);
    trash.clean.stopFirst = std::vector<std::string>{"pkill", "-x", "thing"};

    const CleanupPlan plan = f.planner(&tools).make({reportOnly, copy, refusedCopy, none, tool, gone, trash},
                                                    LivenessInput::nothingRunning(), nullptr, f.now);

    ASSERT_EQ(plan.copyOnly.size(), 1u);
    EXPECT_EQ(plan.copyOnly[0].item.id, copy.id);
    // The path is put in place of {path} and quoted for a shell, since this line is meant to be
    // copied as text. Steps keep their arguments as separate words instead.
    EXPECT_EQ(plan.copyOnly[0].command, "du -sh '" + copy.path + "'");

    ASSERT_EQ(plan.skipped.size(), 3u);
    EXPECT_EQ(plan.skipped[0], (CleanupPlan::Skip{reportOnly, "Report only"}));
    EXPECT_EQ(plan.skipped[1], (CleanupPlan::Skip{none, "Report only"}));
    EXPECT_EQ(plan.skipped[2], (CleanupPlan::Skip{gone, "Already gone"}));

    ASSERT_EQ(plan.steps.size(), 2u);
    EXPECT_EQ(plan.steps[0].action, Action::toolCommand);
    // The first word is replaced by the located path and the arguments stay as they were. The same
    // holds for the stop-first command below.
    EXPECT_EQ(plan.steps[0].argv, (std::vector<std::string>{table.path("npm"), "cache", "clean", "--force"}));
    EXPECT_EQ(plan.steps[0].timeout, 600);
    EXPECT_EQ(plan.steps[1].action, Action::trash);
    EXPECT_EQ(plan.steps[1].stopFirst, (std::vector<std::string>{table.path("pkill"), "-x", "thing"}));
    EXPECT_FALSE(plan.steps[1].argv);
}

TEST(CleanupPlanner, ChoosesEachKindsStepWithAndWithoutTools) {
    struct Case {
        const char* name;
        std::function<void(Fixture&, DiskItem&)> shape;
        bool withTools;
        std::optional<Action> action; // none: skipped
        std::string text;             // the skip reason, or the step's note / first word
        // Skipped cases put 0 here, which is never compared because the loop moves on before the
        // timeout check.
        double timeout;
    };
    const auto toolItem = [](Fixture&, DiskItem& i) {
        i.clean.kind = Kind::toolCommand;
        i.clean.argv = std::vector<std::string>{"go", "clean", "-cache"};
    };
    const auto missingTool = [](Fixture&, DiskItem& i) {
        i.clean.kind = Kind::toolCommand;
        // The table has no zig, and PATH holds the table's folder alone, so this tool is missing
        // on any machine.
        i.clean.argv = std::vector<std::string>{"zig", "clean"};
    };
    const auto worktree = [](Fixture& f, DiskItem& i) {
        i.ruleID = "wt";
        i.clean.kind = Kind::gitWorktreeRemove;
        i.mainRepoPath = f.folder("repo");
    };
    TableTools table({{"go", "/bin/true"}, {"git", "/usr/bin/git"}, {"pkill", "/bin/true"}});
    const std::string go = table.path("go");
    const std::vector<Case> cases = {
        {"located tool", toolItem, true, Action::toolCommand, go, 600},
        {"docker tool",
         [&](Fixture& f, DiskItem& i) {
             toolItem(f, i);
             i.category = DiskCategory::docker;
         },
         true, Action::toolCommand, go, 900},
        {"simctl tool",
         [&](Fixture& f, DiskItem& i) {
             toolItem(f, i);
             // The command still starts with go. The longer limit follows from the item's tool
             // field, not from the command's first word.
             i.tool = "simctl";
         },
         true, Action::toolCommand, go, 900},
        {"missing tool falls back to the Trash", missingTool, true, Action::trash,
         "zig isn't installed, so this moves to the Trash", 600},
        {"no locator, docker: still 600 for the Trash",
         [&](Fixture& f, DiskItem& i) {
             toolItem(f, i);
             // Docker raises the limit for a command, but this item ends up in the Trash, where
             // 600 applies. The table does hold go; without a locator it still counts as not
             // installed.
             i.category = DiskCategory::docker;
         },
         false, Action::trash, "go isn't installed, so this moves to the Trash", 600},
        {"missing tool on a folder holding a repo",
         [&](Fixture& f, DiskItem& i) {
             missingTool(f, i);
             // The repo sits one level down, so the fallback to the Trash is ruled out as well.
             // The reason given is the missing tool, not the repo.
             fs::create_directories(i.path + "/x/.git");
         },
         true, std::nullopt, "zig isn't installed", 0},
        {"tool command without a command", [](Fixture&, DiskItem& i) { i.clean.kind = Kind::toolCommand; },
         true, std::nullopt, "No command for this item", 0},
        {"stop-first tool missing",
         [](Fixture&, DiskItem& i) {
             // The kind stays trash, which needs no tool of its own. The item is skipped all the
             // same, because it may not be moved before its stop command can run.
             i.clean.stopFirst = std::vector<std::string>{"nope", "x"};
         },
         true, std::nullopt, "nope isn't on your PATH, so Havlorn can't stop it first", 0},
        {"stop-first without locator",
         [](Fixture&, DiskItem& i) { i.clean.stopFirst = std::vector<std::string>{"pkill"}; }, false,
         std::nullopt, "pkill isn't on your PATH, so Havlorn can't stop it first", 0},
        {"worktree", worktree, true, Action::gitWorktreeRemove, table.path("git"), 600},
        {"worktree without git", worktree, false, std::nullopt, "git isn't installed", 0},
        {"worktree without its repo",
         [&](Fixture& f, DiskItem& i) {
             worktree(f, i);
             // Git can't be found in this case either, since there is no locator. Expecting the
             // repo reason shows that the repo is checked before git.
             i.mainRepoPath.reset();
         },
         false, std::nullopt, "Couldn't find the main repo", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ToolLocator& tools = table.locator();
        DiskItem i = f.item("cache", Kind::trash);
        c.shape(f, i);
        const CleanupPlan plan = f.planner(c.withTools ? &tools : nullptr)
                                     .make({i}, LivenessInput::nothingRunning(), nullptr, f.now);
        if (!c.action) {
            ASSERT_EQ(plan.skipped.size(), 1u);
            EXPECT_EQ(plan.skipped[0].reason, c.text);
            EXPECT_TRUE(plan.steps.empty());
            continue;
        }
        ASSERT_EQ(plan.steps.size(), 1u);
        const CleanupStep& step = plan.steps[0];
        EXPECT_EQ(step.action, *c.action);
        EXPECT_EQ(step.timeout, c.timeout);
        if (step.action == Action::trash) {
            EXPECT_EQ(step.note.value_or(""), c.text);
            EXPECT_FALSE(step.argv);
        } else {
            ASSERT_TRUE(step.argv);
            EXPECT_EQ(step.argv->front(), c.text);
        }
    }
}

TEST(CleanupPlanner, WorktreeStepRunsGitWithHooksAndMonitorOff) {
    Fixture f;
    TableTools table(std::map<std::string, std::string>{{"git", "/usr/bin/git"}});
    ToolLocator& tools = table.locator();
    DiskItem i = f.item("wt", Kind::gitWorktreeRemove, "wt");
    i.mainRepoPath = f.folder("repo");
    const CleanupPlan plan = f.planner(&tools).make({i}, LivenessInput::nothingRunning(), nullptr, f.now);
    ASSERT_EQ(plan.steps.size(), 1u);
    // The -c settings come before the subcommand and hold for this one call: hooks are looked up
    // where there are none, and the file monitor is off, so the repo's own configuration can't
    // start programs through them. -C runs git from the main repo. There is no --force, so git
    // itself refuses a worktree with modified or untracked files.
    EXPECT_EQ(plan.steps[0].argv,
              (std::vector<std::string>{table.path("git"), "-c", "core.hooksPath=/dev/null", "-c",
                                        "core.fsmonitor=false", "-C", *i.mainRepoPath, "worktree", "remove",
                                        i.path}));
}

TEST(CleanupPlanner, NamesTheProcessesHoldingASkippedFolder) {
    Fixture f;
    DiskItem held = f.item("held", Kind::trash);
    DiskItem free = f.item("free", Kind::trash);
    const auto record = [](std::int32_t pid, std::string name, std::string path) {
        ProcessRecord r;
        // The second number is 1000 plus the pid, so 40 gives 1040 and 900 gives 1900. The
        // expected holders carry both numbers.
        r.identity = {pid, 1000u + static_cast<std::uint64_t>(pid)};
        r.name = std::move(name);
        r.path = std::move(path);
        return r;
    };
    // Pid 900 is listed first, yet the holders are expected with 40 first, so the result doesn't
    // simply follow the snapshot's order. The third process runs from outside the folder and must
    // not appear.
    const ProcessSnapshot snapshot(f.now, {record(900, "late", held.path + "/bin/late"),
                                           record(40, "early", held.path + "/early"),
                                           record(50, "elsewhere", "/usr/bin/elsewhere")});
    LivenessInput input = LivenessInput::nothingRunning();
    // Two sources are at work: this input decides the skip, while the holders come from the
    // snapshot. That is why "late" is listed as a holder although the input doesn't mention it.
    input.processes.push_back({"early", held.path + "/early", std::nullopt, std::nullopt});

    const auto planner = f.planner(nullptr);
    const CleanupPlan plan = planner.make({held, free}, input, &snapshot, f.now);
    ASSERT_EQ(plan.skipped.size(), 1u);
    EXPECT_EQ(plan.skipped[0].reason, "early runs from here");
    EXPECT_EQ(plan.holders,
              (std::vector<CleanupPlan::Holder>{{40, 1040, "early", held.id}, {900, 1900, "late", held.id}}));
    // The same folder is still held according to the input, but without a snapshot there is
    // nothing to take the holders from.
    EXPECT_TRUE(planner.make({held, free}, input, nullptr, f.now).holders.empty());
}

} // namespace
} // namespace havlorn
