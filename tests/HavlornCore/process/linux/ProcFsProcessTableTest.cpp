// The /proc reader against fixture trees (tests/fixtures/proc/table) and its
// parsers against tables of odd inputs.
#include "HavlornCore/process/linux/ProcFsProcessTable.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/process/SystemProcessInspector.h"
#include "HavlornCore/process/linux/ProcFsBootTime.h"
#include "HavlornCore/process/linux/ProcFsParse.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// The tests read this tree in place. A test that changes files first copies it into a TempDir, so
// the expected values below stay true for the others.
const fs::path kTable = fs::path(HAVLORN_FIXTURES_DIR) / "proc/table";
// Has to equal the btime line of the fixture tree, because the expected start times are computed
// from it.
constexpr std::uint64_t kBtime = 1'700'000'000;

// Fixes the user and the tick rate, so the results depend neither on who runs the tests nor on the
// machine's clock settings. Uid 1000 is the "own" user of the fixtures.
ProcessTableConfig fixtureConfig(const fs::path& root = kTable) {
    ProcessTableConfig c;
    c.procRoot = root;
    c.currentUID = 1000;
    c.clockTicksPerSecond = 100;
    return c;
}

// At 100 ticks per second one tick is 10'000 microseconds. startOf(1'234'567) is thus
// 1'700'012'345'670'000, the same figure that StartTimeInIntegers expects from the real function.
std::uint64_t startOf(std::uint64_t ticks) { return kBtime * 1'000'000 + ticks * 10'000; }

// Owns a fresh folder for one test. The destructor removes it even when a failed ASSERT leaves the
// test early.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the six X's in place, so the template has to sit in a writable
        // buffer.
        std::string tmpl = (fs::temp_directory_path() / "havlorn-procfs-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Replaces the whole content. The view carries its length, so NUL bytes inside a command line
// reach the file.
void writeFile(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

using Strings = std::vector<std::string>;

} // namespace

TEST(ProcFsParse, StatLines) {
    // The name runs from the first "(" to the last ")", since it may hold spaces and parentheses
    // itself. Fields are counted from behind it: R is field 3, 11 and 12 are fields 14 and 15, 333
    // is field 22.
    auto f = procfs::parseStat("42 (a) b) (c) R 7 8 9 1025 -1 0 0 0 0 0 11 12 0 0 20 0 1 0 333 0 0\n");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->comm, "a) b) (c");
    EXPECT_EQ(f->state, 'R');
    EXPECT_EQ(f->ppid, 7);
    EXPECT_EQ(f->pgrp, 8);
    EXPECT_EQ(f->session, 9);
    EXPECT_EQ(f->ttyNr, 1025);
    EXPECT_EQ(f->utime + f->stime, 23u);
    EXPECT_EQ(f->starttime, 333u);
    // Field 24 is there and holds 0, which must stay distinct from a line that ends before it.
    EXPECT_EQ(f->rssPages, std::optional<std::uint64_t>(0));
    // After the start time 5 come the virtual size 8192 and then the resident pages, 77; the
    // number behind them must not be taken instead.
    EXPECT_EQ(procfs::parseStat("1 (x) S 0 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 8192 77 184467\n")->rssPages,
              std::optional<std::uint64_t>(77));
    // Ends exactly at starttime with a newline: no resident size.
    const auto cut = procfs::parseStat("1 (x) S 0 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5\n");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->rssPages, std::nullopt);
    // num_threads, field 20; a count that is not a positive number is the process itself.
    for (const auto& [line, threads] : std::vector<std::pair<const char*, std::int64_t>>{
             {"1 (x) S 0 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 7 0 5\n", 7},
             {"1 (a b) c) S 0 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 41 0 5 8192 77\n", 41},
             {"1 (x) S 0 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 0 0 5\n", 1},
             {"1 (x) S 0 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 z 0 5\n", 1}})
        EXPECT_EQ(procfs::parseStat(line)->numThreads, threads) << line;
    // flags, field 9: PF_KTHREAD marks a kernel thread.
    for (const auto& [line, kernel] : std::vector<std::pair<const char*, bool>>{
             {"2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 5\n", true},
             {"9 (kworker/0:1-events) I 2 0 0 0 -1 69238880 0 0 0 0 0 0 0 0 20 0 1 0 5\n", true},
             {"100 (bash) S 1 100 100 34817 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 5\n", false},
             {"100 (bash) S 1 100 100 34817 -1 z 0 0 0 0 0 0 0 0 20 0 1 0 5\n", false}})
        EXPECT_EQ(procfs::parseStat(line)->kernelThread, kernel) << line;
    // In turn: nothing at all, no parentheses, too few fields, a state of two letters, a parent
    // pid that is no number, and a closing parenthesis before the opening one. Each gives no
    // result instead of a half-filled one.
    for (const char* bad :
         {"", "1 x S 0", "1 (x) S 0 1 1", "1 (x) SS 0 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5",
          "1 (x) S a 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5", ") (x S"})
        EXPECT_FALSE(procfs::parseStat(bad)) << bad;
}

TEST(ProcFsParse, StatusUsesEffectiveUIDAndMissingLinesCountZero) {
    // The Uid line lists the real uid first and the effective uid second, so 1000 must be passed
    // over for 0. Tabs and spaces before a number are skipped.
    auto s = procfs::parseStatus("Name:\tx\nUid:\t1000\t0\t0\t0\nVmRSS:\t  12 kB\nRssAnon:\t 3 kB\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->effectiveUID, 0u);
    EXPECT_EQ(s->vmRSSKiB, 12u);
    EXPECT_EQ(s->rssAnonKiB, 3u);
    EXPECT_EQ(s->vmSwapKiB, 0u);
    // A missing memory line counts as zero, but a missing owner makes the whole result void:
    // nobody could tell whose process it is.
    EXPECT_FALSE(procfs::parseStatus("Name:\tx\nGid:\t1\t1\t1\t1\n"));
    // One number is the real uid alone; it must not stand in for the effective one.
    EXPECT_FALSE(procfs::parseStatus("Uid:\t1000\n"));
}

TEST(ProcFsParse, StateLetters) {
    // Sleeping, waiting and idle states count as running along with R. Both letters for stopped, T
    // and t, give the same status.
    const std::pair<char, ProcessStatus> cases[] = {
        {'R', ProcessStatus::running}, {'S', ProcessStatus::running}, {'D', ProcessStatus::running},
        {'I', ProcessStatus::running}, {'T', ProcessStatus::stopped}, {'t', ProcessStatus::stopped},
        {'Z', ProcessStatus::zombie},  {'X', ProcessStatus::other},   {'W', ProcessStatus::other},
        {'P', ProcessStatus::other},   {'K', ProcessStatus::other}};
    for (auto [letter, want] : cases)
        EXPECT_EQ(procfs::statusFromState(letter), want) << letter;
}

TEST(ProcFsParse, CommandLineAndEnvironment) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the NUL bytes; a plain character pointer would end at the first one.
    EXPECT_EQ(procfs::splitCommandLine("a\0b\0"sv), (Strings{"a", "b"}));
    // An empty argument between others is kept, while the run of NULs at the end is dropped as
    // padding.
    EXPECT_EQ(procfs::splitCommandLine("a\0\0b\0\0\0\0\0\0"sv), (Strings{"a", "", "b"}));
    // Text without a NUL is one argument; it is not split at spaces.
    EXPECT_EQ(procfs::splitCommandLine("node server --title"sv), (Strings{"node server --title"}));
    // No arguments is an absent value, not an empty list. The cache test below relies on this for
    // a process caught inside exec.
    EXPECT_FALSE(procfs::splitCommandLine(""sv));
    EXPECT_FALSE(procfs::splitCommandLine("\0\0\0"sv));
    // The environment ends at the first empty entry, so C=3 behind the double NUL is left out.
    EXPECT_EQ(procfs::splitEnvironment("A=1\0B=\0\0C=3\0"sv), (Strings{"A=1", "B="}));
    EXPECT_EQ(procfs::splitEnvironment("A=1"sv), (Strings{"A=1"}));
    // Unlike the command line, an empty environment is a present, empty list.
    EXPECT_TRUE(procfs::splitEnvironment(""sv).empty());
    EXPECT_EQ(procfs::stripDeleted("/bin/x (deleted)"), "/bin/x");
    // One suffix is taken off, not all of them: the kernel appends it once, and the rest may
    // belong to the file's real name.
    EXPECT_EQ(procfs::stripDeleted("/bin/x (deleted) (deleted)"), "/bin/x (deleted)");
    EXPECT_EQ(procfs::stripDeleted("/bin/x"), "/bin/x");
}

TEST(ProcFsParse, StartTimeInIntegers) {
    // 1'234'567 ticks at 100 per second are 12'345.67 seconds, added to the boot time without
    // floating point.
    EXPECT_EQ(procfs::startTimeMicros(1'700'000'000, 1'234'567, 100), 1'700'012'345'670'000u);
    // One tick of 1/300 second is 3333.33 microseconds, and the fraction is dropped.
    EXPECT_EQ(procfs::startTimeMicros(0, 1, 300), 3333u); // floored
    EXPECT_EQ(procfs::startTimeMicros(10, 250, 250), 11'000'000u);
    // That many seconds times 1'000'000 does not fit 64 bits. The result stops at the maximum, as
    // wrapping around would give a small, plausible start time.
    EXPECT_EQ(procfs::startTimeMicros(UINT64_MAX / 10, 0, 100), UINT64_MAX); // saturates
    EXPECT_EQ(procfs::parseBootTime("cpu 1\nbtime 1700000000\nprocesses 3\n"), 1'700'000'000u);
    EXPECT_FALSE(procfs::parseBootTime("cpu 1\n"));
}

// Linux keeps at most 15 bytes of a name. The basename replaces it when the name has that full
// length, the basename is longer, and it begins with the name. In the first case "very-long-progr"
// has 15 bytes and is completed.
TEST(ProcessName, CutCommTakesExecutableBasename) {
    struct Case {
        std::string comm;
        std::optional<std::string> path;
        std::string want;
    };
    const Case cases[] = {
        {"very-long-progr", "/opt/very-long-program", "very-long-program"},
        {"very-long-progr", "/opt/other-long-program", "very-long-progr"}, // not a prefix
        {"very-long-progr", std::nullopt, "very-long-progr"},
        {"python3", "/usr/bin/python3.11", "python3"},                // not cut
        {"exactly15bytes!", "/x/exactly15bytes!", "exactly15bytes!"}, // basename not longer
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessTableReader::processName(c.comm, c.path), c.want) << c.comm;
}

TEST(ProcFsProcessTable, ListsNumericEntriesOnly) {
    ProcFsProcessTable reader(fixtureConfig());
    auto pids = reader.allPIDs();
    // A directory is read in no fixed order, so the pids are sorted before they are compared.
    std::sort(pids.begin(), pids.end());
    // 103, 104 and 109 are listed although they cannot be read: the listing goes by folder name,
    // and the snapshot drops them later.
    EXPECT_EQ(pids, (std::vector<std::int32_t>{1, 2, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109}));
    // A root that does not exist gives an empty list and no info; neither call throws.
    ProcFsProcessTable missing(fixtureConfig("/nonexistent/proc"));
    EXPECT_TRUE(missing.allPIDs().empty());
    EXPECT_FALSE(missing.info(1));
}

TEST(ProcFsProcessTable, SnapshotOfFixtureTree) {
    ProcessEnumerator enumerator(std::make_shared<ProcFsProcessTable>(fixtureConfig()));
    // The snapshot carries the time it was given, so a fixed one can be compared exactly.
    const auto at = Timestamp::fromMicrosSince1970(1'700'100'000'000'000);
    const ProcessSnapshot s = enumerator.snapshot(at, true);
    EXPECT_EQ(s.takenAt, at);

    // Unreadable entries are left out: stat a directory, status missing, garbage stat.
    for (std::int32_t gone : {103, 104, 109})
        EXPECT_EQ(s[gone], nullptr) << gone;
    // Twelve pids are listed and three cannot be read, which leaves nine.
    EXPECT_EQ(s.processes.size(), 9u);

    const ProcessRecord* app = s[100];
    ASSERT_NE(app, nullptr);
    // The start time belongs to the identity, because a pid can be used again by a later process.
    EXPECT_EQ(app->identity, (ProcessIdentity{100, startOf(1'234'567)}));
    // The name has 13 bytes, so it was not cut and stays as it is, although the path ends in
    // my-app.
    EXPECT_EQ(app->name, "my (odd) app)");
    EXPECT_EQ(app->ppid, 1);
    EXPECT_EQ(app->pgid, 100);
    EXPECT_EQ(app->uid, 1000u);
    EXPECT_EQ(app->status, ProcessStatus::running);
    EXPECT_EQ(app->path, "/usr/bin/my-app");
    EXPECT_EQ(app->argv, SharedTextList({"/usr/bin/my-app", "--flag", "", "value"}));
    EXPECT_EQ(app->environment, SharedTextList({"HOME=/home/u", "LANG=C"}));
    EXPECT_EQ(app->cwd, "/home/u/proj");
    EXPECT_TRUE(app->hasControllingTTY);
    // 2'621'440 bytes. The 2048 KiB are the anonymous part, which a later test checks by itself as
    // rssAnon. The resident size is a separate figure.
    EXPECT_EQ(app->footprint, (2048u + 512u) * 1024u);
    EXPECT_EQ(app->residentSize, 4096u * 1024u);

    const ProcessRecord* zombie = s[101];
    ASSERT_NE(zombie, nullptr);
    EXPECT_EQ(zombie->status, ProcessStatus::zombie);
    EXPECT_FALSE(zombie->argv);
    EXPECT_FALSE(zombie->environment);
    EXPECT_FALSE(zombie->path);
    EXPECT_EQ(zombie->footprint, 0u);
    // With no argv to join, commandLine() still gives a text to show.
    EXPECT_EQ(zombie->commandLine(), "defunct-child");

    const ProcessRecord* cut = s[102];
    ASSERT_NE(cut, nullptr);
    // Longer than the 15 bytes the kernel keeps, so this name was completed from the executable's
    // path.
    EXPECT_EQ(cut->name, "very-long-program-name");
    EXPECT_FALSE(cut->hasControllingTTY); // a terminal but not the session leader
    // An own process whose environment could not be read has an empty list, while one that was not
    // looked into, such as 105 below, has none.
    EXPECT_EQ(cut->environment, SharedTextList(std::vector<std::string>{})); // environ unreadable
    EXPECT_EQ(cut->footprint, 100u * 1024u);
    EXPECT_EQ(cut->residentSize, 300u * 1024u);

    // Effective uid 0 (setuid) although the real uid is the user's: another
    // user's process, with nothing but the kernel facts.
    const ProcessRecord* setuid = s[105];
    ASSERT_NE(setuid, nullptr);
    EXPECT_EQ(setuid->uid, 0u);
    EXPECT_EQ(setuid->name, "passwd");
    EXPECT_FALSE(setuid->path);
    EXPECT_FALSE(setuid->argv);
    EXPECT_FALSE(setuid->environment);
    EXPECT_FALSE(setuid->cwd);
    EXPECT_EQ(setuid->footprint, 0u);
    EXPECT_FALSE(setuid->hasControllingTTY);
    // Tells memory that was not read from memory that is really zero; the 0 on the next line means
    // nothing without it.
    EXPECT_FALSE(s.countersOf(105)->memoryKnown);
    EXPECT_EQ(s.countersOf(105)->vmRSS, 0u);

    EXPECT_EQ(s[106]->name, "python3");
    EXPECT_EQ(s[106]->status, ProcessStatus::running);
    // The name "python3" stays although the path ends in python3.11, since seven bytes were not
    // cut.
    EXPECT_EQ(s[106]->path, "/usr/bin/python3.11");
    EXPECT_FALSE(s[106]->cwd); // no cwd link
    EXPECT_EQ(s[107]->status, ProcessStatus::stopped);
    EXPECT_EQ(s[108]->status, ProcessStatus::other);
    EXPECT_FALSE(s[1]->path);
    EXPECT_FALSE(s[2]->argv);

    // Equal lists are stored once.
    EXPECT_EQ(s[102]->environment.shared(), s[107]->environment.shared());

    // The key is the parent pid. Processes without a parent stand under 0, for which there is no
    // record.
    EXPECT_EQ(s.children.at(0), (std::vector<std::int32_t>{1, 2}));
    // Children are listed whoever owns them, so 105 is here. The pids are in ascending order.
    EXPECT_EQ(s.children.at(100), (std::vector<std::int32_t>{101, 102, 105}));
    EXPECT_EQ(s.countersOf(100)->cpuTicks, 400u);
    EXPECT_EQ(s.countersOf(1)->cpuTicks, 80u);
}

TEST(ProcFsProcessTable, WithoutDetailsThenDetailRefresh) {
    // The reader is kept in a variable because withDetails needs it again after the enumerator has
    // used it.
    auto reader = std::make_shared<ProcFsProcessTable>(fixtureConfig());
    ProcessEnumerator enumerator(reader);
    // Without details the records lack the working folder and the memory figures, while arguments
    // are still filled in.
    const ProcessSnapshot plain = enumerator.snapshot(Timestamp(), false);
    const ProcessRecord* app = plain[100];
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->argv);
    EXPECT_FALSE(app->cwd);
    EXPECT_EQ(app->footprint, 0u);
    EXPECT_EQ(app->residentSize, 0u);
    EXPECT_EQ(plain.countersOf(100)->footprint(), (2048u + 512u) * 1024u); // the side table has it

    // Gives a new snapshot in which just the pids asked for are refreshed; the tree and the
    // counters are carried over.
    const ProcessSnapshot detailed = plain.withDetails({100, 105}, *reader);
    EXPECT_EQ(detailed[100]->cwd, "/home/u/proj");
    EXPECT_EQ(detailed[100]->footprint, (2048u + 512u) * 1024u);
    EXPECT_EQ(detailed[102]->footprint, 0u); // not asked for
    EXPECT_FALSE(detailed[102]->cwd);
    EXPECT_EQ(*detailed[105], *plain[105]); // another user's: unchanged
    EXPECT_EQ(detailed.children.at(100), (std::vector<std::int32_t>{101, 102, 105}));
    EXPECT_NE(detailed.countersOf(100), nullptr);

    // A process that has gone keeps its old figures; a present cwd is kept.
    ProcessRecord ghost = *plain[100];
    ghost.identity.pid = 4242;
    ghost.footprint = 77;
    ghost.cwd = "/kept";
    const ProcessRecord refreshed = ghost.withDetails(*reader);
    EXPECT_EQ(refreshed.footprint, 77u);
    EXPECT_EQ(refreshed.cwd, "/kept");
}

namespace {

// Lists one pid more than the table holds: a process that exits between
// the listing and the read.
class VanishingReader : public ProcessTableReader {
  public:
    // Apart from the listing each call goes to the base reader, which knows no pid 31337 and so
    // gives no info for it.
    explicit VanishingReader(std::shared_ptr<ProcessTableReader> base) : base_(std::move(base)) {}
    const ProcessTableConfig& config() const override { return base_->config(); }
    std::vector<std::int32_t> allPIDs() const override {
        auto pids = base_->allPIDs();
        // Put in front, so that the failed read comes before the good ones and must not end the
        // pass: all nine others are still expected.
        pids.insert(pids.begin(), 31337);
        return pids;
    }
    std::optional<ProcessKernelInfo> info(std::int32_t pid) const override { return base_->info(pid); }
    std::optional<std::string> path(std::int32_t pid) const override { return base_->path(pid); }
    std::optional<ProcessArguments> arguments(std::int32_t pid) const override {
        return base_->arguments(pid);
    }
    std::optional<std::string> cwd(std::int32_t pid) const override { return base_->cwd(pid); }
    std::optional<ProcessCounters> counters(std::int32_t pid) const override { return base_->counters(pid); }

  private:
    std::shared_ptr<ProcessTableReader> base_;
};

} // namespace

TEST(ProcFsProcessTable, VanishedBetweenListingAndRead) {
    ProcessEnumerator enumerator(std::make_shared<VanishingReader>(makeProcessTableReader(fixtureConfig())));
    const ProcessSnapshot s = enumerator.snapshot(Timestamp(), false);
    EXPECT_EQ(s[31337], nullptr);
    EXPECT_EQ(s.processes.size(), 9u);
}

TEST(ProcFsProcessTable, CacheKeepsStaticPartsPerIdentityAndForgetsNewOnes) {
    TempDir tmp;
    // Links are copied as links. Following them would look for targets such as /usr/bin/my-app,
    // which need not exist on the machine running the test.
    fs::copy(kTable, tmp.path / "proc", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path app = tmp.path / "proc/100";
    ProcessEnumerator enumerator(std::make_shared<ProcFsProcessTable>(fixtureConfig(tmp.path / "proc")));

    const ProcessSnapshot first = enumerator.snapshot(Timestamp(), false);
    const std::size_t cached = enumerator.cachedIdentities();
    // Nine processes are readable; 1, 2 and 105 get no entry.
    EXPECT_EQ(cached, 6u); // own-user processes: 100, 101, 102, 106, 107, 108

    // Same identity, changed arguments: the cached lists stay (and are shared).
    writeFile(app / "cmdline", std::string("changed\0", 8));
    const ProcessSnapshot second = enumerator.snapshot(Timestamp(), false);
    EXPECT_EQ(second[100]->identity, first[100]->identity);
    EXPECT_EQ(second[100]->argv->front(), "/usr/bin/my-app");
    // Compares the storage and not just the content: the second snapshot reuses the list of the
    // first.
    EXPECT_EQ(second[100]->argv.shared(), first[100]->argv.shared());

    // The pid now holds a process with another start time: a new identity,
    // read afresh; the old one leaves the cache.
    std::string stat = *readWholeFile(app / "stat");
    // The spaces are part of the pattern, so a whole field is matched and not part of a longer
    // number. 1234999 becomes the start time.
    stat.replace(stat.find(" 1234567 "), 9, " 1234999 ");
    writeFile(app / "stat", stat);
    const ProcessSnapshot third = enumerator.snapshot(Timestamp(), false);
    EXPECT_EQ(third[100]->identity, (ProcessIdentity{100, startOf(1'234'999)}));
    EXPECT_EQ(third[100]->argv, SharedTextList({"changed"}));
    // One entry went and one came, so the count is the same.
    EXPECT_EQ(enumerator.cachedIdentities(), cached);

    // Same identity after an exec: comm changed, so the arguments are read again.
    writeFile(app / "cmdline", std::string("/usr/bin/next\0run\0", 18));
    // New arguments alone are not noticed. This pass shows that it is the changed name below that
    // causes the new read.
    const ProcessSnapshot unchanged = enumerator.snapshot(Timestamp(), false);
    EXPECT_EQ(unchanged[100]->argv, SharedTextList({"changed"}));
    stat.replace(stat.find("(my (odd) app))"), 15, "(next)");
    writeFile(app / "stat", stat);
    const ProcessSnapshot execed = enumerator.snapshot(Timestamp(), false);
    EXPECT_EQ(execed[100]->identity, third[100]->identity);
    EXPECT_EQ(execed[100]->name, "next");
    EXPECT_EQ(execed[100]->argv, SharedTextList({"/usr/bin/next", "run"}));

    // Caught inside exec: the new name is there before the new arguments.
    // The empty answer is not kept; the next look reads them.
    writeFile(app / "cmdline", "");
    stat.replace(stat.find("(next)"), 6, "(late)");
    writeFile(app / "stat", stat);
    // The name is already "late" here and does not change again. Had the empty answer been cached
    // under it, the next pass would find nothing changed and never read the arguments.
    EXPECT_EQ(enumerator.snapshot(Timestamp(), false)[100]->argv, std::nullopt);
    writeFile(app / "cmdline", std::string("/usr/bin/late\0", 14));
    EXPECT_EQ(enumerator.snapshot(Timestamp(), false)[100]->argv, SharedTextList({"/usr/bin/late"}));

    // Processes that end leave the cache.
    fs::remove_all(app);
    fs::remove_all(tmp.path / "proc/106");
    // The result is not needed; the pass itself drops the entries of 100 and 106, both of which
    // had one.
    enumerator.snapshot(Timestamp(), false);
    EXPECT_EQ(enumerator.cachedIdentities(), cached - 2);
}

// As root every kernel thread is our own: it is listed with its name, and
// nothing else of it is read, whatever its folder holds.
TEST(ProcFsProcessTable, KernelThreadsAreNamedAndNotRead) {
    TempDir tmp;
    fs::copy(kTable, tmp.path / "proc", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // 150 is not in the fixture tree, so the folder is built from nothing.
    const fs::path worker = tmp.path / "proc/150";
    fs::create_directory(worker);
    // The flags field, 69238880, is the one that StatLines expects to mark a kernel thread.
    writeFile(worker / "stat", "150 (kworker/3:1) I 2 0 0 0 -1 69238880 0 0 0 0 7 3 0 0 20 0 1 0 1234 0 0\n");
    // Uid 1000 makes it an own process, so ownership cannot be the reason that nothing is read.
    writeFile(worker / "status", "Name:\tkworker/3:1\nUid:\t1000\t1000\t1000\t1000\n");
    // Readable arguments and an exe link are laid out on purpose: if the reader touched them, they
    // would show up in the record.
    writeFile(worker / "cmdline", std::string("/not/read\0", 10));
    fs::create_symlink("/usr/bin/not-read", worker / "exe");
    ProcessEnumerator enumerator(std::make_shared<ProcFsProcessTable>(fixtureConfig(tmp.path / "proc")));
    // The second pass meets an identity that has been seen before and must leave it just as bare.
    for (int pass = 0; pass < 2; ++pass) {
        const ProcessSnapshot snapshot = enumerator.snapshot(Timestamp(), true);
        ASSERT_TRUE(snapshot[150]) << pass;
        EXPECT_EQ(snapshot[150]->name, "kworker/3:1");
        EXPECT_EQ(snapshot[150]->uid, 1000u);
        EXPECT_FALSE(snapshot[150]->argv);
        EXPECT_FALSE(snapshot[150]->path);
        EXPECT_EQ(snapshot[150]->footprint, 0u);
    }
}

TEST(ProcFsProcessTable, InspectorReadsTheLiveTable) {
    // The inspector asks the reader about one pid at a time and needs no snapshot.
    SystemProcessInspector inspector(makeProcessTableReader(fixtureConfig()));
    auto app = inspector.state(100);
    ASSERT_TRUE(app);
    EXPECT_EQ(*app,
              (LiveProcessState{startOf(1'234'567), 1000, 100, ProcessStatus::running, "/usr/bin/my-app"}));
    auto other = inspector.state(105);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->path); // another user's path is not given
    // 103 has a folder but no readable stat, 4242 has no folder; both give no state.
    EXPECT_FALSE(inspector.state(103));
    EXPECT_FALSE(inspector.state(4242));
    auto group = inspector.members(100);
    // Membership is not parentage: 105 is a child of 100 but not in this list, while 100 itself
    // is.
    EXPECT_EQ(group, (std::vector<std::int32_t>{100, 101, 102}));
}

TEST(ProcFsBootTime, PinnedPerBoot) {
    TempDir tmp;
    fs::copy(kTable, tmp.path / "proc", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path root = tmp.path / "proc";
    // The folders above the pin do not exist yet; pinnedBootTime has to create them.
    const fs::path pin = tmp.path / "support/Havlorn/boot-time.json";

    // Without a pin file the btime of the tree is used as it stands.
    EXPECT_EQ(procfs::pinnedBootTime(root, std::nullopt), kBtime);
    EXPECT_EQ(procfs::pinnedBootTime(root, pin), kBtime); // first program of the boot pins it
    struct stat st {};
    // An ASSERT, because the mode below means nothing if the file is not there.
    ASSERT_EQ(::stat(pin.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The pin holds the boot's id next to its time; that is how a later call can tell whether it
    // still applies.
    EXPECT_NE(readWholeFile(pin)->find("6f1c2d3e-0000-4000-8000-000000000001"), std::string::npos);

    // The clock was stepped: the live btime moves, the pinned one stays.
    writeFile(root / "stat", "cpu 1\nbtime 1700000042\n");
    EXPECT_EQ(procfs::pinnedBootTime(root, pin), kBtime);
    ProcFsProcessTable reader(fixtureConfig(root));
    ProcessTableConfig pinned = fixtureConfig(root);
    pinned.bootTimePinFile = pin;
    // Start times are part of the identity. With the pin, process 100 keeps its identity when the
    // clock is stepped.
    EXPECT_EQ(ProcFsProcessTable(pinned).info(100)->startTime, startOf(1'234'567));
    // Without the pin the same process seems to start 42 seconds, or 42'000'000 microseconds,
    // later, and would count as another one.
    EXPECT_EQ(reader.info(100)->startTime, startOf(1'234'567) + 42'000'000);

    // A new boot replaces the pin; a damaged pin is replaced too.
    writeFile(root / "sys/kernel/random/boot_id", "another-boot\n");
    EXPECT_EQ(procfs::pinnedBootTime(root, pin), 1'700'000'042u);
    EXPECT_NE(readWholeFile(pin)->find("another-boot"), std::string::npos);
    // The id is a number where a text belongs, so the pin cannot be matched to this boot and the
    // live btime is taken.
    writeFile(pin, "{\"bootID\": 3}");
    writeFile(root / "stat", "cpu 1\nbtime 1700000050\n");
    EXPECT_EQ(procfs::pinnedBootTime(root, pin), 1'700'000'050u);
    EXPECT_EQ(procfs::pinnedBootTime(root, pin), 1'700'000'050u);
}

// settleNew: the first pass reads everything; a process first seen later is
// listed with its stat facts alone (name from comm, no arguments, path or
// environment, no cache entry) and read in full on its second pass.
TEST(ProcFsProcessTable, NewIdentitiesSettleForOnePass) {
    TempDir tmp;
    fs::copy(kTable, tmp.path / "proc", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path app = tmp.path / "proc/100";
    ProcessEnumerator enumerator(std::make_shared<ProcFsProcessTable>(fixtureConfig(tmp.path / "proc")));
    const SnapshotReads settle{.settleNew = true};

    const ProcessSnapshot first = enumerator.snapshot(Timestamp(), settle);
    EXPECT_EQ(first[100]->argv->front(), "/usr/bin/my-app");
    const std::size_t cached = enumerator.cachedIdentities();

    std::string stat = *readWholeFile(app / "stat");
    // Pid 100 stays, its start time changes: to the enumerator this is a process it has not seen.
    stat.replace(stat.find(" 1234567 "), 9, " 1234999 ");
    writeFile(app / "stat", stat);
    const ProcessSnapshot young = enumerator.snapshot(Timestamp(), settle);
    EXPECT_EQ(young[100]->identity, (ProcessIdentity{100, startOf(1'234'999)}));
    EXPECT_EQ(young[100]->argv, std::nullopt);
    EXPECT_EQ(young[100]->environment, std::nullopt);
    EXPECT_EQ(young[100]->path, std::nullopt);
    // Here the name is all that stat gives; it cannot be completed from the path, which is not
    // read yet.
    EXPECT_EQ(young[100]->name, "my (odd) app)");
    EXPECT_EQ(young[101]->argv, first[101]->argv); // the others keep theirs
    // The old identity has left the cache and the new one is not in it yet.
    EXPECT_EQ(enumerator.cachedIdentities(), cached - 1);

    // No file has changed since the last pass. Being seen a second time is what brings the full
    // read.
    const ProcessSnapshot settled = enumerator.snapshot(Timestamp(), settle);
    EXPECT_EQ(settled[100]->argv, first[100]->argv);
    EXPECT_EQ(settled[100]->path, first[100]->path);
    EXPECT_EQ(enumerator.cachedIdentities(), cached);
}

// A pass without memory reads every owner but no memory; readMemory reads it
// for the own processes asked, and not for a pid that names another process
// by then.
TEST(ProcFsProcessTable, MemoryOnlyForTheProcessesAsked) {
    TempDir tmp;
    fs::copy(kTable, tmp.path / "proc", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    ProcessEnumerator enumerator(std::make_shared<ProcFsProcessTable>(fixtureConfig(tmp.path / "proc")));
    // Not const, since readMemory fills the counters of this same snapshot.
    ProcessSnapshot s = enumerator.snapshot(Timestamp(), SnapshotReads{.memory = false});
    for (const auto& [pid, record] : s.processes)
        EXPECT_FALSE(s.countersOf(pid)->memoryKnown) << pid;
    EXPECT_EQ(s[100]->uid, 1000u);
    EXPECT_EQ(s[105]->uid, 0u);
    EXPECT_EQ(s.countersOf(100)->cpuTicks, 400u);
    EXPECT_EQ(s[100]->argv, SharedTextList({"/usr/bin/my-app", "--flag", "", "value"}));

    const fs::path cut = tmp.path / "proc/102/stat";
    std::string stat = *readWholeFile(cut);
    // Changed after the snapshot was taken, so the pid 102 in it now names another process on
    // disk.
    stat.replace(stat.find(" 1400000 "), 9, " 1400999 ");
    writeFile(cut, stat);
    // Each pid is a different case: own and unchanged, started again, another user's, and not in
    // the table at all. The last must simply be passed over.
    enumerator.readMemory(s, {100, 102, 105, 4242});
    EXPECT_TRUE(s.countersOf(100)->memoryKnown);
    EXPECT_EQ(s.countersOf(100)->footprint(), (2048u + 512u) * 1024u);
    EXPECT_EQ(s.countersOf(100)->residentSize(), 4096u * 1024u);
    // Reading memory later leaves the other counters as the pass had them.
    EXPECT_EQ(s.countersOf(100)->cpuTicks, 400u);
    EXPECT_FALSE(s.countersOf(102)->memoryKnown) << "started again under the same pid";
    EXPECT_FALSE(s.countersOf(105)->memoryKnown) << "another user's";
    EXPECT_FALSE(s.countersOf(106)->memoryKnown) << "not asked";
}

// From a shared pass a process first seen gets its uid alone: its memory is
// read from its second pass on, and its write count is 0 unread when it was
// born since the previous pass (else read).
TEST(ProcFsProcessTable, NewIdentitiesReadTheirMemoryAndWritesFromTheSecondPass) {
    TempDir tmp;
    fs::copy(kTable, tmp.path / "proc", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path app = tmp.path / "proc/100";
    // The 4096 is on disk during all the passes below, so a write count of 0 can only mean that
    // the file was not read.
    writeFile(app / "io", "rchar: 1\nwchar: 1\nread_bytes: 0\nwrite_bytes: 4096\ncancelled_write_bytes: 0\n");
    ProcessEnumerator enumerator(std::make_shared<ProcFsProcessTable>(fixtureConfig(tmp.path / "proc")));
    // The same reads are asked for each time, so differences between the passes come from the
    // process's age alone.
    const SnapshotReads settle{.writeBytes = true, .sharedWithin = std::chrono::hours(1), .settleNew = true};
    const auto memoryOf = [](const ProcessSnapshot& s) { return s.countersOf(100)->memoryKnown; };

    // The first pass reads everything.
    const auto before = Timestamp::fromMicrosSince1970(static_cast<std::int64_t>(startOf(1'234'000)));
    const ProcessSnapshot first = enumerator.snapshot(before, settle);
    EXPECT_TRUE(memoryOf(first));
    EXPECT_EQ(first.countersOf(100)->rssAnon, 2048u * 1024);
    EXPECT_EQ(first.countersOf(100)->writeBytes, std::optional<std::uint64_t>(4096));

    // A new identity born after that pass: its uid, no memory, nothing written.
    std::string stat = *readWholeFile(app / "stat");
    // Tick 1'234'999 is 9.99 seconds after the first pass, so this process was born since then.
    stat.replace(stat.find(" 1234567 "), 9, " 1234999 ");
    writeFile(app / "stat", stat);
    const ProcessSnapshot young = enumerator.snapshot(before + 100.0, settle);
    EXPECT_EQ(young[100]->uid, 1000u);
    EXPECT_FALSE(memoryOf(young));
    // A known 0, not an absent value: the count is given without reading the file.
    EXPECT_EQ(young.countersOf(100)->writeBytes, std::optional<std::uint64_t>(0));
    EXPECT_TRUE(young.countersOf(101)->memoryKnown); // the others keep theirs

    const ProcessSnapshot settled = enumerator.snapshot(before + 200.0, settle);
    EXPECT_TRUE(memoryOf(settled));
    EXPECT_EQ(settled.countersOf(100)->rssAnon, 2048u * 1024);
    EXPECT_EQ(settled.countersOf(100)->writeBytes, std::optional<std::uint64_t>(4096));

    // One that started before the previous pass, which missed it: its count is read.
    stat.replace(stat.find(" 1234999 "), 9, " 1234001 ");
    writeFile(app / "stat", stat);
    const ProcessSnapshot missed = enumerator.snapshot(before + 300.0, settle);
    EXPECT_FALSE(memoryOf(missed));
    EXPECT_EQ(missed.countersOf(100)->writeBytes, std::optional<std::uint64_t>(4096));
}
