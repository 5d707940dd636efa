/*
 * Checks the event inbox, a file of JSON lines guarded by a separate lock file, against real files
 * in a temporary folder. Events built by `event` go in through `append` or `tryAppend` and come
 * back through `drain`, while `contents`, `mode` and `stat` look at the bytes and rights left on
 * disk. Some tests write the file directly to feed in garbage, stale lines or a link. The last two
 * fork, because they need a process with fewer rights and several writers at once. Staleness is
 * judged against the time handed to `drain`, so most tests pass the fixed `kNow`.
 */
#include "HavlornLogic/agent-events/AgentEventInbox.h"

#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

// A whole second on purpose: the time text in the file has no fraction, so an event with one would
// not compare equal after a drain.
const Timestamp kNow = *Timestamp::parseIso8601("2026-03-01T09:30:00Z");

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "havlorn-inbox-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer.
        // The folder it makes is open to its owner only.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // A test may leave the folder without write permission, and then its entries could not be
        // unlinked, so the owner's rights come back first. The error codes keep the destructor
        // from throwing.
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// With the defaults the event is fresh at `kNow` and has neither message nor session id, so its
// JSON line lacks those two keys.
AgentEvent event(std::string id, Timestamp time = kNow, std::optional<std::string> sessionID = std::nullopt) {
    return AgentEvent(std::move(id), time, "Codex", AgentEventKind::finished, std::nullopt, "/home/dev/api",
                      42, std::move(sessionID));
}

std::string contents(const fs::path& path) { return readWholeFile(path).value_or("<missing>"); }

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The mask removes the file type bits and keeps the permission and special bits, so a regular file
// with st_mode 0100600 gives 0600.
unsigned mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::vector<std::string> ids(const std::vector<AgentEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e.id);
    return out;
}

TEST(AgentEventInbox, FirstAppendCreatesFolderLockAndOneLine) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "deep" / "Havlorn";
    const AgentEventInbox inbox(dir);
    EXPECT_FALSE(fs::exists(dir)); // making the value touches nothing

    inbox.append(event("A"));
    EXPECT_EQ(inbox.url(), dir / "agent-events.jsonl");
    EXPECT_EQ(inbox.lockUrl(), dir / "agent-events.lock");
    EXPECT_EQ(mode(inbox.lockUrl()), 0600u);
    // The lock file is only there to be locked; nothing is ever expected in it.
    EXPECT_EQ(fs::file_size(inbox.lockUrl()), 0u);
    EXPECT_EQ(mode(inbox.url()), 0600u);
    // The golden text fixes the field order, the escaped slashes, the omission of absent fields
    // and the closing line feed that separates this line from the next append.
    EXPECT_EQ(
        contents(inbox.url()),
        R"({"id":"A","time":"2026-03-01T09:30:00Z","agent":"Codex","kind":"finished","cwd":"\/home\/dev\/api","pid":42})"
        "\n");
    EXPECT_EQ(inbox.drain(kNow), std::vector<AgentEvent>{event("A")});
}

// Gives the exact bytes an append writes, escaped slashes included, so expected file contents can
// be put together by joining lines.
std::string lineOf(const AgentEvent& e) {
    return json::write(toJson(e), JsonStyle::CompactFieldOrder, true) + "\n";
}

// Above the cut an append first drops what no drain would deliver (garbage,
// stale events); events a drain would still deliver are never dropped.
TEST(AgentEventInbox, AboveTheCutOnlyWhatNoDrainWouldDeliverMakesRoom) {
    // The two ages straddle the limit: 599 s is still delivered, 600 s is already stale.
    const std::string fresh = lineOf(event("FRESH", kNow - 599));
    const std::string stale = lineOf(event("STALE", kNow - 600));
    const std::string added = lineOf(event("NEW"));
    struct Case {
        std::string name;
        std::uint64_t maxBytes;
        std::string existing;
        std::string after;
    };
    // 262143 letters and a line feed make 262144 bytes, which still counts as being at the cut;
    // the "y" put in front in the next case takes it one byte over.
    const std::string garbage = std::string(262143, 'x') + "\n";
    // The FRESH and STALE lines are 113 bytes each, so the third case starts at 339 bytes, above
    // its cut of 200. Dropping the stale lines leaves 113, and the 111 bytes of NEW then go in
    // although the file ends at 224: the size that matters is the one before the append.
    const std::vector<Case> cases{
        {"garbage at the cut", AgentEventInbox::defaultMaxBytes, garbage, garbage + added},
        {"garbage above the cut", AgentEventInbox::defaultMaxBytes, "y" + garbage, added},
        {"stale above the cut", 200, fresh + stale + stale, fresh + added},
        {"stale and garbage", 200, stale + "{not json\n" + stale, added},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const AgentEventInbox inbox(tmp.path(), c.maxBytes);
        writeFile(inbox.url(), c.existing);
        EXPECT_TRUE(inbox.tryAppend(event("NEW")));
        EXPECT_EQ(contents(inbox.url()), c.after);
    }
}

TEST(AgentEventInbox, AFullInboxKeepsItsEventsAndCountsTheOnesItCouldNotTake) {
    TempDir tmp;
    const AgentEventInbox inbox(tmp.path(), 300);
    // Each of these lines is 110 bytes, so two make 220 and the third takes the file to 330, past
    // the limit of 300. They are one second old, so none can be dropped as stale to make room.
    std::vector<std::string> waiting;
    while (!inbox.looksFull()) {
        waiting.push_back("W" + std::to_string(waiting.size()));
        ASSERT_TRUE(inbox.tryAppend(event(waiting.back(), kNow - 1)));
    }
    const std::string full = contents(inbox.url());

    // A refused `tryAppend` only returns false. It adds nothing to the lost count, which is why
    // the count below is 2 and not 3.
    EXPECT_FALSE(inbox.tryAppend(event("LATE")));
    EXPECT_THROW(inbox.append(event("LOST1")), AgentEventInbox::Full);
    EXPECT_THROW(inbox.append(event("LOST2")), AgentEventInbox::Full);
    EXPECT_EQ(contents(inbox.url()), full);

    // Only the drain that asks takes the count, and it is told once.
    EXPECT_EQ(ids(inbox.drain(kNow)), waiting);
    EXPECT_TRUE(inbox.hasEvents()) << "the count is still to be told";
    // Starts at a value the inbox would not report, so the check fails if `drain` leaves the
    // variable untouched.
    std::uint64_t lost = 99;
    EXPECT_TRUE(inbox.drain(kNow, &lost).empty());
    EXPECT_EQ(lost, 2u);
    EXPECT_FALSE(inbox.hasEvents());
    // The count was handed over by the drain before, so this one must write 0 and not leave the
    // old 2 in place.
    EXPECT_TRUE(inbox.drain(kNow, &lost).empty());
    EXPECT_EQ(lost, 0u);

    inbox.append(event("AFTER"));
    EXPECT_EQ(ids(inbox.drain(kNow, &lost)), std::vector<std::string>{"AFTER"});
    EXPECT_EQ(lost, 0u);
}

// The content is not parsed: a single "x" counts as something waiting although no drain would
// return an event for it.
TEST(AgentEventInbox, HasEventsIsTheFileSize) {
    TempDir tmp;
    const AgentEventInbox inbox(tmp.path());
    EXPECT_FALSE(inbox.hasEvents());
    writeFile(inbox.url(), "");
    EXPECT_FALSE(inbox.hasEvents());
    writeFile(inbox.url(), "x");
    EXPECT_TRUE(inbox.hasEvents());
}

TEST(AgentEventInbox, DrainOfAMissingOrEmptyFileWritesNothing) {
    TempDir tmp;
    const AgentEventInbox inbox(tmp.path());
    EXPECT_TRUE(inbox.drain(kNow).empty());
    EXPECT_FALSE(fs::exists(inbox.url()));

    writeFile(inbox.url(), "");
    struct stat before {};
    ASSERT_EQ(::stat(inbox.url().c_str(), &before), 0);
    EXPECT_TRUE(inbox.drain(kNow).empty());
    struct stat after {};
    ASSERT_EQ(::stat(inbox.url().c_str(), &after), 0);
    // An unchanged inode number shows that the same file is still in place; a rewrite through a
    // new file and a rename would have changed it.
    EXPECT_EQ(before.st_ino, after.st_ino); // not replaced
}

TEST(AgentEventInbox, DrainReturnsGoodLinesInFileOrderOnce) {
    TempDir tmp;
    const AgentEventInbox inbox(tmp.path());
    // Leaves the slashes unescaped, unlike the lines an append writes, so the drain has to accept
    // both forms.
    const auto line = [](const AgentEvent& e) {
        return json::write(toJson(e), JsonStyle::CompactFieldOrder, false);
    };
    // Times out of order, another agent's session in between, garbage, a bad
    // kind, CR LF separators, a blank line and no final line feed.
    const AgentEvent a = event("A", kNow - 5, "s1");
    const AgentEvent b = event("B", kNow - 50, "s2");
    // Shares session id "s1" with `a` but has another agent, and `b` stands between them, so
    // grouping by session would show as a wrong order.
    AgentEvent c = event("C", kNow - 1, "s1");
    c.agent = "Claude Code";
    writeFile(inbox.url(),
              line(a) + "\r\n" + "{not json\n" +
                  R"({"id":"X","time":"2026-03-01T09:30:00Z","agent":"Codex","kind":"Finished"})" + "\n\n" +
                  line(b) + "\r\n" + line(c));

    EXPECT_TRUE(inbox.hasEvents());
    // File order wins over time order: the events are 5, 50 and 1 seconds old. The last line
    // counts without its line feed, and the bad lines cost only themselves.
    EXPECT_EQ(inbox.drain(kNow), (std::vector<AgentEvent>{a, b, c}));
    EXPECT_EQ(contents(inbox.url()), "");
    EXPECT_FALSE(inbox.hasEvents());
    EXPECT_TRUE(inbox.drain(kNow).empty());
}

TEST(AgentEventInbox, DrainDropsEventsOnceTheyAreStale) {
    TempDir tmp;
    const AgentEventInbox inbox(tmp.path());
    inbox.append(event("fresh", kNow - 599));
    inbox.append(event("stale", kNow - 600));
    inbox.append(event("old", kNow - 86400));
    inbox.append(event("future", kNow + 3600));
    // An event dated an hour ahead is not stale and is delivered. The two that are too old are
    // dropped for good, since the file is empty afterwards.
    EXPECT_EQ(ids(inbox.drain(kNow)), (std::vector<std::string>{"fresh", "future"}));
    EXPECT_EQ(contents(inbox.url()), "");
}

TEST(AgentEventInbox, UnopenableLockFileIsError513AndLeavesTheInboxAlone) {
    TempDir tmp;
    const AgentEventInbox inbox(tmp.path());
    writeFile(inbox.url(), "kept\n");
    fs::create_directory(inbox.lockUrl()); // fails to open even as root
    try {
        inbox.append(event("A"));
        FAIL() << "append should fail";
    } catch (const HavlornError& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileWriteNoPermission);
        EXPECT_EQ(static_cast<int>(e.code()), 513);
    }
    // Without the lock a drain returns nothing and does not throw, and it must leave the file as
    // it was, since another process could be writing it.
    EXPECT_TRUE(inbox.drain(kNow).empty());
    EXPECT_EQ(contents(inbox.url()), "kept\n");
}

// Here the lock can be taken and it is the inbox path itself that cannot be opened, yet the caller
// sees the same error code as for the lock.
TEST(AgentEventInbox, UnopenableInboxFileIsError513) {
    TempDir tmp;
    const AgentEventInbox inbox(tmp.path());
    fs::create_directory(inbox.url());
    try {
        inbox.append(event("A"));
        FAIL() << "append should fail";
    } catch (const HavlornError& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileWriteNoPermission);
    }
    EXPECT_TRUE(inbox.drain(kNow).empty());
}

TEST(AgentEventInbox, ALinkedInboxIsNeitherReadNorEmptiedNorAppendedTo) {
    TempDir tmp;
    const AgentEventInbox inbox(tmp.path() / "Havlorn");
    fs::create_directory(inbox.directory());
    const fs::path outside = tmp.path() / "elsewhere.jsonl";
    // A valid, fresh event, so that a drain which followed the link would return it and the test
    // would notice.
    const std::string theirs =
        json::write(toJson(event("THEIRS")), JsonStyle::CompactFieldOrder, true) + "\n";
    writeFile(outside, theirs);
    fs::create_symlink(outside, inbox.url());

    EXPECT_FALSE(inbox.hasEvents());
    EXPECT_TRUE(inbox.drain(kNow).empty());
    EXPECT_THROW(inbox.append(event("A")), HavlornError);
    EXPECT_TRUE(fs::is_symlink(inbox.url()));
    EXPECT_EQ(contents(outside), theirs);
}

TEST(AgentEventInbox, FailedEmptyingKeepsTheLinesForALaterDrain) {
    TempDir tmp;
    const AgentEventInbox inbox(tmp.path());
    inbox.append(event("A"));
    // A drainer that may read and lock but not write in the folder: as root
    // that takes another user, since root writes anywhere.
    ASSERT_EQ(::chmod(inbox.lockUrl().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(inbox.url().c_str(), 0644), 0);
    // mkdtemp made the folder with mode 0700, which another user could not even enter. With 0755
    // that user can reach the files but can neither create nor replace one.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);

    // Rights given up by a process running as root cannot be taken back, so the drain with fewer
    // rights runs in a child and the test keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through `_exit` on each path, so it never runs the destructor of `tmp`,
    // which would delete the folder under the parent. Exit 3 means the setup failed, 1 that the
    // drain returned events it could not remove.
    if (child == 0) {
        if (::geteuid() == 0) {
            // The group has to change first: once the user id is no longer root, setgid would be
            // refused.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        } else if (::chmod(tmp.path().c_str(), 0555) != 0) {
            ::_exit(3);
        }
        ::_exit(inbox.drain(kNow).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::chmod(tmp.path().c_str(), 0700);

    // The child's drain returned nothing because it could not empty the file. Had it delivered the
    // event, this drain would deliver it a second time.
    EXPECT_EQ(ids(inbox.drain(kNow)), std::vector<std::string>{"A"});
}

TEST(AgentEventInbox, ManyWritersAndADrainerLoseAndRepeatNothing) {
    TempDir tmp;
    constexpr int kWriters = 6;
    constexpr int kPerWriter = 300;
    // Every line must survive however slowly the drainer runs, so the cut is
    // set far above what the writers produce.
    const AgentEventInbox inbox(tmp.path() / "Havlorn", 64u << 20);

    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                for (int i = 0; i < kPerWriter; ++i) {
                    // The drainer uses the real clock, so the events need real times too; with the
                    // fixed `kNow` they could be dropped as stale.
                    AgentEvent e = event(std::to_string(w) + "-" + std::to_string(i), Timestamp::now(),
                                         "session-" + std::to_string(w));
                    // Lengths from 0 to 96 vary the size of the lines, so a torn or overlapping
                    // write would damage a line and show up as a missing id.
                    e.message = std::string(static_cast<std::size_t>(i % 97), 'm');
                    inbox.append(e);
                }
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }

    std::map<std::string, int> seen;
    std::vector<std::string> order;
    // `seen` counts deliveries to reveal repeats, and `order` keeps the sequence to reveal gaps
    // and swaps.
    const auto collect = [&] {
        for (const auto& e : inbox.drain(Timestamp::now())) {
            ++seen[e.id];
            order.push_back(e.id);
        }
    };
    int running = kWriters;
    while (running > 0) {
        collect();
        int status = 0;
        // WNOHANG returns 0 while the writers are still busy, so the loop goes straight back to
        // draining and competes with them for the lock.
        const pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (done > 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << done;
            --running;
        }
    }
    // A writer may append after the last drain in the loop and then exit, so one more drain is
    // needed once all of them are gone.
    collect();

    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kPerWriter));
    for (int w = 0; w < kWriters; ++w) {
        int last = -1;
        for (const auto& id : order) {
            // rfind with position 0 matches only at the start, so this is a prefix test: for
            // writer 3 it keeps "3-17", and the next line takes 17 from it.
            if (id.rfind(std::to_string(w) + "-", 0) != 0) continue;
            const int i = std::stoi(id.substr(id.find('-') + 1));
            // Lines of different writers may interleave freely, but within one writer the numbers
            // must run 0, 1, 2 up to 299 without a gap.
            EXPECT_EQ(i, last + 1) << "writer " << w << " out of order or missing";
            last = i;
        }
        EXPECT_EQ(last, kPerWriter - 1);
    }
    for (const auto& [id, count] : seen)
        EXPECT_EQ(count, 1) << id;
    EXPECT_FALSE(inbox.hasEvents());
}

} // namespace
} // namespace havlorn
