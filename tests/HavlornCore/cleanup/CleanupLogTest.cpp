// The cleanup log: its line format, what reading skips, and the two questions
// it answers (restorable, interrupted).
#include "HavlornCore/cleanup/CleanupLog.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <fstream>

namespace havlorn {
namespace {

using Phase = CleanupLogEntry::Phase;
using Trigger = CleanupLogEntry::Trigger;

// Each test makes a CleanupLog on a fresh temporary folder, appends entries built by line(), and
// checks what entries(), restorable() and interrupted() read back from the file. The order of
// appends matters, since both queries pair an entry with ones written after it; at() gives them
// rising times to match. Some tests also write raw text past the log, or limit what may be
// written, to see what reading skips and what a failed append leaves behind.
Timestamp at(int seconds) { return Timestamp::fromSecondsSince1970(1772000000 + seconds); }

// With trashed set, the entry carries both a Trash path and a file identity, which is what makes
// it restorable. The negative number in the identity must survive the round trip, as the first
// test compares whole entries.
CleanupLogEntry line(int t, std::string plan, std::string path, Phase phase, std::string action = "trash",
                     std::optional<std::string> result = std::nullopt, bool trashed = false) {
    CleanupLogEntry e;
    e.time = at(t);
    e.planID = std::move(plan);
    e.ruleID = "npm-cache";
    e.path = std::move(path);
    e.bytes = 42;
    e.action = std::move(action);
    e.phase = phase;
    e.result = std::move(result);
    e.trigger = Trigger::manual;
    if (trashed) {
        e.trashPath = "~/.local/share/Trash/files/x";
        e.trashIdentity = FileIdentity{-7, 99};
    }
    return e;
}

// Keeps only the permission bits. If stat fails the zeroed struct gives 0, so a missing file can't
// pass for 0600.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(CleanupLogTest, writesCompactLinesAndReadsBackWhatDecodes) {
    test::TempDir dir;
    // Neither folder level exists yet: reading must give empty lists rather than fail, and the
    // first append has to create both.
    const CleanupLog log(dir / "new" / "folder");
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(log.restorable().empty());

    auto bare = line(0, "P", "~/x", Phase::attempt);
    bare.time = at(0) + 0.75; // the fraction is not kept
    log.append(bare);
    log.append(line(1, "P", "~/x", Phase::result, "trash", "moved to Trash", true));
    // Fields without a value, here the result and the two Trash fields, leave no key in the line
    // at all.
    const auto text = readWholeFile(log.url()).value();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              R"({"time":"2026-02-25T06:13:20Z","planID":"P","ruleID":"npm-cache","path":"~/x","bytes":42,)"
              R"("action":"trash","phase":"attempt","trigger":"manual"})");
    EXPECT_EQ(modeOf(log.url()), 0600u);
    EXPECT_EQ(modeOf(dir / "new" / "folder" / "cleanup.jsonl.lock"), 0600u);

    // Garbage, blank lines, unknown keys, and lines a strict reader refuses.
    std::ofstream(log.url(), std::ios::app)
        << "\n\nnot json\n"
        << R"({"time":"2026-02-25T06:13:22Z","planID":"P","ruleID":"r","path":"~/y","bytes":1,"action":"a","phase":"result","trigger":"cli","extra":true})"
        << "\n"
        << R"({"time":"2026-02-25T06:13:22Z","planID":"P","ruleID":"r","path":"~/y","bytes":1,"action":"a","phase":"result"})"
        << "\n"
        << R"({"time":"2026-02-25T06:13:22Z","planID":"P","ruleID":"r","path":"~/y","bytes":1,"action":"a","phase":"done","trigger":"cli"})"
        << "\n"
        << R"({"time":"2026-02-25T06:13:22.5Z","planID":"P","ruleID":"r","path":"~/y","bytes":1,"action":"a","phase":"result","trigger":"cli"})"
        << "\n"
        << R"({"time":"2026-02-25T06:13:22Z","planID":"P","ruleID":"r","path":"~/y","bytes":-1,"action":"a","phase":"result","trigger":"cli"})"
        << "\n"
        << R"({"time":"2026-02-25T06:13:22Z","planID":"P","ruleID":"r","path":"~/y","bytes":1.5,"action":"a","phase":"result","trigger":"cli"})"
        << "\n";
    const auto entries = log.entries();
    // Two appended entries plus the line with the unknown key. Skipped are the lines with no
    // trigger, an unknown phase, a fractional second, negative bytes and fractional bytes, along
    // with the blank and non-JSON ones.
    ASSERT_EQ(entries.size(), 3u);
    // Dropping the 0.75 here too, or the comparison below would fail on the time.
    bare.time = at(0);
    EXPECT_EQ(entries[0], bare);
    EXPECT_EQ(entries[1], line(1, "P", "~/x", Phase::result, "trash", "moved to Trash", true));
    EXPECT_EQ(entries[2].trigger, Trigger::cli);

    log.clear();
    EXPECT_EQ(readWholeFile(log.url()), std::optional<std::string>(""));
    // Clearing empties the file but keeps it: modeOf would give 0 had it been removed.
    EXPECT_EQ(modeOf(log.url()), 0600u);
    EXPECT_TRUE(std::filesystem::exists(dir / "new" / "folder" / "cleanup.jsonl.lock"));
}

TEST(CleanupLogTest, restorableHidesOnlyALaterSuccessfulPutBackOfThePlanAndPath) {
    test::TempDir dir;
    const CleanupLog log(dir.path());
    // The action is the same for success and failure; only the result text tells them apart.
    const auto putBack = [](int t, std::string plan, std::string result) {
        return line(t, std::move(plan), "~/x", Phase::result, "put back", std::move(result));
    };
    const std::vector<CleanupLogEntry> lines = {
        putBack(0, "A", "put back"), // before the trash: hides nothing
        line(1, "A", "~/x", Phase::result, "trash", "moved to Trash", true), // restorable
        line(2, "B", "~/x", Phase::result, "trash", "moved to Trash", true), // put back below
        line(3, "C", "~/x", Phase::result, "trash", "moved to Trash", true), // failed put back
        line(4, "D", "~/x", Phase::result, "trash", "moved to Trash"),       // no identity
        putBack(5, "B", "put back"),
        putBack(6, "C", "Couldn't put it back: Permission denied"),
    };
    for (const auto& l : lines)
        log.append(l);
    // B is hidden by its put back at 5. A stays because its put back at 0 came first, C because
    // its result at 6 is a failure, and D is left out for want of a Trash path and identity.
    const auto restorable = log.restorable();
    ASSERT_EQ(restorable.size(), 2u);
    EXPECT_EQ(restorable[0].planID, "C"); // newest first
    EXPECT_EQ(restorable[1].planID, "A");
}

// The log is never trimmed: past any whole-file read limit every entry is
// still read, and the newest items in the Trash still listed.
TEST(CleanupLogTest, aLogLargerThanAWholeReadIsReadInFull) {
    test::TempDir dir;
    const CleanupLog log(dir.path());
    // Sits before the padding, so it is found only if reading reaches the very start of the file.
    log.append(line(0, "first", "~/a", Phase::result, "trash", "moved to Trash", true));
    log.append(line(1, "P", "~/p", Phase::attempt));
    {
        // Lines of 64 KiB that do not decode, past the 64 MiB a whole read takes.
        const std::string padding = std::string(64 << 10, 'x') + '\n';
        std::ofstream out(log.url(), std::ios::app | std::ios::binary);
        // Each chunk is 65537 bytes with its newline. Against 64 MiB the loop writes 1024 of them
        // and ends 1024 bytes past the limit. The enclosing block closes the stream, so all of it
        // is on disk before the size is checked and the next append runs.
        for (std::size_t written = 0; written <= stateFileLimit; written += padding.size())
            out << padding;
    }
    ASSERT_GT(std::filesystem::file_size(log.url()), stateFileLimit);
    log.append(line(2, "B", "~/b", Phase::result, "trash", "moved to Trash", true));
    log.append(line(3, "C", "~/c", Phase::result, "trash", "moved to Trash", true));

    const auto planIDs = [](const std::vector<CleanupLogEntry>& list) {
        std::vector<std::string> ids;
        for (const auto& e : list)
            ids.push_back(e.planID);
        return ids;
    };
    EXPECT_EQ(planIDs(log.entries()), (std::vector<std::string>{"first", "P", "B", "C"}));
    EXPECT_EQ(planIDs(log.restorable()), (std::vector<std::string>{"C", "B", "first"}));
    // The limit keeps the newest: first is the one dropped.
    EXPECT_EQ(planIDs(log.restorable(2)), (std::vector<std::string>{"C", "B"}));
    EXPECT_TRUE(log.restorable(0).empty());
    EXPECT_EQ(planIDs(log.interrupted()), (std::vector<std::string>{"P"}));
}

TEST(CleanupLogTest, interruptedKeepsTheLastAttemptWithoutAResult) {
    test::TempDir dir;
    const CleanupLog log(dir.path());
    log.append(line(0, "P", "~/a", Phase::attempt));
    log.append(line(1, "P", "~/a", Phase::attempt)); // replaces the first
    log.append(line(2, "P", "~/b", Phase::attempt));
    log.append(line(3, "P", "~/b", Phase::result, "trash", "done"));
    log.append(line(4, "P", "~/b", Phase::attempt));                 // attempt, result, attempt
    log.append(line(5, "P", "~/c", Phase::result, "trash", "done")); // a result alone changes nothing
    // Attempts and results pair by path here. For ~/b the result at 3 closes the attempt at 2 and
    // the one at 4 opens it again; ~/c never had an attempt, so it isn't listed.
    const auto open = log.interrupted();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].time, at(1));
    EXPECT_EQ(open[1].time, at(4));
}

TEST(CleanupLogTest, unwritableFilesReportTheStoresErrors) {
    test::TempDir dir;
    const CleanupLog log(dir.path());
    // Unlike a permission bit, this also stops root, so the test holds whichever user runs it.
    std::filesystem::create_directory(dir / "cleanup.jsonl.lock"); // a folder cannot be opened for writing
    try {
        log.append(line(0, "P", "~/a", Phase::attempt));
        FAIL();
    } catch (const HavlornError& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileWriteNoPermission);
    }
}

TEST(CleanupLogTest, aShortWriteIsOutOfSpaceAndLeavesNoPartialLine) {
    test::TempDir dir;
    const CleanupLog log(dir.path());
    log.append(line(0, "P", "~/a", Phase::attempt));
    const auto before = readWholeFile(log.url()).value();
    // The size limit covers the whole process, and an unprivileged one can't raise its hard limit
    // again, so it is set in a child.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The kernel takes 5 bytes of the new line and refuses the rest with EFBIG. SIGXFSZ is
        // ignored above, since by default it would kill the child before the error came back.
        const rlim_t room = static_cast<rlim_t>(before.size() + 5); // part of the next line only
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        try {
            log.append(line(1, "P", "~/b", Phase::attempt));
        } catch (const HavlornError& e) {
            // Exit codes tell the failures apart: 3 the limit was not set, 4 the wrong error, 5 no
            // error. _exit also keeps the child from running the parent's exit handlers.
            _exit(e.code() == ErrorCode::FileWriteOutOfSpace && e.errnoValue() == EFBIG ? 0 : 4);
        }
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The 5 bytes that did get written must be gone again, or the next append would run on from a
    // broken line.
    EXPECT_EQ(readWholeFile(log.url()), before);
}

} // namespace
} // namespace havlorn
