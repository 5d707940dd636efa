// Cleanup runs through the storage state for real: the real runner and
// launcher running /bin/sh stubs, the freedesktop Trash of a temporary
// XDG_DATA_HOME read back with trash-list, put back, and the terminal
// hand-over to a stub terminal that records what it was given.
#include "Havlorn/State/support/StorageHome.h"

#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace havlorn {
namespace {

using test::DiskHarness;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string rather than an error, so a caller that
// cares about the difference has to check for the file itself, as the terminal test does with
// fs::exists.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// HOME and XDG_DATA_HOME both point into the temporary home, so the listing shows that home's
// Trash and not the one of whoever runs the tests. The output goes through a file that is read
// once the child has exited. A test that lists twice relies on the log holding just the latest
// run, because it checks that a path has disappeared.
std::string trashList(const test::StorageHome& home) {
    const fs::path log = home.dir / "trash-list.out";
    test::ChildProcess child({"/usr/bin/trash-list"}, log.string(),
                             {{"HOME", home.home}, {"XDG_DATA_HOME", home.home + "/.local/share"}});
    EXPECT_EQ(child.wait(60), 0);
    return readText(log);
}

// An item of a shipped rule at a real folder, with its identity.
DiskItem folderItem(const test::StorageHome& home, const std::string& rule, const std::string& relative,
                    CleanAction::Kind kind) {
    DiskItem item;
    item.ruleID = rule;
    item.path = home.home + "/" + relative;
    // The file is written before FileIdentity::of is called below, because the identity is taken
    // from the folder on disk and there has to be one by then.
    test::writeBytes(fs::path(item.path) / "data", 100);
    item.id = rule + ":" + item.path;
    item.label = relative;
    item.identity = FileIdentity::of(item.path);
    item.clean.kind = kind;
    item.safety = DiskSafety::safe;
    return item;
}

// The whole script travels as a single argument to sh -c, so loops and semicolons need no further
// quoting. The terminal test passes an empty script and replaces argv afterwards, keeping the rest
// of the step.
CleanupStep commandStep(DiskItem item, std::string script, double timeout = 600) {
    CleanupStep step;
    step.item = std::move(item);
    step.action = CleanupStep::Action::toolCommand;
    step.argv = std::vector<std::string>{"/bin/sh", "-c", std::move(script)};
    step.timeout = timeout;
    return step;
}

CleanupStep trashStep(DiskItem item) {
    CleanupStep step;
    step.item = std::move(item);
    step.action = CleanupStep::Action::trash;
    return step;
}

// Steps keep the order they are given in, and the tests find each step's run line by that same
// index.
CleanupPlan planOf(const test::StorageHome& home, std::vector<CleanupStep> steps) {
    CleanupPlan plan;
    plan.id = "plan-1";
    plan.createdAt = Timestamp::now();
    plan.home = home.home;
    plan.steps = std::move(steps);
    return plan;
}

// A run asks this callable what is in use. The fixed answer keeps processes that happen to run on
// the test machine out of the outcome.
CleanupRunner::Liveness nothingRuns() {
    return [] { return LivenessInput::nothingRunning(); };
}

TEST(DiskStateRunsLive, AStepThatPrintsTwoHundredFiftyLinesKeepsTheNewestTwoHundred) {
    DiskHarness h;
    DiskState& disk = h.start();
    const CleanupPlan plan = planOf(
        h.home, {commandStep(folderItem(h.home, "pip-cache", ".cache/pip", CleanAction::Kind::toolCommand),
                             "i=1; while [ $i -le 250 ]; do echo line $i; i=$((i+1)); done")});
    disk.showPlan(plan);
    disk.startRun(plan, nothingRuns());
    ASSERT_TRUE(disk.running());
    // startRun returns while the step is still going, so the line, its output and the free-space
    // figures are read after running() has dropped.
    ASSERT_TRUE(test::waitUntil([&] { return !disk.running(); }));
    ASSERT_EQ(disk.runLines().size(), 1u);
    const DiskRunLine& line = disk.runLines()[0];
    EXPECT_EQ(line.status, "done");
    ASSERT_EQ(line.output.size(), 200u);
    EXPECT_EQ(line.output.front(), "line 51");
    EXPECT_EQ(line.output.back(), "line 250");
    EXPECT_TRUE(disk.freeBefore());
    EXPECT_TRUE(disk.freeAfter());
    EXPECT_FALSE(disk.runner());
}

TEST(DiskStateRunsLive, StoppingInTheSecondOfThreeStepsStopsItAndTheThirdWaits) {
    DiskHarness h;
    DiskState& disk = h.start();
    // The second step echoes first so that the test can see it has begun. Its exec turns the shell
    // into sleep, so stopping the started process stops the sleep as well, with no child left
    // behind to run out its 60 seconds.
    const CleanupPlan plan = planOf(
        h.home,
        {commandStep(folderItem(h.home, "pip-cache", ".cache/pip", CleanAction::Kind::toolCommand),
                     "echo one"),
         commandStep(folderItem(h.home, "npm-cache", ".npm/_cacache", CleanAction::Kind::toolCommand),
                     "echo asleep; exec sleep 60"),
         commandStep(folderItem(h.home, "cargo-registry", ".cargo/registry", CleanAction::Kind::toolCommand),
                     "echo three")});
    disk.showPlan(plan);
    disk.startRun(plan, nothingRuns());
    // Index 1 is read straight after startRun, which therefore has to lay out a line for each step
    // up front and not as the steps begin. Output on that line proves the second step is running
    // when the stop is asked.
    ASSERT_TRUE(test::waitUntil([&] { return !disk.runLines()[1].output.empty(); }));
    disk.runner()->stop();
    ASSERT_TRUE(test::waitUntil([&] { return !disk.running(); }));
    const auto& lines = disk.runLines();
    EXPECT_EQ(lines[0].status, "done");
    EXPECT_EQ(lines[1].status, "stopped");
    // A step that was not reached keeps its initial status; it is not marked as stopped or failed.
    EXPECT_EQ(lines[2].status, "Waiting");
    EXPECT_TRUE(disk.freeAfter());

    // Closed only now that the run is over; the archive folder goes too.
    disk.setArchiveFolder("/tmp/somewhere");
    disk.dismissPlan();
    EXPECT_FALSE(disk.plan());
    EXPECT_TRUE(disk.runLines().empty());
    EXPECT_FALSE(disk.archiveFolder());
}

TEST(DiskStateRunsLive, ATrashedFolderIsListedAndPutBackUnlessSomethingTookItsPlace) {
    DiskHarness h;
    DiskState& disk = h.start();
    const DiskItem web =
        folderItem(h.home, "node-modules-stale", "code/web/node_modules", CleanAction::Kind::trash);
    const DiskItem api =
        folderItem(h.home, "node-modules-stale", "code/api/node_modules", CleanAction::Kind::trash);
    const CleanupPlan plan = planOf(h.home, {trashStep(web), trashStep(api)});
    disk.showPlan(plan);
    disk.startRun(plan, nothingRuns());
    ASSERT_TRUE(test::waitUntil([&] { return !disk.running(); }));
    ASSERT_EQ(disk.runLines()[0].status, "moved to Trash");
    ASSERT_EQ(disk.runLines()[1].status, "moved to Trash");
    std::string listed = trashList(h.home);
    EXPECT_NE(listed.find(web.path), std::string::npos) << listed;
    EXPECT_NE(listed.find(api.path), std::string::npos) << listed;

    // Writing a file below api's old path creates the folder again, so the place is taken when the
    // put-back is asked. The place of web stays empty, which gives one success and one refusal
    // from the same plan.
    test::writeBytes(fs::path(api.path) / "new", 10); // something else in api's place
    disk.putBack(disk.runLines()[0], plan);
    disk.putBack(disk.runLines()[1], plan);
    // Both put-backs finish after their calls return, and each line leaves "moved to Trash" in its
    // own time, so each needs its own wait before its text is compared.
    ASSERT_TRUE(test::waitUntil([&] { return disk.runLines()[1].status != "moved to Trash"; }));
    ASSERT_TRUE(test::waitUntil([&] { return disk.runLines()[0].status != "moved to Trash"; }));
    EXPECT_EQ(disk.runLines()[0].status, "Put back");
    EXPECT_FALSE(disk.runLines()[0].result) << "no trashed item left on the line";
    EXPECT_EQ(disk.runLines()[1].status, "Something else is in its place now, so it stays in the Trash");
    EXPECT_TRUE(disk.runLines()[1].result) << "still in the Trash";
    EXPECT_TRUE(fs::exists(fs::path(web.path) / "data"));
    listed = trashList(h.home);
    EXPECT_EQ(listed.find(web.path), std::string::npos) << listed;
    EXPECT_NE(listed.find(api.path), std::string::npos) << listed;

    disk.shutdown(); // the put-back lines are written
    std::vector<std::string> results;
    // A refused put-back is logged under the same action as a successful one, with the message
    // shown on the line as its result. The entries follow the order of the requests.
    for (const auto& e : disk.cleanupLog().entries())
        if (e.action == "put back") results.push_back(e.result.value_or(""));
    EXPECT_EQ(results, (std::vector<std::string>{
                           "put back", "Something else is in its place now, so it stays in the Trash"}));
}

TEST(DiskStateRunsLive, TheTerminalGetsTheScriptAndTheLogTwoLinesPerCommandStep) {
    DiskHarness h;
    const fs::path record = h.home.dir / "terminal.txt";
    const fs::path stub = h.home.dir / "terminal.sh";
    // The stub's first echo uses > and starts the record afresh with the working folder; the
    // second appends the arguments, so a finished record has two lines. The temporary stream
    // closes at the end of this statement, before the script is made executable and launched.
    std::ofstream(stub) << "#!/bin/sh\necho \"$PWD\" > '" << record.string() << "'\necho \"$@\" >> '"
                        << record.string() << "'\n";
    fs::permissions(stub, fs::perms::owner_all);
    h.terminal = std::make_shared<SystemTerminal>(std::vector<std::string>{stub.string(), "-e"});
    DiskState& disk = h.start();
    CleanupStep pip =
        commandStep(folderItem(h.home, "pip-cache", ".cache/pip", CleanAction::Kind::toolCommand), "");
    pip.argv = std::vector<std::string>{"pip3", "cache", "purge"};
    CleanupStep npm =
        commandStep(folderItem(h.home, "npm-cache", ".npm/_cacache", CleanAction::Kind::toolCommand), "");
    // The token argument is there for the log check further down: the logged command must not
    // contain its value.
    npm.argv = std::vector<std::string>{"npm", "--token=abc123secret", "cache", "clean", "--force"};
    // The trash step sits between the two commands to show that it adds nothing to the log: two
    // commands with an attempt and a result each make 4 entries, and npm's begin at index 2.
    const CleanupPlan plan = planOf(
        h.home,
        {pip, trashStep(folderItem(h.home, "node-modules-stale", "w/node_modules", CleanAction::Kind::trash)),
         npm});
    disk.showPlan(plan);
    disk.runInTerminal(plan);
    ASSERT_TRUE(test::waitUntil([&] { return disk.sheetMessage().has_value(); }));
    EXPECT_EQ(*disk.sheetMessage(), DiskState::terminalOpened);
    EXPECT_FALSE(disk.running());

    const fs::path folder = h.home.appSupport / "cleanup";
    // The first and last newline differ once there are at least two. With no newline both searches
    // give npos, and with one they give the same position, so a half-written record keeps the wait
    // going.
    ASSERT_TRUE(test::waitUntil(
        [&] { return fs::exists(record) && readText(record).find('\n') != readText(record).rfind('\n'); }));
    const std::string recorded = readText(record);
    // The canonical form has links resolved, so a temporary folder reached through a link still
    // compares equal to the folder the stub reports.
    EXPECT_EQ(recorded.substr(0, recorded.find('\n')), fs::canonical(folder).string());
    EXPECT_NE(recorded.find("-e ./cleanup-"), std::string::npos) << recorded;

    const auto entries = disk.cleanupLog().entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].phase, CleanupLogEntry::Phase::attempt);
    EXPECT_EQ(entries[1].phase, CleanupLogEntry::Phase::result);
    EXPECT_EQ(entries[0].action, "pip3 cache purge");
    EXPECT_EQ(entries[2].path, "~/.npm/_cacache");
    EXPECT_EQ(entries[2].action.find("abc123secret"), std::string::npos) << entries[2].action;
    for (const auto& e : entries)
        EXPECT_EQ(e.trigger, CleanupLogEntry::Trigger::terminal);

    // No terminal at all: the message names the script in "~" form.
    DiskHarness missing;
    missing.terminal = std::make_shared<SystemTerminal>(std::vector<std::string>{"/nonexistent/terminal"});
    // The support folder is moved below the temporary home before start(), since a script path
    // outside the home could not be written in "~" form.
    missing.home.appSupport = fs::path(missing.home.home) / ".local" / "share" / "Havlorn";
    DiskState& other = missing.start();
    other.runInTerminal(planOf(missing.home, {pip}));
    ASSERT_TRUE(test::waitUntil([&] { return other.sheetMessage().has_value(); }));
    EXPECT_TRUE(other.sheetMessage()->starts_with(std::string(DiskState::terminalFailed) + "~/"))
        << *other.sheetMessage();
    EXPECT_TRUE(other.sheetMessage()->ends_with(".sh.")) << *other.sheetMessage();
}

} // namespace
} // namespace havlorn
