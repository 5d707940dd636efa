/*
 * Tests the record of stopped processes: one JSON line per kill, the file these lines collect in,
 * and the summaries drawn from them. An entry is built from a kill report, encoded and appended,
 * and later read back, filtered by time, rotated by age and count, or exported as CSV. Appending
 * and rotating work on the same file, with a lock file beside it, and lines that do not decode are
 * passed over when reading. The summary tests work mostly on entries held in memory and decide by
 * result and trigger what counts as a kill.
 */
#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/control/KillLogSummary.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace havlorn {
namespace {

using Trigger = KillLogEntry::Trigger;

// Takes the parsed value without checking it, so it must be given valid times only.
Timestamp at(const char* iso) { return *Timestamp::parseIso8601(iso); }

// Each entry frees 1024 bytes unless a test changes it, which is why the expected sums below are
// multiples of 1024.
KillLogEntry entry(Timestamp time, std::string command = "node /srv/app.js", std::string result = "stopped",
                   Trigger trigger = Trigger::manual) {
    KillLogEntry e;
    e.time = time;
    e.pid = 4211;
    e.command = std::move(command);
    e.freedBytes = 1024;
    e.signal = "SIGTERM";
    e.result = std::move(result);
    e.trigger = trigger;
    return e;
}

TEST(KillLogEntryTest, lineIsCompactFieldOrderWithEscapedSlashesAndWholeSeconds) {
    auto e = entry(at("2026-03-01T09:30:00Z") + 0.75);
    e.origin = "Claude Code";
    e.repoPath = "~/src/app";
    e.cpuPercent = 151.5;
    EXPECT_EQ(
        e.encodeLine(),
        R"({"time":"2026-03-01T09:30:00Z","pid":4211,"command":"node \/srv\/app.js","origin":"Claude Code",)"
        R"("freedBytes":1024,"signal":"SIGTERM","result":"stopped","trigger":"manual","repoPath":"~\/src\/app",)"
        R"("cpuPercent":151.5})");
    auto back = KillLogEntry::decodeLine(e.encodeLine());
    ASSERT_TRUE(back);
    // The line holds whole seconds, so the 0.75 is gone after decoding and has to be dropped here
    // before the two can be equal.
    e.time = e.time.wholeSeconds();
    EXPECT_EQ(*back, e);
}

// A port the kill did not free goes into the line with its holder, who is
// left out when unseen; a line without one reads as none.
TEST(KillLogEntryTest, heldPortsComeLastAndReadBack) {
    KillReport report;
    report.status = KillReport::Status::partial();
    // The second port has no known holder. Both its missing pid and its empty name are left out of
    // the line, which leaves {"port":3000}.
    report.heldPorts = {{18672, 4321, "python3"}, {3000, std::nullopt, ""}};
    ProcessRecord root;
    root.identity = {4300, 1};
    root.name = "python3";
    const auto e = KillLogEntry::from(report, root, std::nullopt, std::nullopt, Trigger::cli,
                                      at("2026-03-01T00:00:00Z"));
    const std::string line = e.encodeLine();
    EXPECT_TRUE(line.ends_with(R"("result":"partly stopped","trigger":"cli",)"
                               R"("heldPorts":[{"port":18672,"pid":4321,"name":"python3"},{"port":3000}]})"))
        << line;
    const auto back = KillLogEntry::decodeLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->heldPorts, report.heldPorts);
    EXPECT_TRUE(KillLogEntry::decodeLine(entry(at("2026-03-01T00:00:00Z")).encodeLine())->heldPorts.empty());
    // A held port without its port number makes the whole line undecodable; the item is not just
    // dropped from the list.
    EXPECT_FALSE(KillLogEntry::decodeLine(
        R"({"time":"2026-03-01T00:00:00Z","pid":1,"command":"x","freedBytes":0,"signal":"","result":"stopped",)"
        R"("trigger":"cli","heldPorts":[{"pid":4}]})"));
}

// A stop that passed over members still running says which and why; the
// line keeps its result ("stopped"), and a line without them reads as none.
TEST(KillLogEntryTest, membersLeftRunningComeLastAndReadBack) {
    KillReport report;
    report.status = KillReport::Status::done();
    // The two reasons cover a plain one and one that wraps a protection reason; both end up in the
    // line as readable text.
    report.leftRunning = {{{4321, 9}, "python3", SkipReason::otherUser()},
                          {{4322, 9}, "postgres", SkipReason::protectedBy(ProtectionReason::loginShell())}};
    ProcessRecord root;
    root.identity = {4300, 1};
    root.name = "node";
    const auto e = KillLogEntry::from(report, root, std::nullopt, std::nullopt, Trigger::cli,
                                      at("2026-03-01T00:00:00Z"));
    const std::string line = e.encodeLine();
    EXPECT_TRUE(line.ends_with(R"("result":"stopped","trigger":"cli","leftRunning":[)"
                               R"({"pid":4321,"name":"python3","reason":"owned by another user"},)"
                               R"({"pid":4322,"name":"postgres","reason":"your terminal shell"}]})"))
        << line;
    const auto back = KillLogEntry::decodeLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->leftRunning, e.leftRunning);
    EXPECT_TRUE(
        KillLogEntry::decodeLine(entry(at("2026-03-01T00:00:00Z")).encodeLine())->leftRunning.empty());
}

TEST(KillLogEntryTest, fromReportNamesSignalsResultAndMaskedCommand) {
    KillReport report;
    // Signals are joined in the order they were sent.
    report.signalsSent = {SIGTERM, SIGKILL};
    report.status = KillReport::Status::partial();
    report.freedBytes = 77;
    ProcessRecord root;
    root.identity = {4300, 1};
    root.name = "node";
    const auto e =
        KillLogEntry::from(report, root, "Codex", std::nullopt, Trigger::reaper, at("2026-03-01T00:00:00Z"));
    EXPECT_EQ(e.signal, "SIGTERM, SIGKILL");
    EXPECT_EQ(e.result, "partly stopped");
    EXPECT_EQ(e.command, "node"); // no argv: the name
    EXPECT_EQ(e.freedBytes, 77u);
    // A signal without a name in the log's own list is written as its number after "SIG", and no
    // signals at all give an empty text.
    EXPECT_EQ(KillLogEntry::signalText({2}), "SIG2");
    EXPECT_EQ(KillLogEntry::signalText({}), "");
    // An argument list that is present but empty gives an empty command. The fall back to the name
    // applies only when there is no list.
    root.argv = SharedTextList(SharedTextList::List{});
    EXPECT_EQ(KillLogEntry::from(report, root, {}, {}, Trigger::cli, Timestamp()).command, "");
    EXPECT_EQ(KillLogEntry::homeRelative("/home/u", "/home/u"), "~");
    EXPECT_EQ(KillLogEntry::homeRelative("/home/u/src", "/home/u"), "~/src");
    // The home directory must match up to a path separator. "/home/user2" merely starts with the
    // same letters as "/home/u" and stays as it is.
    EXPECT_EQ(KillLogEntry::homeRelative("/home/user2", "/home/u"), "/home/user2");
}

TEST(KillLogTest, emptyAppendTouchesNothingAndLinesAccumulate) {
    test::TempDir dir;
    KillLog log(dir / "sub");
    // Nothing to write means that not even the directory is created.
    log.append(std::vector<KillLogEntry>{});
    EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
    // A batch and a single entry land in one file, in the order they were appended.
    log.append({entry(at("2026-03-01T00:00:01Z"), "a"), entry(at("2026-03-01T00:00:02Z"), "b")});
    log.append(entry(at("2026-03-01T00:00:03Z"), "c"));
    const auto all = log.entries();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].command + all[1].command + all[2].command, "abc");
    EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "killlog.jsonl.lock"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "sub" / "killlog.jsonl").c_str(), &st), 0);
    // Only the owner may read or write the log, since it holds command lines.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The start time is included: entries at seconds 2 and 3 match, the one at 1 does not.
    EXPECT_EQ(log.entries(at("2026-03-01T00:00:02Z")).size(), 2u); // at or after
}

TEST(KillLogTest, nonFiniteCpuFailsBeforeTheFileIsTouched) {
    test::TempDir dir;
    KillLog log(dir.path());
    auto bad = entry(Timestamp());
    // JSON has no way to write infinity. Entries are encoded before the file is opened, so a
    // failure leaves no empty or half-written log.
    bad.cpuPercent = std::numeric_limits<double>::infinity();
    EXPECT_THROW(log.append(bad), HavlornError);
    EXPECT_FALSE(std::filesystem::exists(log.url()));
}

TEST(KillLogTest, undecodableLinesAreSkippedOneByOne) {
    test::TempDir dir;
    KillLog log(dir.path());
    const std::string good = entry(at("2026-03-01T00:00:00Z")).encodeLine();
    // The first five each fail for one reason: no trigger, an unknown trigger, a fraction of a
    // second, a pid given as text, and no JSON at all. The last has an unknown key and a different
    // key order, and is still accepted.
    const std::string lines[] = {
        R"({"time":"2026-03-01T00:00:00Z","pid":1,"command":"x","freedBytes":0,"signal":"","result":"stopped"})",
        R"({"time":"2026-03-01T00:00:00Z","pid":1,"command":"x","freedBytes":0,"signal":"","result":"stopped","trigger":"robot"})",
        R"({"time":"2026-03-01T00:00:00.5Z","pid":1,"command":"x","freedBytes":0,"signal":"","result":"stopped","trigger":"cli"})",
        R"({"time":"2026-03-01T00:00:00Z","pid":"1","command":"x","freedBytes":0,"signal":"","result":"stopped","trigger":"cli"})",
        "{not json",
        R"({"extra":true,"trigger":"cli","time":"2026-03-01T00:00:00Z","pid":1,"command":"x/y","freedBytes":0,"signal":"","result":"stopped"})",
    };
    // The extra newline adds an empty line, which must not count as an entry.
    std::string bytes = good + "\n\n";
    for (const auto& l : lines)
        bytes += l + "\n";
    bytes += good + "\n";
    std::filesystem::create_directories(dir.path());
    atomicWrite(log.url(), bytes);
    const auto all = log.entries();
    ASSERT_EQ(all.size(), 3u); // good, the one with extra keys, good
    EXPECT_EQ(all[1].command, "x/y");
}

TEST(KillLogTest, aLinkedLogIsNeitherReadNorWrittenThrough) {
    test::TempDir tmp;
    const auto dir = tmp / "Havlorn";
    std::filesystem::create_directory(dir);
    const auto outside = tmp / "system.log";
    const std::string theirs = entry(at("2026-03-01T09:00:00Z")).encodeLine() + "\n";
    atomicWrite(outside, theirs);
    const KillLog log(dir);
    // The link is made after the log object, so it is the append, read and rotate calls themselves
    // that have to notice it.
    std::filesystem::create_symlink(outside, log.url());

    try {
        log.append(entry(at("2026-03-01T09:30:00Z")));
        FAIL() << "appended through the link";
    } catch (const HavlornError& e) {
        // The caller gets a permission error that names the log's own path, so the message tells
        // the user which file to look at.
        EXPECT_EQ(e.code(), ErrorCode::FileWriteNoPermission);
        EXPECT_NE(std::string(e.what()).find(log.url().string()), std::string::npos) << e.what();
    }
    // Plain reading gives an empty list and does not throw. The reason is available only through
    // the fuller read call.
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(log.read().problem, "it is a symbolic link") << "a log that can't be read says so";
    log.rotate(at("2026-03-01T10:00:00Z"));
    // Rotation must not swap the link for a new file either, which replacing by rename would do.
    EXPECT_TRUE(std::filesystem::is_symlink(log.url()));
    EXPECT_EQ(readWholeFile(outside), theirs);
}

TEST(KillLogTest, rotationDropsOldAndKeepsTheLast10000) {
    test::TempDir dir;
    KillLog log(dir.path());
    const Timestamp now = at("2026-06-01T00:00:00Z");
    // An entry exactly as old as the maximum is dropped, and one a second younger is kept. A time
    // in the future, as after a clock change, does not count as old.
    log.append({entry(now - KillLog::maxAge, "old"), entry(now - (KillLog::maxAge - 1), "kept"),
                entry(now + 60, "future")});
    log.rotate(now);
    auto all = log.entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].command, "kept");
    EXPECT_EQ(all[1].command, "future");

    // Clearing empties the file but does not delete it.
    log.clear();
    EXPECT_TRUE(std::filesystem::exists(log.url()));
    EXPECT_TRUE(log.entries().empty());
    std::vector<KillLogEntry> many;
    // One entry over the limit of 10,000, so only the first, "0", has to go.
    for (int i = 0; i < 10001; ++i)
        many.push_back(entry(now, std::to_string(i)));
    log.append(many);
    log.rotate(now);
    all = log.entries();
    ASSERT_EQ(all.size(), 10000u);
    EXPECT_EQ(all.front().command, "1");
    // The unchanged modification time shows that a rotation with nothing to drop leaves the file
    // alone.
    const auto before = std::filesystem::last_write_time(log.url());
    log.rotate(now); // nothing to drop: not rewritten
    EXPECT_EQ(std::filesystem::last_write_time(log.url()), before);
}

// 200 MB of log, a hole then a few records: more than is ever read whole,
// so it is read from its end, counted, and rotated down to its records.
TEST(KillLogTest, aLogOverTheReadLimitIsReadAndRotatedFromItsEnd) {
    test::TempDir dir;
    const KillLog log(dir.path());
    const Timestamp now = at("2026-06-01T00:00:00Z");
    // The leading newline closes the hole's run of zero bytes, so the first record starts on a
    // line of its own.
    std::string records = "\n";
    // Records 0 to 4 are old enough to be rotated out, while 5 to 19 are a minute old.
    for (int i = 0; i < 20; ++i)
        records += entry(i < 5 ? now - KillLog::maxAge : now - 60, std::to_string(i)).encodeLine() + "\n";
    {
        std::ofstream out(log.url(), std::ios::binary);
        // Seeking past the end and then writing gives the file its full size, while most file
        // systems store only the records.
        out.seekp(200'000'000);
        out << records;
    }
    ASSERT_GT(std::filesystem::file_size(log.url()), stateFileLimit);

    const auto read = log.read();
    EXPECT_EQ(read.problem, "");
    ASSERT_EQ(read.entries.size(), 20u);
    EXPECT_EQ(read.entries.back().command, "19");
    // Only the 15 recent records fall within the last hour, and each freed 1024 bytes.
    EXPECT_EQ(log.freedBytes(now - 3600), 15u * 1024);

    log.rotate(now);
    // Five of the twenty records are gone as well as the hole, so the file is smaller than the
    // text first written.
    EXPECT_LT(std::filesystem::file_size(log.url()), records.size());
    const auto kept = log.entries();
    ASSERT_EQ(kept.size(), 15u);
    EXPECT_EQ(kept.front().command, "5");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2)
        << "the log and its lock: the unread head is no line kept aside";
}

// Lines rotation drops because they do not decode (a later version's among
// them) are kept in a bounded copy beside the log; one alone larger than
// the copy may hold is not.
TEST(KillLogTest, rotationKeepsTheLinesItCannotReadAside) {
    test::TempDir dir;
    const KillLog log(dir.path());
    const Timestamp now = at("2026-06-01T00:00:00Z");
    const std::string garbage = "{not json";
    const std::string newer =
        R"({"time":"2026-05-31T00:00:00Z","pid":1,"command":"x","freedBytes":0,"signal":"","result":"stopped","trigger":"robot"})";
    // As long as the whole copy may be, so with its newline it no longer fits. It is passed over
    // without keeping the shorter lines out.
    const std::string huge(KillLog::maxBadCopyBytes, 'x');
    const std::string kept = entry(now, "kept").encodeLine() + "\n";
    // The old entry is the one that decodes and is dropped for its age, so it must not turn up in
    // the copy.
    atomicWrite(log.url(), garbage + "\n" + huge + "\n" + entry(now - KillLog::maxAge, "old").encodeLine() +
                               "\n" + newer + "\n" + kept);

    log.rotate(now);
    EXPECT_EQ(readWholeFile(log.url()), kept);
    // The name is built from the rotation time with the colons left out: 00:00:00 becomes 000000.
    const auto bad = dir / "killlog.jsonl.bad-2026-06-01T000000Z";
    EXPECT_EQ(readWholeFile(bad), garbage + "\n" + newer + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(bad.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Nothing to drop: no rewrite and no copy, even with a bad line in it.
    atomicWrite(log.url(), kept + garbage + "\n");
    // A second later, a copy would get a new name, so it could not be mistaken for the one made
    // above.
    log.rotate(now + 1);
    EXPECT_EQ(readWholeFile(log.url()), kept + garbage + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "killlog.jsonl.bad-2026-06-01T000001Z"));
}

TEST(KillLogTest, lastKillsAndFreedBytes) {
    test::TempDir dir;
    KillLog log(dir.path());
    auto a = entry(at("2026-03-01T00:00:00Z"));
    a.repoPath = "~/src/app";
    auto b = a;
    b.time = at("2026-03-02T00:00:00Z");
    // The dry run has the latest time for this repository, so the last kill would be wrong if it
    // were counted.
    auto dry = a;
    dry.time = at("2026-03-05T00:00:00Z");
    dry.result = "dry run";
    auto home = a;
    home.repoPath = "~";
    auto absolute = a;
    absolute.repoPath = "/opt/repo";
    // Five entries but three repositories: the first three share a path, one is the home directory
    // itself, and one is an absolute path that needs no expanding.
    log.append({a, b, dry, home, absolute});
    const auto last = log.lastKills("/home/u");
    EXPECT_EQ(last.size(), 3u);
    EXPECT_EQ(last.at("/home/u/src/app"), at("2026-03-02T00:00:00Z"));
    EXPECT_TRUE(last.count("/home/u"));
    EXPECT_TRUE(last.count("/opt/repo"));
    // The entry at the start time and the dry run after it fall in the range. The sum takes the
    // freed bytes of each entry as stored, whatever its result, which gives 2 x 1024.
    EXPECT_EQ(log.freedBytes(at("2026-03-02T00:00:00Z")), 1024u * 2);
}

TEST(KillLogTest, csvQuotesWhatNeedsIt) {
    auto e = entry(at("2026-03-01T00:00:00Z"), "echo \"a,b\"");
    e.origin = "line\nbreak";
    // A field with a comma, a quote or a line break is put in quotes, and quotes inside it are
    // doubled. A missing repository leaves an empty field, so the columns stay in place. With no
    // entries the header is still written.
    EXPECT_EQ(
        KillLog::csv({e}),
        "time,pid,command,origin,repo,freed_bytes,signal,result,trigger\n"
        "2026-03-01T00:00:00Z,4211,\"echo \"\"a,b\"\"\",\"line\nbreak\",,1024,SIGTERM,stopped,manual\n");
    EXPECT_EQ(KillLog::csv({}), "time,pid,command,origin,repo,freed_bytes,signal,result,trigger\n");
}

TEST(KillLogSummaryTest, totalsCountKillsByLabel) {
    auto rule = entry(Timestamp(), "a", "stopped", Trigger::reaper);
    rule.rule = "Runaway CPU";
    rule.cpuPercent = 150;
    auto emptyRule = entry(Timestamp(), "b", "partly stopped", Trigger::reaper);
    // An empty rule counts as no rule, so this kill is labelled by its trigger, "Auto-reaper",
    // while the one above goes by its rule name.
    emptyRule.rule = "";
    const auto t = KillLogTotals::compute({rule, emptyRule, entry(Timestamp(), "c", "refused"),
                                           entry(Timestamp(), "d", "dry run"), entry(Timestamp(), "e")});
    // Kills are the two stopped entries and the partly stopped one. The refused entry and the dry
    // run add neither a kill nor bytes, so the freed total is 3 x 1024.
    EXPECT_EQ(t.kills, 3);
    EXPECT_EQ(t.dryRuns, 1);
    EXPECT_EQ(t.freedBytes, 3072u);
    EXPECT_EQ(t.cpuPercent, 150.0);
    // All three counts are equal, and the labels then follow in alphabetical order.
    EXPECT_EQ(t.byTrigger, (std::vector<KillLogTotals::LabelCount>{
                               {"Auto-reaper", 1}, {"By hand", 1}, {"Runaway CPU", 1}}));
    EXPECT_EQ(KillLogTotals::compute({}), KillLogTotals());
}

TEST(KillLogSummaryTest, failedStopsFreeNothingAndAreNoLastKill) {
    // A container stop the engine refused: logged, but nothing was freed.
    auto failed = entry(at("2026-03-03T00:00:00Z"), "docker stop web", "failed");
    failed.freedBytes = 0;
    failed.repoPath = "~/src/app";
    auto stopped = entry(at("2026-03-01T00:00:00Z"), "docker stop db", "stopped");
    // This stop frees no bytes either but still counts as a kill: the result decides, not the
    // amount.
    stopped.freedBytes = 0;
    stopped.repoPath = "~/src/app";
    const auto t = KillLogTotals::compute({failed, stopped});
    EXPECT_EQ(t.kills, 1);
    EXPECT_EQ(t.byTrigger, (std::vector<KillLogTotals::LabelCount>{{"By hand", 1}}));
    test::TempDir dir;
    KillLog log(dir.path());
    log.append({failed, stopped});
    // The failed stop is two days later, so it would replace this time if it were taken for a
    // kill.
    EXPECT_EQ(log.lastKills("/home/u").at("/home/u/src/app"), at("2026-03-01T00:00:00Z"));
}

TEST(KillLogSummaryTest, dryRunReviewKeepsLatestOfEachKind) {
    std::vector<KillLogEntry> in;
    int second = 0;
    // The times rise with each step, so 20 is the latest figure. Taking the largest would give 30
    // and adding them up would give 60.
    for (std::uint64_t bytes : {10u, 30u, 20u}) {
        auto e = entry(at("2026-03-01T00:00:00Z") + second++, "vite", "dry run", Trigger::reaper);
        e.wouldFreeBytes = bytes;
        in.push_back(e);
    }
    // Same command but under a rule, which makes it a kind of its own. Kinds are told apart by
    // label and command together, as in "Runaway CPU|vite".
    auto other = entry(at("2026-03-01T00:00:00Z"), "vite", "dry run", Trigger::reaper);
    other.rule = "Runaway CPU";
    in.push_back(other);
    in.push_back(entry(at("2026-03-09T00:00:00Z"), "vite")); // not a dry run
    const auto review = DryRunReview::compute(in);
    // The total counts every dry run, 3 + 1, while the items hold one line per kind. The real stop
    // adds to neither, although it is the newest.
    EXPECT_EQ(review.total, 4);
    ASSERT_EQ(review.items.size(), 2u);
    EXPECT_EQ(review.items[0].label, "Auto-reaper");
    EXPECT_EQ(review.items[0].count, 3);
    EXPECT_EQ(review.items[0].wouldFreeBytes, 20u);
    EXPECT_EQ(review.items[1].id(), "Runaway CPU|vite");
    // Adds up the kept items only: 20 from the first, and nothing from the second, which has no
    // figure set.
    EXPECT_EQ(review.wouldFreeBytes, 20u);
}

} // namespace
} // namespace havlorn
