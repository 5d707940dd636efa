// The dry run: one line per step and skipped item, previews of the tools that
// have one, and nothing changed on disk.
#include "HavlornCore/cleanup/CleanupDryRun.h"

#include "HavlornCore/system/SystemCommandRunner.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using Kind = CleanAction::Kind;
using Action = CleanupStep::Action;
using Outcome = CleanupDryRun::Line::Outcome;

// Starts no process: it notes each command with its time limit and gives back the same prepared
// answer, so a test can see what would have been run.
class RecordingRunner : public CommandRunning {
  public:
    CommandResult run(const std::vector<std::string>& argv, const CommandOptions& options) override {
        calls.push_back(argv);
        // -1 marks a call without a limit, so a forgotten timeout shows up in the comparison.
        timeouts.push_back(options.timeout.value_or(-1));
        return answer;
    }
    CommandResult answer{0, "would remove 3 files"};
    std::vector<std::vector<std::string>> calls;
    std::vector<double> timeouts;
};

// The id is what ties a rule to a step's ruleID; the other fields keep their defaults.
LeftoverRule rule(std::string id) {
    LeftoverRule r;
    r.id = std::move(id);
    return r;
}

struct Fixture {
    // home is built from dir, and the protected list from home, so these members have to stay in
    // this order.
    test::TempDir dir;
    std::string home = (dir / "home").string();
    // The ids that steps may refer to. A step with another id, such as "removed-rule", is skipped
    // as changed since the scan.
    LeftoverRuleSet rules{1,
                          std::nullopt,
                          {rule("go-modcache"), rule("go-buildcache"), rule("hf-cache"), rule("mlx-models"),
                           rule("wt"), rule("trash")}};
    DiskProtectedList protectedList{home, {}, home + "/.local/share", home + "/.config"};
    CleanupPlan plan;

    Fixture() {
        fs::create_directories(home);
        plan.id = "P";
        plan.home = home;
    }

    // Makes a real folder with one file, since a step whose path is missing is reported as already
    // gone.
    DiskItem item(const std::string& ruleID, const std::string& name, Kind kind = Kind::toolCommand) {
        DiskItem i;
        i.ruleID = ruleID;
        i.path = home + "/" + name;
        fs::create_directories(i.path);
        std::ofstream(i.path + "/f") << "x";
        i.id = ruleID + ":" + i.path;
        // Taken once the folder is complete, so it describes what the dry run will find on disk.
        i.identity = FileIdentity::of(i.path);
        i.clean.kind = kind;
        return i;
    }

    // The reference points into plan.steps and holds only until the next add(), which may move the
    // steps in memory.
    CleanupStep& add(DiskItem i, Action action, std::optional<std::vector<std::string>> argv = std::nullopt) {
        CleanupStep step;
        step.item = std::move(i);
        step.action = action;
        step.argv = std::move(argv);
        plan.steps.push_back(step);
        return plan.steps.back();
    }

    // No running processes and a fixed time keep the result independent of the machine. A null
    // runner means that no preview is run.
    std::vector<CleanupDryRun::Line> run(CommandRunning* runner) {
        return CleanupDryRun::run(plan, protectedList, rules, LivenessInput::nothingRunning(), runner,
                                  Timestamp::fromSecondsSince1970(1'800'000'000));
    }
};

TEST(CleanupDryRun, ToolPreviewsByRule) {
    const std::vector<std::string> go{"/usr/lib/go/bin/go", "clean", "-cache"};
    const std::vector<std::string> hf{"/usr/bin/huggingface-cli", "delete-cache"};
    struct Case {
        std::string rule;
        Action action;
        std::optional<std::vector<std::string>> argv;
        std::optional<std::vector<std::string>> preview;
    };
    // For go the preview keeps only the program and adds the arguments of the rule, so "-cache" in
    // argv still becomes "-modcache" for go-modcache. For hf the command gains "--dry-run". There
    // is no preview when the id differs in case, the action is not toolCommand, or argv is empty
    // or missing.
    const std::vector<Case> cases = {
        {"go-modcache", Action::toolCommand, go, {{go[0], "clean", "-n", "-modcache"}}},
        {"go-buildcache", Action::toolCommand, go, {{go[0], "clean", "-n", "-cache"}}},
        {"hf-cache", Action::toolCommand, hf, {{hf[0], "delete-cache", "--dry-run"}}},
        {"mlx-models", Action::toolCommand, hf, {{hf[0], "delete-cache", "--dry-run"}}},
        {"Go-Modcache", Action::toolCommand, go, std::nullopt},
        {"hf-cache", Action::trash, std::nullopt, std::nullopt},
        {"go-modcache", Action::gitWorktreeRemove, go, std::nullopt},
        {"go-modcache", Action::toolCommand, std::vector<std::string>{}, std::nullopt},
        {"go-modcache", Action::toolCommand, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Needs no plan and no disk: rule, action and argv alone decide the preview.
        CleanupStep step;
        step.item.ruleID = c.rule;
        step.action = c.action;
        step.argv = c.argv;
        EXPECT_EQ(CleanupDryRun::toolDryRun(step), c.preview) << c.rule;
    }
}

TEST(CleanupDryRun, ReportsEveryStepThenTheSkippedItemsAndChangesNothing) {
    Fixture f;
    RecordingRunner runner;
    const std::vector<std::string> go{"/usr/bin/go", "clean", "-cache"};
    f.add(f.item("go-buildcache", "go-build"), Action::toolCommand, go);
    f.add(f.item("trash", "caches/x y", Kind::trash), Action::trash);
    // The planner's fallback for a missing tool: a Trash move, no preview.
    f.add(f.item("hf-cache", "hf"), Action::trash);
    DiskItem gone = f.item("go-modcache", "mod");
    // Removed after its identity was taken, as when something else deletes the folder between the
    // scan and the run.
    fs::remove_all(gone.path);
    f.add(gone, Action::toolCommand, go);
    DiskItem ruleless = f.item("removed-rule", "r");
    f.add(ruleless, Action::trash);
    DiskItem worktree = f.item("wt", "wt", Kind::gitWorktreeRemove);
    const std::vector<std::string> git{"/usr/bin/git", "-C",     f.home + "/repo",
                                       "worktree",     "remove", worktree.path};
    f.add(worktree, Action::gitWorktreeRemove, git);
    DiskItem skipped = f.item("trash", "skipped");
    // copyOnly and holders are filled for the same item to show that they add no lines of their
    // own.
    f.plan.skipped.push_back({skipped, "Report only"});
    f.plan.copyOnly.push_back({skipped, "du -sh x"});
    f.plan.holders.push_back({12, 1, "x", skipped.id});

    const auto lines = f.run(&runner);

    // Six steps and one skipped item. The lines are indexed below, so a wrong count stops the test
    // here.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].outcome, Outcome::wouldRun("/usr/bin/go clean -cache"));
    EXPECT_EQ(lines[0].toolOutput, "would remove 3 files");
    EXPECT_EQ(lines[1].outcome, Outcome::wouldTrash("~/caches/x y"));
    EXPECT_EQ(lines[2].outcome, Outcome::wouldTrash("~/hf"));
    EXPECT_EQ(lines[3].outcome, Outcome::skip("Already gone"));
    EXPECT_EQ(lines[4].outcome, Outcome::skip("Its rule changed since the scan. Scan again."));
    EXPECT_EQ(lines[5].outcome.kind, Outcome::Kind::wouldRun);
    // Only the start is compared, as the rest contains the temporary paths.
    EXPECT_EQ(lines[5].outcome.text.rfind("/usr/bin/git -C ", 0), 0u);
    EXPECT_EQ(lines[6], (CleanupDryRun::Line{skipped, Outcome::skip("Report only"), std::nullopt}));
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_FALSE(lines[i].toolOutput) << i;
    EXPECT_EQ(lines[3].id(), gone.id);

    // Only the go-buildcache preview ran, with the minute's limit.
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0], (std::vector<std::string>{"/usr/bin/go", "clean", "-n", "-cache"}));
    EXPECT_EQ(runner.timeouts[0], 60);
    // The files behind two "would trash" lines are still in place after the run.
    EXPECT_TRUE(fs::exists(f.home + "/caches/x y/f"));
    EXPECT_TRUE(fs::exists(f.home + "/hf/f"));
}

TEST(CleanupDryRun, ShowsTrashPathsInHomeForm) {
    Fixture f;
    // A sibling whose name merely starts with the home stays as it is.
    fs::create_directories(f.home + "b/x");
    // Built by hand, because item() can only place things below the home.
    DiskItem outside;
    outside.ruleID = "trash";
    outside.path = f.home + "b/x";
    outside.identity = FileIdentity::of(outside.path);
    outside.clean.kind = Kind::trash;
    f.add(outside, Action::trash);
    f.add(f.item("trash", "Caches/x", Kind::trash), Action::trash);
    const auto lines = f.run(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    // The path continues the home's own name, as in ".../homeb/x". Comparing only the leading
    // characters would shorten it to "~b/x".
    EXPECT_EQ(lines[0].outcome, Outcome::wouldTrash(f.home + "b/x"));
    EXPECT_EQ(lines[1].outcome, Outcome::wouldTrash("~/Caches/x"));
}

TEST(CleanupDryRun, KeepsWhatARealPreviewPrinted) {
    Fixture f;
    const std::string script = (f.dir / "preview").string();
    // "long" prints 10,000 letters and then fails with status 1, while "quiet" succeeds without a
    // word.
    std::ofstream(script) << "#!/bin/sh\n"
                             "case \"$1\" in\n"
                             "  long) head -c 10000 /dev/zero | tr '\\0' 'a'; exit 1 ;;\n"
                             "  quiet) exit 0 ;;\n"
                             "  hang) exec sleep 120 ;;\n"
                             "esac\n";
    fs::permissions(script, fs::perms::owner_all);
    SystemCommandRunner runner;
    // Output is cut to 4,000 characters and kept in spite of status 1. An empty text says that the
    // preview ran and printed nothing, which is not the same as no output at all.
    for (const auto& [word, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"long", std::string(4000, 'a')}, {"quiet", std::string()}}) {
        SCOPED_TRACE(word);
        f.plan.steps.clear();
        // The preview adds "--dry-run" behind the command, so word still reaches the script as its
        // first argument.
        f.add(f.item("hf-cache", "hf"), Action::toolCommand, std::vector<std::string>{script, word});
        const auto lines = f.run(&runner);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].outcome, Outcome::wouldRun(script + " " + word));
        EXPECT_EQ(lines[0].toolOutput, expected);
    }
    // Without a runner nothing runs.
    EXPECT_FALSE(f.run(nullptr)[0].toolOutput);
}

TEST(CleanupDryRun, APreviewThatCannotRunLeavesNoOutput) {
    Fixture f;
    RecordingRunner runner;
    // A status of -1 means the command did not run properly, so its partial text is dropped,
    // whereas the output of a tool that ended with status 1 is kept.
    runner.answer = {-1, "partial"};
    f.add(f.item("go-modcache", "mod"), Action::toolCommand,
          std::vector<std::string>{"/usr/bin/go", "clean"});
    const auto lines = f.run(&runner);
    ASSERT_EQ(lines.size(), 1u);
    // The preview was tried, so the missing output comes from the answer and not from a step
    // without a preview.
    EXPECT_EQ(runner.calls.size(), 1u);
    EXPECT_FALSE(lines[0].toolOutput);
}

TEST(CleanupDryRun, AnEmptyPlanGivesNoLines) {
    Fixture f;
    // Neither steps nor skipped items, so there is nothing to report, and a missing runner does no
    // harm.
    EXPECT_TRUE(f.run(nullptr).empty());
}

} // namespace
} // namespace havlorn
