// The three MCP files: request log, quit-request inbox and heartbeat.
#include "HavlornLogic/mcp/MCPHeartbeat.h"
#include "HavlornLogic/mcp/MCPQuitInbox.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
// Runs the stores against real files in throwaway folders and checks them two ways: through their
// own readers and as exact bytes on disk. Log reads, rotation and heartbeat checks take the
// current time as an argument, so ages are measured from t0, which is 2027-01-15T08:00:00Z,
// without waiting. Damaged, foreign or oversized files are planted directly, bypassing the
// writers, to pin down what a reader skips and what is set aside. Two tests fork, because the log
// and the inbox may be written by several processes at once.
const Timestamp t0 = Timestamp::fromSecondsSince1970(1'800'000'000);

// The tool name doubles as the summary, so one argument is enough to tell entries apart.
MCPLogEntry entry(Timestamp time, std::string tool = "status") { return MCPLogEntry{time, tool, tool, "ok"}; }

// The placeholder keeps a failed read distinct from an empty file, which the rotation of an absent
// log relies on.
std::string slurp(const fs::path& p) { return readWholeFile(p).value_or("<missing>"); }

TEST(MCPRequestLog, AppendReadAndAgeOut) {
    test::TempDir dir;
    const MCPRequestLog log(dir / "new" / "Havlorn");
    log.append(entry(t0));
    // The first append creates both missing folder levels and puts the lock in a file of its own
    // beside the log.
    EXPECT_TRUE(fs::exists(dir / "new/Havlorn/mcp-log.lock"));
    EXPECT_EQ(
        slurp(log.url()),
        "{\"time\":\"2027-01-15T08:00:00Z\",\"tool\":\"status\",\"summary\":\"status\",\"result\":\"ok\"}\n");

    log.append(entry(t0 + 10, "ports"));
    // The age limit is exclusive. One second before it both entries count; at exactly maxAge the
    // entry from t0 is gone, while the one from t0 + 10 is still ten seconds short of the limit.
    EXPECT_EQ(log.entries(t0 + MCPRequestLog::maxAge - 1).size(), 2u);
    EXPECT_EQ(log.entries(t0 + MCPRequestLog::maxAge).size(), 1u);
    EXPECT_EQ(log.entries(t0 - 10).size(), 2u); // the future is kept
    EXPECT_TRUE(MCPRequestLog(dir / "none").entries(t0).empty());
}

// Rotation keeps the young entries' lines as written (a field this version
// does not know stays) and the lines that do not decode in a copy beside it.
TEST(MCPRequestLog, RotateKeepsYoungLinesAsWrittenAndUnreadableOnesAside) {
    test::TempDir dir;
    const MCPRequestLog log(dir.path());
    const std::string b =
        R"({"time":"2027-01-15T08:00:10Z","tool":"b","summary":"b","result":"ok","agent":"x/y"})";
    // The keys are in another order than the writer uses, so re-encoding this line instead of
    // copying it would change its bytes.
    const std::string a = R"({"tool":"a","time":"2027-01-15T08:00:00Z","summary":"a","result":"ok"})";
    const std::string noResult = R"({"time":"2027-01-15T08:00:00Z","tool":"c","summary":"c"})";
    atomicWrite(
        log.url(),
        b + "\ngarbage\n" + a + "\n" + noResult +
            "\n{\"time\":\"2026-01-01T00:00:00Z\",\"tool\":\"old\",\"summary\":\"old\",\"result\":\"ok\"}");
    const auto kept = log.entries(t0 + 60);
    ASSERT_EQ(kept.size(), 2u);
    // Entries come back in file order, not time order: b is ten seconds younger than a but stands
    // first.
    EXPECT_EQ(kept[0].tool, "b");
    log.rotate(t0 + 60);
    EXPECT_EQ(log.entries(t0 + 60), kept);
    // The expired "old" line lands in neither file. It decodes, so it is simply dropped, and only
    // undecodable lines go to the copy.
    EXPECT_EQ(slurp(log.url()), b + "\n" + a + "\n");
    EXPECT_EQ(slurp(dir / "mcp-log.jsonl.bad-2027-01-15T080100Z"), "garbage\n" + noResult + "\n");

    // Unreadable lines alone are reason enough.
    atomicWrite(log.url(), a + "\n{\n");
    // One second later gives the copy another name, 080101 instead of 080100, so the earlier copy
    // is not in the way.
    log.rotate(t0 + 61);
    EXPECT_EQ(slurp(log.url()), a + "\n");
    EXPECT_EQ(slurp(dir / "mcp-log.jsonl.bad-2027-01-15T080101Z"), "{\n");

    const MCPRequestLog missing(dir / "m");
    missing.rotate(t0);
    // Rotating an absent log leaves an empty, readable file, in a folder that did not exist
    // before.
    EXPECT_EQ(slurp(missing.url()), "");
}

// A log past the 64 MiB a state file may be read whole: a hole of NUL
// bytes with entries on both sides. It is read from its end, and rotated
// whole: the young entry before the hole stays too, the hole goes.
TEST(MCPRequestLog, ALogOverTheReadLimitKeepsEveryYoungEntry) {
    test::TempDir dir;
    const MCPRequestLog log(dir.path());
    const auto line = [](const MCPLogEntry& e) {
        return json::write(e.toJson(), JsonStyle::CompactFieldOrder, true) + "\n";
    };
    const std::string head = line(entry(t0 - MCPRequestLog::maxAge, "old")) + line(entry(t0, "before"));
    // The leading newline ends the run of NUL bytes, so "after" starts on a line of its own and
    // can be decoded.
    const std::string tail = "\n" + line(entry(t0 + 1, "after")) + "garbage\n";
    {
        std::ofstream out(log.url(), std::ios::binary);
        out << head;
        // Seeking past the end and then writing makes the gap read as zeros without writing them
        // out. The gap alone exceeds the limit, so "before" lies out of reach of a read of that
        // size from the end.
        out.seekp(static_cast<std::streamoff>(head.size() + stateFileLimit + 4096));
        out << tail;
    }
    ASSERT_GT(fs::file_size(log.url()), stateFileLimit);
    const auto before = log.entries(t0 + 60);
    ASSERT_EQ(before.size(), 1u);
    // "before" is young enough too but sits ahead of the gap, so entries() misses it; only
    // rotate() goes through the whole file.
    EXPECT_EQ(before[0].tool, "after");

    log.rotate(t0 + 60);
    EXPECT_EQ(slurp(log.url()), line(entry(t0, "before")) + line(entry(t0 + 1, "after")));
    EXPECT_EQ(slurp(dir / "mcp-log.jsonl.bad-2027-01-15T080100Z"), "garbage\n")
        << "the hole is too large to keep aside";
}

// A log that is not Havlorn's own regular file is neither read nor replaced.
TEST(MCPRequestLog, ALinkedLogIsLeftAlone) {
    test::TempDir dir;
    const MCPRequestLog log(dir.path());
    const auto outside = dir / "outside.jsonl";
    // This text is not a valid entry, so a rotation that followed the link would have moved it out
    // of the target.
    atomicWrite(outside, "theirs\n");
    fs::create_symlink(outside, log.url());
    log.rotate(t0);
    EXPECT_TRUE(fs::is_symlink(log.url()));
    EXPECT_EQ(slurp(outside), "theirs\n");
}

// The seconds in an id carry at least one decimal: 1 becomes "1.0", while 1.5 stays "1.5".
TEST(MCPRequestLog, EntryIds) {
    EXPECT_EQ(entry(Timestamp::fromSecondsSince1970(1)).id(), "1.0-status-status");
    EXPECT_EQ(entry(Timestamp::fromSecondsSince1970(61)).id(), "61.0-status-status");
    EXPECT_EQ(entry(Timestamp::fromSecondsSince1970(1.5)).id(), "1.5-status-status");
}

TEST(MCPRequestLog, TwoProcessesAppendingLeaveWholeLines) {
    test::TempDir dir;
    const MCPRequestLog log(dir.path());
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Times run up to 999 seconds past t0, yet reading at t0 counts them, since future
            // entries are kept.
            for (int i = 0; i < 1000; ++i)
                log.append(entry(t0 + i, p ? "agents" : "ports"));
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Two writers of 1000 entries each. A torn or interleaved line would not decode and would
    // lower the count.
    EXPECT_EQ(log.entries(t0).size(), 2000u);
}

// Builds a request aimed at a process. Two pending calls with the default pid name the same target
// and get joined, so tests that need separate requests pass different pids.
MCPQuitRequest request(std::string id, std::string status = "pending", std::int32_t pid = 42) {
    return MCPQuitRequest{std::move(id), t0,           "pid",        pid,
                          std::nullopt,  std::nullopt, std::nullopt, std::move(status)};
}

TEST(MCPQuitInbox, EnqueueWritesSortedPrettyArray) {
    test::TempDir dir;
    const MCPQuitInbox inbox(dir / "Havlorn");
    EXPECT_TRUE(inbox.pending().empty());
    EXPECT_TRUE(fs::exists(dir / "Havlorn/mcp-inbox.lock"));
    // Reading creates the folder and the lock but not the inbox itself; that appears with the
    // first enqueue.
    EXPECT_FALSE(fs::exists(inbox.url()));

    inbox.enqueue(request("A"));
    EXPECT_EQ(slurp(inbox.url()), R"([
  {
    "id" : "A",
    "kind" : "pid",
    "pid" : 42,
    "status" : "pending",
    "time" : "2027-01-15T08:00:00Z"
  }
])");
    inbox.enqueue(request("B", "confirmed", 43));
    inbox.enqueue(request("C", "pending", 44));
    // Status is compared case-sensitively, so "Pending" does not count as pending.
    inbox.enqueue(request("D", "Pending", 45));
    const auto pending = inbox.pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].id, "A");
    EXPECT_EQ(pending[1].id, "C");
}

// Asking twice about one target makes one request; the pending queue keeps
// at most its limit, dropping the oldest.
TEST(MCPQuitInbox, PendingRequestsAreOnePerTargetAndBounded) {
    test::TempDir dir;
    const MCPQuitInbox inbox(dir.path());
    EXPECT_FALSE(inbox.enqueue(request("A")).joined);
    const auto again = inbox.enqueue(request("A2"));
    EXPECT_TRUE(again.joined);
    EXPECT_EQ(again.id, "A");
    MCPQuitRequest samePort{"P1", t0, "port", std::nullopt, 3000, std::nullopt, std::nullopt, "pending"};
    inbox.enqueue(samePort);
    samePort.id = "P2";
    inbox.enqueue(samePort);
    // Pid 42 is already queued by A, but the kind is part of the target, so a session request for
    // the same number stands on its own.
    MCPQuitRequest session{"S", t0, "session", 42, std::nullopt, 42, std::nullopt, "pending"};
    inbox.enqueue(session);
    std::vector<std::string> ids;
    for (const auto& r : inbox.pending())
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "P1", "S"}));
    // Once answered, the same target may be asked about again.
    inbox.resolve("A", "denied");
    inbox.enqueue(request("A3"));
    EXPECT_EQ(inbox.pending().back().id, "A3");

    test::TempDir many;
    const MCPQuitInbox full(many.path());
    full.enqueue(request("answered", "confirmed", 1));
    std::vector<std::string> dropped;
    // Each pid from 100 to 229 is new, so nothing is joined. With room for 100 pending requests,
    // the last 30 calls push out one each, R0 to R29.
    for (int i = 0; i < 130; ++i)
        for (const auto& r : full.enqueue(request("R" + std::to_string(i), "pending", 100 + i)).dropped)
            dropped.push_back(r.id);
    ASSERT_EQ(dropped.size(), 30u);
    EXPECT_EQ(dropped.front(), "R0");
    EXPECT_EQ(dropped.back(), "R29");
    const auto pending = full.pending();
    ASSERT_EQ(pending.size(), MCPQuitInbox::maxPending);
    EXPECT_EQ(pending.front().id, "R30");
    EXPECT_EQ(pending.back().id, "R129");
    // Answers are history, not queue: they stay.
    EXPECT_NE(slurp(full.url()).find("\"answered\""), std::string::npos);
}

// Notes never rest or show in clear, even in a file an older version wrote.
TEST(MCPQuitInbox, NotesAreMaskedWhenQueuedAndWhenRead) {
    test::TempDir dir;
    const MCPQuitInbox inbox(dir.path());
    auto r = request("A");
    r.note = "PGPASSWORD=hunter2 psql";
    inbox.enqueue(r);
    EXPECT_EQ(slurp(inbox.url()).find("hunter2"), std::string::npos);
    // Written straight to disk, so the masking of enqueue() is bypassed and the clear note can
    // only be hidden by the read.
    atomicWrite(inbox.url(),
                R"([{"id":"B","time":"2027-01-15T08:00:00Z","kind":"pid","pid":7,"status":"pending",)"
                R"("note":"use --token s3cr3t"}])");
    ASSERT_EQ(inbox.pending().size(), 1u);
    EXPECT_EQ(inbox.pending()[0].note, "use --token \u2022\u2022\u2022");
}

TEST(MCPQuitInbox, ResolveChangesOnlyTheFirstMatch) {
    test::TempDir dir;
    const MCPQuitInbox inbox(dir.path());
    inbox.enqueue(request("A", "denied"));
    // Shares id and pid with the request before it, but that one is already denied, so this one is
    // added rather than joined.
    inbox.enqueue(request("A"));
    const std::string before = slurp(inbox.url());
    inbox.resolve("Z", "confirmed");
    EXPECT_EQ(slurp(inbox.url()), before);
    inbox.resolve("A", "confirmed");
    const auto all = json::parse(slurp(inbox.url())).value();
    // The match goes by id in file order, whatever the status: the denied entry is changed and the
    // pending one behind it stays.
    EXPECT_EQ(all[0]["status"], "confirmed");
    EXPECT_EQ(all[1]["status"], "pending");
}

TEST(MCPQuitInbox, OneBadElementSpoilsTheFileAndEnqueueKeepsACopy) {
    test::TempDir dir;
    const MCPQuitInbox inbox(dir.path());
    const std::string bad = R"([{"id":"A","time":"2027-01-15T08:00:00Z","kind":"pid","status":"pending"},
                                {"id":"B","time":"2027-01-15T08:00:00Z","kind":"pid"}])";
    atomicWrite(inbox.url(), bad);
    EXPECT_TRUE(inbox.pending().empty());
    // A itself is well formed, but B lacks a status, so the whole file counts as unreadable and
    // resolve() must leave its bytes alone.
    inbox.resolve("A", "confirmed");
    EXPECT_EQ(slurp(inbox.url()), bad);

    inbox.enqueue(request("N"));
    ASSERT_TRUE(inbox.lastBadCopy());
    EXPECT_EQ(slurp(*inbox.lastBadCopy()), bad);
    EXPECT_NE(inbox.lastBadCopy()->filename().string().find("mcp-inbox.json.bad-"), std::string::npos);
    // The new inbox starts from nothing: A is not rescued from the damaged file and survives only
    // in the copy.
    ASSERT_EQ(inbox.pending().size(), 1u);
    EXPECT_EQ(inbox.pending()[0].id, "N");
}

TEST(MCPQuitInbox, ALinkedInboxIsSetAsideAsALinkAndItsTargetNeverCopiedOrRead) {
    test::TempDir dir;
    const MCPQuitInbox inbox(dir / "Havlorn");
    fs::create_directory(inbox.directory());
    const fs::path outside = dir / "elsewhere.json";
    const std::string theirs =
        R"([{"id":"X","time":"2027-01-15T08:00:00Z","kind":"pid","pid":1,"status":"pending"}])";
    atomicWrite(outside, theirs);
    fs::create_symlink(outside, inbox.url());
    // The target holds a valid pending request, so an empty result shows that the link was not
    // followed.
    EXPECT_TRUE(inbox.pending().empty());

    inbox.enqueue(request("N"));
    ASSERT_TRUE(inbox.lastBadCopy());
    ASSERT_TRUE(fs::is_symlink(*inbox.lastBadCopy()));
    EXPECT_EQ(fs::read_symlink(*inbox.lastBadCopy()), outside);
    EXPECT_EQ(slurp(outside), theirs);
    ASSERT_EQ(inbox.pending().size(), 1u);
    EXPECT_EQ(inbox.pending()[0].id, "N");
}

TEST(MCPQuitInbox, ReadingToleratesOtherKeysAndRejectsBadRanges) {
    const auto lower = MCPQuitRequest::fromJson(
        json::parse(
            R"({"id":"A","time":"2027-01-15T08:00:00Z","kind":"session","sessionPid":7,"status":"pending","extra":1})")
            .value());
    // Keys are matched by exact case: "sessionPid" is ignored like any other unknown key, and the
    // field stays empty without an error.
    EXPECT_FALSE(lower.sessionPID);
    // 4294967296 is 2^32, which would wrap to 0 in 32 bits. Decoding must throw rather than yield
    // a different pid.
    EXPECT_THROW(
        MCPQuitRequest::fromJson(
            json::parse(
                R"({"id":"A","time":"2027-01-15T08:00:00Z","kind":"pid","pid":4294967296,"status":"pending"})")
                .value()),
        DecodeError);
}

TEST(MCPQuitInbox, ConcurrentEnqueuesFromTwoProcessesAreAllKept) {
    test::TempDir dir;
    const MCPQuitInbox inbox(dir.path());
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The pids are 0 to 49 in one child and 100 to 149 in the other, so no request joins
            // another. Together they make exactly 100, the most the queue holds, so none is
            // dropped either.
            for (int i = 0; i < 50; ++i)
                inbox.enqueue(request(std::to_string(p) + "-" + std::to_string(i), "pending", p * 100 + i));
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    // Every enqueue rewrites the whole array, so without a lock held from read to write one
    // process would erase the other's additions.
    EXPECT_EQ(inbox.pending().size(), 100u);
}

TEST(MCPHeartbeat, FreshnessRules) {
    test::TempDir dir;
    const fs::path folder = dir / "a" / "b";
    EXPECT_FALSE(MCPHeartbeat::isFresh(folder, t0, 90));
    // The fraction is cut off in the file, so age counts from t0 itself. Were the 0.7 kept, the
    // beat would be only 89.3 seconds old at t0 + 90 and still pass as fresh.
    MCPHeartbeat::write(folder, t0 + 0.7);
    EXPECT_EQ(slurp(MCPHeartbeat::url(folder)), R"({"time":"2027-01-15T08:00:00Z"})");
    EXPECT_TRUE(MCPHeartbeat::isFresh(folder, t0 + 89, 90));
    EXPECT_FALSE(MCPHeartbeat::isFresh(folder, t0 + 90, 90));
    // A beat 30 seconds in the future still counts as fresh, whereas isDue() asks for a rewrite as
    // soon as the last one lies ahead of the clock.
    EXPECT_TRUE(MCPHeartbeat::isFresh(folder, t0 - 30, 90));
    // The heartbeat is the only file in the folder: no lock and no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    atomicWrite(MCPHeartbeat::url(folder), "{}");
    EXPECT_FALSE(MCPHeartbeat::isFresh(folder, t0, 90));
}

TEST(MCPHeartbeat, RewriteIsDueWhenOldOrFromTheFuture) {
    const struct {
        std::optional<double> writtenAgo; // none: never written this run
        bool due;
    } cases[] = {
        {std::nullopt, true}, {0, false},   {29.9, false}, {MCPHeartbeat::rewriteAfter, true},
        {400, true},          {-0.5, true}, // the clock went back
    };
    for (const auto& c : cases) {
        // A negative age puts the write after t0: -0.5 becomes t0 + 0.5. An age of exactly
        // rewriteAfter is already due.
        const auto written =
            c.writtenAgo ? std::optional<Timestamp>(t0 - *c.writtenAgo) : std::optional<Timestamp>();
        EXPECT_EQ(MCPHeartbeat::isDue(written, t0), c.due) << c.writtenAgo.value_or(-1);
    }
}

} // namespace
} // namespace havlorn
