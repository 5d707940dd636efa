/*
 * Exercises locking, appending, atomic replacement and bounded reading on real files and with real
 * processes. withLockFile runs a body while it holds a lock on a separate .lock file, appendLine
 * adds whole lines under such a lock, and atomicWrite swaps in a finished temporary file, so a
 * reader sees the old or the new content. The read functions report a missing, refused or
 * oversized file instead of waiting on it or loading it. Files live in a TempDir, and steps that
 * might hang or that change process limits run in a forked child, whose exit code says which check
 * failed.
 */
#include "HavlornLogic/shared-files/LockedFile.h"

#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/foundation/Uuid.h"
#include "HavlornLogic/support/ForkedWorkers.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace havlorn {
namespace {

using test::TempDir;

struct Stat {
    mode_t mode;
    off_t size;
};

Stat statOf(const std::filesystem::path& p) {
    // Zeroed, because a failed EXPECT does not return: the caller then compares zeros and not
    // leftover stack bytes.
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type bits, so a regular file's 0100600 compares equal to 0600.
    return {static_cast<mode_t>(st.st_mode & 07777), st.st_size};
}

// Restores the umask however the test ends.
struct Umask {
    // ::umask sets the new mask and returns the previous one in a single call. The mask belongs to
    // the whole process, so it would leak into later tests if it were not put back.
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

// Runs fn in a forked child; returns its exit status (the child's exit code,
// or 128 + signal).
template <typename F> int inChild(F&& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child must leave through _exit on each path: returning would run the rest of the
        // test a second time and destroy the parent's TempDir from the child.
        int code = 99;
        try {
            code = fn();
        } catch (...) {
            // An exception may not unwind past this frame, since the caller's code belongs to the
            // parent. 98 then shows up as the status.
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by SIGALRM, signal 14, gives 128 + 14 = 142, the number the messages below
    // call hung.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A set, since directory order is unspecified; tests can then compare the whole folder content at
// once.
std::set<std::string> entries(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A second open file description of the lock file, as another process would have.
bool lockIsFree(const std::filesystem::path& lockPath) {
    return inChild([&] {
               const int fd = ::open(lockPath.c_str(), O_RDWR);
               if (fd < 0) return 2;
               // An flock belongs to the open file description, so this fresh open conflicts with
               // a lock the parent holds, although the child inherited the parent's descriptors.
               // LOCK_NB answers at once: 0 is free, 1 is held, and both 1 and 2 count as not
               // free. The child's exit drops the probe's own lock.
               return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
           }) == 0;
}

TEST(LockedFileTest, LockFileNames) {
    struct Case {
        const char* data;
        const char* lock;
    };
    // Only the last extension gives way to .lock, so "a.b.c" becomes "a.b.lock". The dot that
    // starts a hidden name begins no extension, so ".hidden" keeps its full name.
    const Case cases[] = {
        {"agent-events.jsonl", "agent-events.lock"},
        {"mcp-inbox.json", "mcp-inbox.lock"},
        {"plain", "plain.lock"},
        {"a.b.c", "a.b.lock"},
        {".hidden", ".hidden.lock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lockFileName(c.data), c.lock) << c.data;
}

TEST(LockedFileTest, FirstUseCreatesFolderAndEmptyPrivateLockFile) {
    TempDir tmp;
    // With no mask the mode given at creation shows unfiltered, so 0700 and 0600 below must come
    // from the code itself and not from the environment.
    Umask umask(0);
    const auto dir = tmp / "a/b/store";
    std::filesystem::path seen;
    const int value = withLockFile("x.lock", dir, [&](const std::filesystem::path& d) {
        seen = d;
        EXPECT_FALSE(lockIsFree(d / "x.lock")) << "the body runs under the lock";
        return 42;
    });
    EXPECT_EQ(value, 42);
    EXPECT_EQ(seen, dir);
    EXPECT_EQ(statOf(dir).mode, 0700u);
    const Stat lock = statOf(dir / "x.lock");
    EXPECT_EQ(lock.mode, 0600u);
    EXPECT_EQ(lock.size, 0);
    EXPECT_TRUE(lockIsFree(dir / "x.lock"));
    // Later uses keep the lock file as it is.
    withLockFile("x.lock", dir, [](const std::filesystem::path&) {});
    EXPECT_EQ(statOf(dir / "x.lock").size, 0);
}

TEST(LockedFileTest, LockFileThatCannotBeOpenedIsCode513) {
    TempDir tmp;
    // A folder where the lock file belongs fails even for root.
    std::filesystem::create_directories(tmp / "x.lock");
    // Existing content shows that a failed lock stops the append before it touches the data file.
    std::ofstream(tmp / "x.jsonl") << "kept\n";
    bool ran = false;
    try {
        appendLine(tmp.path(), "x.jsonl", "{}");
        withLockFile("x.lock", tmp.path(), [&](const std::filesystem::path&) { ran = true; });
        FAIL() << "no error";
    } catch (const HavlornError& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileWriteNoPermission);
        // Pins the number as well as the enumerator, so renumbering the enum fails here.
        EXPECT_EQ(static_cast<int>(e.code()), 513);
        // This refusal carries no errno, unlike the folder error below, which holds ENOTDIR.
        EXPECT_EQ(e.errnoValue(), 0);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(readWholeFile(tmp / "x.jsonl"), "kept\n");
}

TEST(LockedFileTest, FolderThatCannotBeCreatedFailsBeforeAnyLock) {
    TempDir tmp;
    // A regular file where a parent folder is needed: creating "file/sub" under it must fail with
    // ENOTDIR, and the body must not run.
    std::ofstream(tmp / "file") << "x";
    try {
        withLockFile("x.lock", tmp / "file/sub", [](const std::filesystem::path&) { FAIL(); });
        FAIL() << "no error";
    } catch (const HavlornError& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileSystem);
        EXPECT_EQ(e.errnoValue(), ENOTDIR);
    }
}

TEST(LockedFileTest, FailingBodyReleasesTheLockAndPassesItsErrorOn) {
    TempDir tmp;
    EXPECT_THROW(
        {
            try {
                withLockFile("x.lock", tmp.path(), [](const std::filesystem::path&) -> int {
                    throw std::logic_error("body failed");
                });
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "body failed");
                // Rethrown so that EXPECT_THROW sees it; this inner catch exists only to check
                // that the message arrives unchanged.
                throw;
            }
        },
        std::logic_error);
    // Probed after the exception has left withLockFile, so the release must have happened during
    // unwinding.
    EXPECT_TRUE(lockIsFree(tmp / "x.lock"));
    EXPECT_EQ(
        withLockFile("x.lock", tmp.path(), [](const std::filesystem::path&) { return std::string("next"); }),
        "next");
}

TEST(LockedFileTest, AppendCreatesPrivateFileAndAddsWholeLines) {
    TempDir tmp;
    Umask umask(0);
    appendLine(tmp.path(), "log.jsonl", "{\"a\":1}");
    // The first call passes no line feed and this one does; both end up with exactly one.
    appendLine(tmp.path(), "log.jsonl", "{\"a\":2}\n");
    EXPECT_EQ(readWholeFile(tmp / "log.jsonl"), "{\"a\":1}\n{\"a\":2}\n");
    EXPECT_EQ(statOf(tmp / "log.jsonl").mode, 0600u);
    EXPECT_TRUE(std::filesystem::exists(tmp / "log.lock"));

    std::filesystem::create_directories(tmp / "dir.jsonl");
    try {
        appendWholeLine(tmp / "dir.jsonl", "x\n");
        FAIL() << "no error";
    } catch (const HavlornError& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileWriteNoPermission);
    }
}

TEST(LockedFileTest, FailedAppendLeavesNoHalfLine) {
    TempDir tmp;
    const auto path = tmp / "log.jsonl";
    appendLine(tmp.path(), "log.jsonl", "{\"first\":true}");
    const off_t before = statOf(path).size;
    // The size limit holds for the whole process and a lowered hard limit may not be raised again,
    // so it is set in a child. SIGXFSZ must be ignored there, because by default it kills the
    // process before the write can report EFBIG.
    const int status = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Room for a few bytes of the next line, not all of it.
        const rlimit limit{static_cast<rlim_t>(before + 5), static_cast<rlim_t>(before + 5)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        try {
            appendLine(tmp.path(), "log.jsonl", "{\"second\":\"a line longer than five bytes\"}");
        } catch (const HavlornError& e) {
            // The first line takes 15 bytes, so the limit is 20: five bytes of the second line
            // fit, and the rest fails with EFBIG. Exit codes: 3 no limit set, 4 the wrong error, 5
            // no error at all.
            return e.code() == ErrorCode::FileSystem && e.errnoValue() == EFBIG ? 0 : 4;
        }
        return 5;
    });
    ASSERT_EQ(status, 0);
    // The bytes that did fit must be gone again, or the next append would follow a fragment.
    EXPECT_EQ(readWholeFile(path), "{\"first\":true}\n");
    EXPECT_TRUE(lockIsFree(tmp / "log.lock"));
    // The parent never had the limit, so this append shows that the file and its lock are still
    // usable.
    appendLine(tmp.path(), "log.jsonl", "{\"third\":true}");
    EXPECT_EQ(readWholeFile(path), "{\"first\":true}\n{\"third\":true}\n");
}

TEST(LockedFileTest, TwoProcessesAppendingLeaveOnlyWholeLines) {
    TempDir tmp;
    constexpr int kLines = 1000;
    // Long lines make torn writes likely if the lock did not hold.
    const std::string padding(700, 'p');
    const auto children = test::forkWorkers(2, [&](int c) {
        for (int i = 0; i < kLines; ++i)
            appendLine(tmp.path(), "mcp-log.jsonl",
                       "{\"writer\":" + std::to_string(c) + ",\"n\":" + std::to_string(i) + ",\"pad\":\"" +
                           padding + "\"}");
    });
    ASSERT_EQ(test::failedWorkers(children), 0);
    const auto bytes = readWholeFile(tmp / "mcp-log.jsonl");
    ASSERT_TRUE(bytes);
    // Checked on the raw bytes, because splitLines returns an unterminated last line just like a
    // whole one.
    ASSERT_EQ(bytes->back(), '\n');
    const auto lines = splitLines(*bytes);
    ASSERT_EQ(lines.size(), 2u * kLines);
    std::set<std::string> seen;
    for (const auto line : lines) {
        for (int c = 0; c < 2; ++c) {
            const std::string prefix = "{\"writer\":" + std::to_string(c) + ",\"n\":";
            if (!line.starts_with(prefix)) continue;
            const auto rest = line.substr(prefix.size());
            const auto comma = rest.find(',');
            ASSERT_NE(comma, std::string_view::npos) << line.substr(0, 40);
            // The remainder must match to the last byte, so a line that was cut or has another one
            // mixed into it fails here.
            EXPECT_EQ(rest.substr(comma), ",\"pad\":\"" + padding + "\"}") << line.substr(0, 40);
            // Keyed by writer and number, as in "0:17", so that a line written twice counts once.
            seen.insert(std::to_string(c) + ":" + std::string(rest.substr(0, comma)));
        }
    }
    // With exactly 2000 lines in the file, 2000 different keys mean that none was lost, repeated
    // or left without a known writer.
    EXPECT_EQ(seen.size(), 2u * kLines);
}

TEST(LockedFileTest, TwoThreadsExcludeEachOtherLikeTwoProcesses) {
    TempDir tmp;
    std::mutex m;
    std::vector<std::string> order;
    // Guards the list with a mutex of its own, apart from the lock under test. If that lock failed
    // to exclude, the order would come out wrong but the vector would not be raced on.
    const auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> guard(m);
        order.push_back(what);
    };
    // Holds back the second thread until the first is inside the lock; otherwise either could
    // enter first.
    std::atomic<bool> firstInside{false};
    std::thread first([&] {
        withLockFile("x.lock", tmp.path(), [&](const std::filesystem::path&) {
            note("first in");
            firstInside = true;
            // Gives the second thread time to reach the lock while it is held. Without the pause
            // the first could be out before the second tried, and the order would prove nothing.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            note("first out");
        });
    });
    while (!firstInside)
        std::this_thread::yield();
    std::thread second(
        [&] { withLockFile("x.lock", tmp.path(), [&](const std::filesystem::path&) { note("second"); }); });
    first.join();
    second.join();
    EXPECT_EQ(order, (std::vector<std::string>{"first in", "first out", "second"}));
}

TEST(LockedFileTest, AtomicWriteGivesAPrivateFileEvenWithUmaskZero) {
    TempDir tmp;
    Umask umask(0);
    const auto path = tmp / "mcp-inbox.json";
    atomicWrite(path, "[]");
    EXPECT_EQ(readWholeFile(path), "[]");
    EXPECT_EQ(statOf(path).mode, 0600u);

    // An existing wider file is replaced by a private one.
    const auto wide = tmp / "heartbeat.json";
    // Longer than what replaces it, so leftover bytes would show if the file were overwritten in
    // place.
    std::ofstream(wide) << "old content that is longer";
    ::chmod(wide.c_str(), 0644);
    // The length, 3 + 1 + 5 = 9, keeps the zero byte and what follows; built from the bare
    // literal, the string would end at "new".
    atomicWrite(wide, std::string("new\0bytes", 9));
    EXPECT_EQ(readWholeFile(wide), std::string("new\0bytes", 9));
    EXPECT_EQ(statOf(wide).mode, 0600u);

    atomicWrite(wide, "");
    // Empty content gives an empty file, which reads as "" and not as nullopt, the result for a
    // missing one.
    EXPECT_EQ(readWholeFile(wide), "");
    // Listing the whole folder also shows that three successful writes left no temporary file
    // behind.
    EXPECT_EQ(entries(tmp.path()), (std::set<std::string>{"mcp-inbox.json", "heartbeat.json"}));
}

TEST(LockedFileTest, FailedAtomicWriteLeavesNoTemporaryFile) {
    TempDir tmp;
    // rename cannot put a file in place of a folder that has something in it.
    std::filesystem::create_directories(tmp / "target.json/inner");
    EXPECT_THROW(atomicWrite(tmp / "target.json", "data"), HavlornError);
    EXPECT_EQ(entries(tmp.path()), (std::set<std::string>{"target.json"}));
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "target.json"));

    // The target's folder must exist: unlike withLockFile, atomicWrite does not create it.
    EXPECT_THROW(atomicWrite(tmp / "missing/target.json", "data"), HavlornError);
}

TEST(LockedFileTest, ReplacementSeenByAWaitingProcess) {
    TempDir tmp;
    const auto path = tmp / "inbox.json";
    atomicWrite(path, "old");
    // The child's byte says that it is running, so the parent does not start looking for a waiter
    // before there is a process to wait.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = -1;
    withLockFile("inbox.lock", tmp.path(), [&](const std::filesystem::path& d) {
        // The child inherits a copy of the parent's locked descriptor. Closing the parent's copy
        // alone would not free the lock while the child's is open, so the child gets in only if
        // withLockFile unlocks explicitly.
        child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            (void)!::write(ready[1], "r", 1);
            // Blocks until the parent's body has replaced the file.
            const auto seen = withLockFile("inbox.lock", tmp.path(), [&](const std::filesystem::path& dd) {
                return readWholeFile(dd / "inbox.json");
            });
            ::_exit(seen == std::optional<std::string>("new") ? 0 : 1);
        }
        ::close(ready[1]);
        char c;
        // Only shows that the child is about to ask for the lock, since it writes before that
        // call. The wait on /proc/locks closes the gap.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        // The child waits in its flock: the kernel lists it as a blocked waiter.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                std::ifstream locks("/proc/locks");
                // A blocked waiter has a line of its own marked "->". The pid is searched with a
                // space on both sides, so that 123 does not match 1234.
                for (std::string line; std::getline(locks, line);)
                    if (line.find("-> FLOCK") != std::string::npos &&
                        line.find(" " + std::to_string(child) + " ") != std::string::npos)
                        return true;
                return false;
            },
            std::chrono::seconds(30)));
        atomicWrite(d / "inbox.json", "new");
        ::close(ready[0]);
        // WNOHANG makes waitpid return 0 while the child is still running, so the check below does
        // not block while the lock is held.
        int status = 0;
        // The child cannot finish while we hold the lock.
        EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
    });
    int status = 0;
    // If fork failed, child would be -1, which waitpid takes to mean any child at all.
    ASSERT_GT(child, 0);
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What a planted entry in the application folder can be; each is put at
// `at`, with `outside` a file elsewhere that must never be touched.
struct Planted {
    const char* what;
    // Returns void because the ASSERT macros used in some entries can only return from a void
    // function.
    std::function<void(const std::filesystem::path& at, const std::filesystem::path& outside)> make;
    bool needsRoot = false; // to give a file to another user
};

const std::vector<Planted>& plantedEntries() {
    namespace fs = std::filesystem;
    // The dangling link points at the outside path plus ".new", a file that an open with O_CREAT
    // would create through the link. The append test therefore checks that this path stays absent.
    static const std::vector<Planted> all = {
        {"link to a file elsewhere",
         [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
        {"dangling link", [](const fs::path& at,
                             const fs::path& outside) { fs::create_symlink(outside.string() + ".new", at); }},
        {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        {"another user's file",
         [](const fs::path& at, const fs::path&) {
             // The temporary stream closes at the end of this statement, so the content is on file
             // before the owner changes.
             std::ofstream(at) << "{\"theirs\":1}\n";
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         },
         true},
    };
    return all;
}

// Runs fn in a child bounded by a generous alarm, so an open that waits for
// ever fails the test instead of hanging it.
template <typename F> int inBoundedChild(F&& fn) {
    // The alarm is set after the fork and so counts for the child alone; its default action ends
    // the child, which inChild reports as 142.
    return inChild([&] {
        ::alarm(static_cast<unsigned>(test::scaledSeconds(60)));
        return fn();
    });
}

TEST(LockedFileTest, AppendsNeverGoThroughWhatIsNotTheirOwnRegularFile) {
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    // Each entry is planted once as the data file and once as its lock file, since an append opens
    // both.
    for (const char* planted : {"log.jsonl", "log.lock"}) {
        for (const auto& entry : plantedEntries()) {
            if (std::string_view(planted) == "log.lock" && std::string_view(entry.what) == "folder")
                continue; // covered by LockFileThatCannotBeOpenedIsCode513
            if (entry.needsRoot && !root) continue;
            SCOPED_TRACE(std::string(planted) + ": " + entry.what);
            TempDir tmp;
            const auto dir = tmp / "Havlorn";
            fs::create_directory(dir);
            const auto outside = tmp / "system-file";
            std::ofstream(outside) << "root:x:0:0\n";
            entry.make(dir / planted, outside);
            // The error must carry the permission code, fit on one line and name the planted path
            // itself: a refusal that blames the other of the two files gives 4.
            const int status = inBoundedChild([&] {
                try {
                    appendLine(dir, "log.jsonl", "{\"event\":1}");
                } catch (const HavlornError& e) {
                    const std::string what = e.what();
                    if (e.code() != ErrorCode::FileWriteNoPermission) return 2;
                    if (what.find('\n') != std::string::npos) return 3;
                    return what.find((dir / planted).string()) != std::string::npos ? 0 : 4;
                }
                return 1;
            });
            EXPECT_EQ(status, 0) << "0: refused with one line naming the file; 1: written; 142: hung";
            EXPECT_EQ(readWholeFile(outside), "root:x:0:0\n");
            EXPECT_FALSE(fs::exists(outside.string() + ".new"));
            // The lock comes first, so when it is refused the data file must not even be created.
            if (std::string_view(planted) == "log.lock") {
                EXPECT_FALSE(fs::exists(dir / "log.jsonl"));
            }
        }
    }
    // Reported only at the end, so that a run without root still goes through the other entries
    // first.
    if (!root) HAVLORN_SKIP_OR_FAIL("needs root to give a planted file to another user");
}

TEST(LockedFileTest, AppendStartsOnAFreshLineAfterAPartialOne) {
    TempDir tmp;
    const auto path = tmp / "log.jsonl";
    // Ends in the middle of a line, as after an interrupted write. The next append must supply the
    // missing line feed, or its own line would become the tail of the cut one and both would be
    // unreadable.
    atomicWrite(path, "{\"whole\":1}\n{\"cut\":");
    appendLine(tmp.path(), "log.jsonl", "{\"next\":2}");
    EXPECT_EQ(readWholeFile(path), "{\"whole\":1}\n{\"cut\":\n{\"next\":2}\n");
    appendLine(tmp.path(), "log.jsonl", "{\"after\":3}");
    EXPECT_EQ(splitLines(*readWholeFile(path)).back(), "{\"after\":3}");
}

TEST(LockedFileTest, CopyAsideKeepsALinkAsALinkAndNeverCopiesItsTarget) {
    namespace fs = std::filesystem;
    TempDir tmp;
    const auto outside = tmp / "secret";
    std::ofstream(outside) << "top secret";
    const auto file = tmp / "settings.json";
    fs::create_symlink(outside, file);
    // The time becomes a UTC stamp in the new name, written without colons.
    const auto bad = copyAside(file, Timestamp::fromSecondsSince1970(1767225600));
    EXPECT_EQ(bad.filename(), "settings.json.bad-2026-01-01T000000Z");
    ASSERT_TRUE(fs::is_symlink(bad));
    // The copy points to the same target, so the secret's content was not duplicated into a second
    // file.
    EXPECT_EQ(fs::read_symlink(bad), outside);
    EXPECT_EQ(readWholeFile(outside), "top secret");
}

TEST(LockedFileTest, ReadWholeFileAndSplitLines) {
    TempDir tmp;
    EXPECT_EQ(readWholeFile(tmp / "missing"), std::nullopt);
    // A folder gives nullopt just like a missing file, and no exception.
    EXPECT_EQ(readWholeFile(tmp.path()), std::nullopt);
    const std::string big(200'000, 'x');
    atomicWrite(tmp / "big", big);
    EXPECT_EQ(readWholeFile(tmp / "big"), big);

    struct Case {
        std::string bytes;
        std::vector<std::string_view> lines;
    };
    // Empty lines vanish, an unterminated last line counts, and only the line feed separates: the
    // carriage return in "b\r\n" stays with its line.
    const Case cases[] = {
        {"", {}}, {"\n\n", {}}, {"a\n", {"a"}}, {"a\n\nb\r\nc", {"a", "b\r", "c"}}, {"\na", {"a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitLines(c.bytes), c.lines) << c.bytes;
}

// A log over the limit is read from its end, from the first whole line in
// its last `limit` bytes; one within it whole, as readStateFile reads it.
TEST(LockedFileTest, TailReadStartsAtAWholeLine) {
    TempDir tmp;
    struct Case {
        const char* what;
        std::string bytes;
        std::string tail;
        // Bytes left out before the tail. Together with the tail's length they always make up the
        // file size, as in 7 + 8 = 15.
        std::uint64_t skipped;
    };
    // With a limit of 10, the 15-byte files have their window at offset 5. In the first that is
    // just behind a line feed, so "bbbb" is whole and 5 bytes are skipped. In the second it falls
    // inside the "a" line, so reading starts after that line, at offset 7. The last file has no
    // line start within its window, so all 17 bytes are skipped.
    const Case cases[] = {
        {"within the limit", "aa\nbb\n", "aa\nbb\n", 0},
        {"exactly the limit", "aaaa\nbbbb\n", "aaaa\nbbbb\n", 0},
        {"the window starts a line", "aaaa\nbbbb\ncccc\n", "bbbb\ncccc\n", 5},
        {"the window starts mid-line", "aaaaaa\nbbbb\ncc\n", "bbbb\ncc\n", 7},
        {"no line starts in the window", "aaaaaaaaaaaaaaaa\n", "", 17},
    };
    for (const auto& c : cases) {
        atomicWrite(tmp / "log", c.bytes);
        const auto read = readStateTail(tmp / "log", 10);
        EXPECT_EQ(read.found, StateFileRead::Found::read) << c.what;
        EXPECT_EQ(read.bytes, c.tail) << c.what;
        EXPECT_EQ(read.skipped, c.skipped) << c.what;
    }
    EXPECT_EQ(readStateTail(tmp / "missing").found, StateFileRead::Found::missing);
    // The target is an ordinary readable file, so it is the link itself that gets refused.
    std::filesystem::create_symlink(tmp / "log", tmp / "link");
    const auto linked = readStateTail(tmp / "link");
    EXPECT_EQ(linked.found, StateFileRead::Found::refused);
    EXPECT_EQ(linked.problem, "it is a symbolic link");
}

// Lines of a file of any size, read in 1 MiB pieces: a line may span pieces,
// and one over the limit comes once, empty and not whole. Read backward, the
// same lines come last first, and the reader may stop.
TEST(LockedFileTest, LineReadGivesEveryLineOnceInBoundedPieces) {
    TempDir tmp;
    // Longer than one 1 MiB piece but under the limit of 2,000,000 bytes passed below, while
    // tooLong exceeds that limit.
    const std::string spanning(1'500'000, 's');
    const std::string tooLong(2'500'000, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::pair<std::string, bool>> lines;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"empty lines dropped, last line without a line feed",
         "\na\n\nb\r\nc",
         {{"a", true}, {"b\r", true}, {"c", true}}},
        {"a line across pieces", "a\n" + spanning + "\nb\n", {{"a", true}, {spanning, true}, {"b", true}}},
        {"a line over the limit", "a\n" + tooLong + "\nb", {{"a", true}, {"", false}, {"b", true}}},
        {"a last line over the limit", "a\n" + tooLong, {{"a", true}, {"", false}}},
    };
    for (const auto& c : cases) {
        atomicWrite(tmp / "log", c.bytes);
        std::vector<std::pair<std::string, bool>> lines;
        // Each view is copied into an owned string, so the lists do not depend on how long the
        // reader's buffer lives.
        const auto read = readStateLines(
            tmp / "log", [&](std::string_view line, bool whole) { lines.emplace_back(line, whole); },
            2'000'000);
        EXPECT_EQ(read.found, StateFileRead::Found::read) << c.what;
        // Compared as a plain bool, which keeps strings of megabytes out of the failure message.
        EXPECT_TRUE(lines == c.lines) << c.what;

        std::vector<std::pair<std::string, bool>> backward;
        const auto back = readStateLinesBackward(
            tmp / "log",
            [&](std::string_view line, bool whole) {
                backward.emplace_back(line, whole);
                return true;
            },
            2'000'000);
        EXPECT_EQ(back.found, StateFileRead::Found::read) << c.what;
        // The form of equal with four iterators also compares the lengths, so a missing or extra
        // line fails too.
        EXPECT_TRUE(std::equal(backward.rbegin(), backward.rend(), c.lines.begin(), c.lines.end())) << c.what;
    }
    atomicWrite(tmp / "log", "a\nb\nc\n");
    std::vector<std::string> newest;
    readStateLinesBackward(tmp / "log", [&](std::string_view line, bool) {
        newest.emplace_back(line);
        // True asks for more: after "c" the size is 1 and reading goes on, after "b" it is 2 and
        // reading stops, so "a" is never handed over.
        return newest.size() < 2;
    });
    EXPECT_EQ(newest, (std::vector<std::string>{"c", "b"}));

    std::filesystem::create_symlink(tmp / "log", tmp / "link");
    const auto linked = readStateLines(tmp / "link", [](std::string_view, bool) { ADD_FAILURE(); });
    EXPECT_EQ(linked.found, StateFileRead::Found::refused);
    const auto linkedBack = readStateLinesBackward(tmp / "link", [](std::string_view, bool) {
        // Unlike FAIL, this macro does not return, so it can be used in a callback that has to
        // return a bool.
        ADD_FAILURE();
        return true;
    });
    EXPECT_EQ(linkedBack.found, StateFileRead::Found::refused);
    EXPECT_EQ(readStateLinesBackward(tmp / "missing", [](std::string_view, bool) { return true; }).found,
              StateFileRead::Found::missing);
}

// A writer killed mid-write leaves its temporary file; the next write in
// that folder removes it once it is a minute old, but never a live
// writer's, a fresh one, or what only looks like one.
TEST(LockedFileTest, StaleTemporaryFilesOfKilledWritersAreRemovedByTheNextWrite) {
    TempDir tmp;
    const auto temporaries = [&] {
        std::set<std::string> names;
        for (const auto& name : entries(tmp.path()))
            if (name.find(".tmp-") != std::string::npos) names.insert(name);
        return names;
    };
    // A writer that is killed while its file is half written.
    const auto killedWriter = [&](const std::string& name) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                AtomicFile file(tmp / name);
                // The file is never committed, and SIGKILL runs no destructor, so the temporary
                // stays behind as it would after a crash.
                file.write(std::string(2u << 20, 'x'));
                (void)!::write(ready[1], "r", 1);
                ::pause();
            } catch (...) {
            }
            ::_exit(1);
        }
        // The child's end closed here, a child that died early reads as the end.
        ::close(ready[1]);
        char byte = 0;
        // Waits until the write is done. If the child died early, read returns 0 at the end of the
        // pipe and the test fails instead of hanging.
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    };
    const auto age = [&](const std::string& name) {
        const struct timespec old[2] = {{::time(nullptr) - 2 * staleTemporaryAge, 0},
                                        {::time(nullptr) - 2 * staleTemporaryAge, 0}};
        // Sets the link's own times and not its target's, which matters for the lookalike that is
        // a symbolic link.
        ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / name).c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << name;
    };

    // Stays open in this process during the sweep. Its file is aged like the stale one, so only
    // having a live writer can save it.
    AtomicFile live(tmp / "live.json");
    live.write("alive");
    killedWriter("stale.json");
    killedWriter("fresh.json");
    // Each breaks one trait of a real temporary: the first does not end in a uuid, the second
    // lacks the leading dot, and the third is a link and not a regular file.
    const std::string lookalikes[] = {".notes.tmp-1", "notes.json.tmp-" + uuid::make(),
                                      ".link.tmp-" + uuid::make()};
    std::ofstream(tmp / lookalikes[0]) << "mine";
    std::ofstream(tmp / lookalikes[1]) << "mine";
    std::filesystem::create_symlink("stale.json", tmp / lookalikes[2]);
    auto before = temporaries();
    // One live, one stale, one fresh and three lookalikes.
    ASSERT_EQ(before.size(), 6u);
    std::string staleName;
    for (const auto& name : before) {
        if (name.starts_with(".stale.json.")) staleName = name;
        // All but the fresh file are made old, so that age alone protects the fresh one and never
        // explains why the others survive.
        if (!name.starts_with(".fresh.json.")) age(name);
    }
    ASSERT_FALSE(staleName.empty());

    // Writes a different name, since the cleanup covers the folder and not just leftovers of the
    // same target.
    atomicWrite(tmp / "other.json", "{}");
    before.erase(staleName);
    EXPECT_EQ(temporaries(), before);
    // Commit still finds its temporary file, which it could not do if the sweep had taken it.
    live.commit();
    EXPECT_EQ(readWholeFile(tmp / "live.json"), "alive");
}

// Kernel files report size 0, and a sysctl answers only a read from offset 0:
// sized by fstat, "32768" came back as "3". The bounded read gets what a
// plain stream read gets, and the limit still holds.
TEST(LockedFileTest, BoundedReadOfKernelFilesGetsTheWholeText) {
    const auto streamed = [](const char* path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    for (const char* path :
         {"/proc/sys/kernel/pid_max", "/proc/sys/kernel/threads-max", "/proc/self/limits"}) {
        const auto read = readBoundedFile(path, 64 * 1024, true);
        ASSERT_TRUE(read) << path;
        // Both reads see the same value: limits and maxima do not move between them.
        EXPECT_EQ(*read, streamed(path)) << path;
    }
    // A file over the limit gives nothing at all, not its first 16 bytes.
    EXPECT_EQ(readBoundedFile("/proc/self/limits", 16, true), std::nullopt) << "larger than the limit";
}

// What anyone may put where Havlorn reads files it does not own is refused
// at once, with why: a FIFO is never waited on, a device never read, a giant
// never held. readWholeFile, for system files, refuses the same.
TEST(LockedFileTest, BoundedReadTakesOnlyARegularFileWithinTheLimit) {
    namespace fs = std::filesystem;
    TempDir tmp;
    const std::string head = "ref: refs/heads/main\n";
    std::ofstream(tmp / "head") << head;
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tmp / "zero");
    std::ofstream(tmp / "giant") << head;
    // Extends the file without writing data, so 100 MiB costs the test little time or disk space.
    fs::resize_file(tmp / "giant", std::uintmax_t{100} << 20);
    fs::create_symlink(tmp / "head", tmp / "link");
    struct Case {
        const char* name;
        bool followLinks;
        int error; // 0: read
    };
    const Case cases[] = {
        {"head", false, 0},     {"link", true, 0},      {"link", false, ELOOP},    {"fifo", true, EINVAL},
        {"zero", true, EINVAL}, {"giant", true, EFBIG}, {"missing", true, ENOENT}, {".", true, EISDIR},
    };
    // Lets readBoundedFileAt look up the same names relative to an open folder; the loop demands
    // the same result as for the full path.
    const int folder = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const auto& c : cases) {
        // Reset for each case, so that an errno from the row before cannot pass for this one's.
        int error = 0;
        const auto read = readBoundedFile(tmp / c.name, 1 << 20, c.followLinks, &error);
        EXPECT_EQ(read, c.error == 0 ? std::optional<std::string>(head) : std::nullopt) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(readBoundedFileAt(folder, c.name, 1 << 20, c.followLinks), read) << c.name;
    }
    ::close(folder);

    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // mistake would hang; the bounded child turns that into status 142.
    const int status =
        inBoundedChild([&] { return readWholeFile(tmp / "fifo") || readWholeFile(tmp / "zero") ? 1 : 0; });
    EXPECT_EQ(status, 0) << "1: read; 142: waited on the FIFO";
}

} // namespace
} // namespace havlorn
