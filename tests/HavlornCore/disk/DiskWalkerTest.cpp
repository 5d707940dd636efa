// The walker's rules on small trees in a temporary folder: links, hard links,
// first-level totals, the git marker, cancelling, a tree nested past the
// longest path, the walk's deliveries and the ancestor-link check.
#include "HavlornCore/disk/DiskWalker.h"
#include "HavlornCore/support/DeepTree.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Builds small trees in a temporary folder and compares what DiskWalker reports with figures read
// straight from the file system. writeFile() makes the trees, allocated() and mtime() supply the
// expected sizes and dates through lstat, and setMtime() fixes dates once the files are in place.
// The first tests cover measure(): links, dates, cancelling, very deep trees, and work split over
// threads by EagerSharing. The rest cover the walk() callback that entries are delivered to,
// contentSize(), the ancestor-link check and the I/O priority that throttled() lowers for a while.
void writeFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
}

// Disk space, not length: st_blocks counts units of 512 bytes whatever block size the file system
// uses. lstat looks at a link itself, not at its target. If it fails, the test is marked as failed
// and the zeroed struct gives 0.
std::uint64_t allocated(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// Nanoseconds are cut to microseconds, not rounded: 1,999 ns becomes 1. The dates compared with
// this must be cut the same way.
Timestamp mtime(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return Timestamp::fromMicrosSince1970(st.st_mtim.tv_sec * 1'000'000LL + st.st_mtim.tv_nsec / 1000);
}

// Call this after the tree is complete, because adding an entry to a folder changes that folder's
// date again. A failed assertion leaves only this helper, so the test itself goes on.
void setMtime(const fs::path& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(DiskWalkerMeasure, LinksAndSingleFiles) {
    TempDir tmp;
    writeFile(tmp / "target/big", 50000);
    fs::create_symlink(tmp / "target", tmp / "dirlink");
    fs::create_symlink(tmp / "target/big", tmp / "filelink");
    writeFile(tmp / "one", 10000);
    writeFile(tmp / "two", 10000);
    fs::create_hard_link(tmp / "two", tmp / "two-again");

    // A link is never measured through, whatever it points to.
    for (const char* link : {"dirlink", "filelink"}) {
        EXPECT_EQ(DiskWalker::measure(tmp / link), Measurement{}) << link;
    }

    const Measurement one = DiskWalker::measure(tmp / "one");
    EXPECT_EQ(one.bytes, allocated(tmp / "one"));
    EXPECT_GT(one.bytes, 0u);
    EXPECT_EQ(one.uniqueBytes, one.bytes);
    EXPECT_EQ(one.files, 1);
    EXPECT_EQ(one.newest, mtime(tmp / "one"));
    EXPECT_TRUE(one.children.empty());
    EXPECT_TRUE(one.multiLinks.empty());

    // The inode has two links but this walk meets one, so deleting the file here would free
    // nothing: uniqueBytes is 0, and multiLinks records the file's identity with its size.
    const Measurement two = DiskWalker::measure(tmp / "two");
    EXPECT_EQ(two.uniqueBytes, 0u);
    ASSERT_EQ(two.multiLinks.size(), 1u);
    EXPECT_EQ(two.multiLinks.begin()->first, *FileIdentity::of(tmp / "two"));
    EXPECT_EQ(two.multiLinks.begin()->second, two.bytes);

    // A path that does not exist gives the default result, without even the noAccess mark.
    EXPECT_EQ(DiskWalker::measure(tmp / "missing"), Measurement{});
}

// With no file to take a date from, newest falls back to the folder's own date. As soon as a tree
// holds files, folder dates no longer count, as ChildrenNewestAndGit shows.
TEST(DiskWalkerMeasure, EmptyFolderTakesItsOwnDate) {
    TempDir tmp;
    fs::create_directory(tmp / "empty");
    setMtime(tmp / "empty", 1'600'000'000);
    const Measurement m = DiskWalker::measure(tmp / "empty");
    EXPECT_EQ(m.bytes, allocated(tmp / "empty"));
    EXPECT_EQ(m.files, 0);
    EXPECT_EQ(m.newest, Timestamp::fromSecondsSince1970(1'600'000'000));
}

TEST(DiskWalkerMeasure, HardLinksInsideAndOutside) {
    TempDir tmp;
    const fs::path root = tmp / "root";
    writeFile(root / "a/inside", 20000);
    writeFile(root / "b/plain", 5000);
    fs::create_hard_link(root / "a/inside", root / "b/inside-again");
    writeFile(root / "a/shared", 30000);
    fs::create_hard_link(root / "a/shared", tmp / "outside");

    const Measurement m = DiskWalker::measure(root);
    const std::uint64_t inside = allocated(root / "a/inside");
    const std::uint64_t shared = allocated(root / "a/shared");
    const std::uint64_t plain = allocated(root / "b/plain");
    const std::uint64_t folders = allocated(root) + allocated(root / "a") + allocated(root / "b");
    EXPECT_EQ(m.bytes, folders + inside + shared + plain);
    // Both links to "inside" lie below the root, so removing the root frees it and it stays in
    // uniqueBytes. "shared" has a link elsewhere, so it is taken off, and it alone remains in
    // multiLinks.
    EXPECT_EQ(m.uniqueBytes, m.bytes - shared);
    EXPECT_EQ(m.files, 3);
    ASSERT_EQ(m.multiLinks.size(), 1u);
    EXPECT_EQ(m.multiLinks.at(*FileIdentity::of(tmp / "outside")), shared);
    // The first link met carries the file, wherever the second one lies.
    EXPECT_EQ(m.children.at("a") + m.children.at("b"), m.bytes - allocated(root));
}

TEST(DiskWalkerMeasure, ChildrenNewestAndGit) {
    TempDir tmp;
    const fs::path root = tmp / ".git"; // a root named .git is not a git folder below the root
    writeFile(root / "deep/er/file", 9000);
    writeFile(root / "top", 3000);
    fs::create_directory(root / "nothing");
    setMtime(root / "deep/er/file", 1'700'000'000);
    setMtime(root / "top", 1'700'000'100);
    // Later than both files, so newest would show 1,800,000,000 if folders were counted.
    setMtime(root / "nothing", 1'800'000'000); // folders do not date the tree

    Measurement m = DiskWalker::measure(root);
    EXPECT_FALSE(m.containsGit);
    EXPECT_EQ(m.newest, Timestamp::fromSecondsSince1970(1'700'000'100));
    // Files directly in the root are children too, and a folder's total includes the blocks of the
    // folders themselves.
    EXPECT_EQ(m.children.size(), 3u);
    EXPECT_EQ(m.children.at("deep"),
              allocated(root / "deep") + allocated(root / "deep/er") + allocated(root / "deep/er/file"));
    EXPECT_EQ(m.children.at("top"), allocated(root / "top"));
    EXPECT_EQ(m.children.at("nothing"), allocated(root / "nothing"));

    writeFile(root / "deep/.git", 40); // a worktree's pointer file
    EXPECT_TRUE(DiskWalker::measure(root).containsGit);
}

// The flag is set before the walk begins, but it is looked at only when the 256th entry comes up.
// The root is entry 1 and 254 files make 255, so the "few" tree finishes untouched by the flag
// while "many" stops with a partial result.
TEST(DiskWalkerMeasure, CancelStopsAtThe256thEntry) {
    TempDir tmp;
    for (int i = 0; i < 300; ++i)
        writeFile(tmp / "many" / ("f" + std::to_string(i)), 1);
    for (int i = 0; i < 254; ++i)
        writeFile(tmp / "few" / ("f" + std::to_string(i)), 1);

    CancelFlag flag;
    flag.cancel();
    const Measurement many = DiskWalker::measure(tmp / "many", &flag);
    EXPECT_TRUE(many.cancelled);
    EXPECT_EQ(many.files, 254); // the root, 254 files, then the 256th entry stops it
    // A cancelled measurement keeps what it had gathered so far instead of being reset.
    EXPECT_TRUE(many.newest.has_value());

    const Measurement few = DiskWalker::measure(tmp / "few", &flag);
    EXPECT_FALSE(few.cancelled);
    EXPECT_EQ(few.files, 254);
}

// The walk cannot reach below the longest path: what it counted is then a
// lower bound, marked as for a folder it could not read.
TEST(DiskWalkerMeasure, ATreeNestedPastTheLongestPathIsPartial) {
    TempDir tmp;
    fs::create_directory(tmp / "node_modules");
    const test::DeepTree deep(tmp / "node_modules", test::DeepTree::pastLongestPath());
    // Makes sure the tree really was built to the full depth; a shallower one could be measured
    // whole and would test nothing.
    ASSERT_EQ(deep.levels(), test::DeepTree::pastLongestPath());
    const Measurement m = DiskWalker::measure(tmp / "node_modules");
    EXPECT_TRUE(m.noAccess);
    EXPECT_GT(m.bytes, 0u);
    EXPECT_FALSE(m.cancelled);
}

// Hands every folder it is offered to its own threads: the most a
// measurement can be cut up.
class EagerSharing final : public DiskWalker::WalkSharing {
  public:
    // Each thread holds the mutex except while it sleeps or runs a part. It leaves only when it
    // wakes to an empty queue, which the wait allows only once closing_ is set, so queued parts
    // are still run before the threads end.
    EagerSharing() {
        for (int i = 0; i < 3; ++i)
            threads_.emplace_back([this] {
                std::unique_lock lock(mutex_);
                for (;;) {
                    wake_.wait(lock, [&] { return closing_ || !parts_.empty(); });
                    if (parts_.empty()) return;
                    runFront(lock);
                }
            });
    }
    ~EagerSharing() override {
        {
            // The flag is set under the mutex so that a thread between testing its condition and
            // falling asleep cannot miss the wake-up, which would leave join() waiting forever.
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            t.join();
    }
    // Always true, so the walker is never told to keep a folder to itself.
    bool wantsWork() const override { return true; }
    void share(std::function<void()> part) override {
        {
            const std::lock_guard lock(mutex_);
            parts_.push_back(std::move(part));
            ++shared;
        }
        // Worker threads and callers of helpUntil() sleep on the same condition variable. Waking
        // them all avoids spending the one signal on a caller that is already done and leaves the
        // part in the queue.
        wake_.notify_all();
    }
    // Runs queued parts while it waits, so a part that itself waits for smaller parts does not tie
    // up a thread. done() is called with the mutex held and therefore must not call share(). It is
    // tested again after each wake-up, whatever caused it.
    void helpUntil(const std::function<bool()>& done) override {
        std::unique_lock lock(mutex_);
        while (!done()) {
            if (!parts_.empty())
                runFront(lock);
            else
                wake_.wait(lock);
        }
    }
    int shared = 0;

  private:
    // Needs the lock held and a part in the queue, and returns with the lock held again. The mutex
    // is released while the part runs because the part may call share() or helpUntil(), which take
    // the same mutex and would deadlock. The wake-up at the end lets waiting callers test done()
    // again, since a finished part may be what they wait for.
    void runFront(std::unique_lock<std::mutex>& lock) {
        auto part = std::move(parts_.front());
        parts_.pop_front();
        lock.unlock();
        part();
        lock.lock();
        wake_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> parts_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// Measured folder by folder on other threads, a tree gives the figures of
// one walk: a file linked from two parts counts once, a link from outside
// still shows, and each first-level entry keeps what lies below it.
TEST(DiskWalkerMeasure, ASharedMeasurementGivesTheFiguresOfOneWalk) {
    TempDir tmp;
    const fs::path root = tmp / "root";
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 5; ++b)
            for (int f = 0; f < 4; ++f)
                writeFile(root / ("d" + std::to_string(a)) / ("e" + std::to_string(b)) / "deeper" /
                              ("f" + std::to_string(f)),
                          1000 * (a + b + f + 1));
    writeFile(root / "top", 7000);
    writeFile(root / "d0/.git/HEAD", 10);
    // Links within one first-level folder, across two, and to outside.
    fs::create_hard_link(root / "d1/e0/deeper/f0", root / "d1/e4/deeper/again");
    // Two parts measured at the same time can both meet this file, so it must be counted once when
    // their results are joined. Which of d2 and d3 gets it depends on timing.
    fs::create_hard_link(root / "d2/e0/deeper/f0", root / "d3/e1/deeper/again");
    fs::create_hard_link(root / "d4/e2/deeper/f1", tmp / "outside");
    // One file deep in a single branch gets a set date, so finding it in the total shows that the
    // newest dates of the parts were merged.
    setMtime(root / "d5/e3/deeper/f2", 1'900'000'000);

    const Measurement one = DiskWalker::measure(root);
    EagerSharing sharing;
    const Measurement shared = DiskWalker::measure(root, nullptr, &sharing);
    // Proves that the work really was cut up; otherwise the comparisons below would set one plain
    // walk against another.
    EXPECT_GT(sharing.shared, 10);
    EXPECT_EQ(shared.bytes, one.bytes);
    EXPECT_EQ(shared.uniqueBytes, one.uniqueBytes);
    EXPECT_EQ(shared.files, one.files);
    EXPECT_EQ(shared.newest, Timestamp::fromSecondsSince1970(1'900'000'000));
    EXPECT_EQ(shared.newest, one.newest);
    EXPECT_TRUE(shared.containsGit);
    EXPECT_FALSE(shared.noAccess);
    EXPECT_EQ(shared.multiLinks, one.multiLinks);
    ASSERT_EQ(shared.multiLinks.size(), 1u);
    // 120 files in the nested folders plus "top" and "HEAD" make 122. The three extra links add
    // nothing.
    EXPECT_EQ(shared.files, 6 * 5 * 4 + 2); // the links counted once
    // Only the file linked from d2 and d3 may count under either of them.
    ASSERT_EQ(shared.children.size(), one.children.size());
    for (const auto& [name, bytes] : one.children)
        if (name != "d2" && name != "d3") {
            EXPECT_EQ(shared.children.at(name), bytes) << name;
        }
    EXPECT_EQ(shared.children.at("d2") + shared.children.at("d3"),
              one.children.at("d2") + one.children.at("d3"));
}

// However deep the tree, the walk keeps only a few folders open: under a
// limit of a few dozen descriptors a 300-level tree is measured whole.
TEST(DiskWalkerMeasure, ADeepTreeNeedsOnlyAFewOpenFolders) {
    TempDir tmp;
    fs::create_directory(tmp / "deep");
    constexpr int levels = 300;
    const test::DeepTree deep(tmp / "deep", levels);
    ASSERT_EQ(deep.levels(), levels);
    // The lower limit would hold for the whole process, so it is set in a child that is thrown
    // away. The child reports by exit code, because failed assertions there would not reach this
    // process: 90 when the limit could not be set, 91 for a refused folder or partial measurement,
    // 92 for a wrong folder count.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int highest = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        // The limit applies to descriptor numbers, not to how many are open, so it is set relative
        // to the highest one inherited. With 10 as the highest, the limit is 50 and numbers 11 to
        // 49 are free, far fewer than the 300 that one open folder per level would need.
        const rlimit low{static_cast<rlim_t>(highest + 40), static_cast<rlim_t>(highest + 40)};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(90);
        int folders = 0;
        bool refused = false;
        DiskWalker::walk(tmp / "deep",
                         [&](const DiskWalker::Entry&, const struct stat*, int, DiskWalker::EntryKind kind) {
                             folders += kind == DiskWalker::EntryKind::directory;
                             refused = refused || kind == DiskWalker::EntryKind::noAccess;
                             return DiskWalker::Decision::descend;
                         });
        const bool measured = !DiskWalker::measure(tmp / "deep").noAccess;
        ::_exit(refused || !measured ? 91 : folders != levels + 1 ? 92 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Tells a crash or a signal apart from the exit codes above, which mean something only after a
    // normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DiskWalkerWalk, DeliversEntriesAndObeysDecisions) {
    TempDir tmp;
    const fs::path root = tmp / "r";
    writeFile(root / "a/x/deep", 1);
    writeFile(root / "b", 1);
    writeFile(root / "c/y", 1);

    struct Seen {
        std::string path, name;
        std::optional<std::string> first;
        int depth;
        bool hasStatus;
    };
    std::vector<Seen> seen;
    DiskWalker::walk(
        root, [&](const DiskWalker::Entry& e, const struct stat* st, int depth, DiskWalker::EntryKind) {
            // Copies the strings, so that what is checked after the walk does not depend on the
            // entry outliving its callback.
            seen.push_back({std::string(e.path), std::string(e.name),
                            e.firstComponent ? std::optional<std::string>(*e.firstComponent) : std::nullopt,
                            depth, st != nullptr});
            // A skipped folder is still delivered itself; only what lies below it is left out, so
            // "x" and "deep" must not appear.
            return e.name == "a" ? DiskWalker::Decision::skip : DiskWalker::Decision::descend;
        });
    ASSERT_EQ(seen.size(), 5u); // r, a (skipped), b, c, c/y in some sibling order
    EXPECT_EQ(seen[0].path, root.string());
    EXPECT_EQ(seen[0].name, "r");
    // The root lies in no first-level folder, so it has no first component. For c/y it is "c", and
    // the depth counts from 0 at the root.
    EXPECT_FALSE(seen[0].first);
    EXPECT_EQ(seen[0].depth, 0);
    for (const Seen& s : seen) {
        EXPECT_TRUE(s.hasStatus);
        EXPECT_NE(s.name, "x");
        if (s.name == "y") {
            EXPECT_EQ(s.path, (root / "c/y").string());
            EXPECT_EQ(s.first, "c");
            EXPECT_EQ(s.depth, 2);
        }
    }

    int calls = 0;
    DiskWalker::walk(root, [&](const DiskWalker::Entry&, const struct stat*, int, DiskWalker::EntryKind) {
        ++calls;
        // Stopping at the first delivery ends the whole walk, not just this folder, so the root is
        // the only call.
        return DiskWalker::Decision::stop;
    });
    EXPECT_EQ(calls, 1);

    calls = 0;
    DiskWalker::walk(tmp / "missing",
                     [&](const DiskWalker::Entry&, const struct stat*, int, DiskWalker::EntryKind) {
                         ++calls;
                         return DiskWalker::Decision::descend;
                     });
    EXPECT_EQ(calls, 0);
}

TEST(DiskWalkerWalk, ContentSizeCountsFileLengths) {
    TempDir tmp;
    writeFile(tmp / "c/a", 1234);
    writeFile(tmp / "c/sub/b", 10);
    fs::create_symlink(tmp / "c/a", tmp / "c/link");
    // A sparse file: its length counts, not its blocks.
    { std::ofstream(tmp / "c/sparse"); }
    fs::resize_file(tmp / "c/sparse", 1 << 20);
    // Folders and the link add neither length nor count, which leaves three files: 1234 + 10 +
    // 1,048,576 = 1,049,820 bytes.
    EXPECT_EQ(DiskWalker::contentSize(tmp / "c"), (DiskWalker::ContentSize{1234 + 10 + (1 << 20), 3}));
}

TEST(DiskWalkerPaths, SymlinkedAncestors) {
    TempDir tmp;
    fs::create_directories(tmp / "real/sub");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    fs::create_symlink(tmp / "real/sub", tmp / "real/selflink");

    struct Case {
        fs::path path;
        bool expected;
    } cases[] = {
        {tmp / "real/sub/file", false},  {tmp / "real/selflink", false}, // the path itself is not tested
        {tmp / "link/sub", true},        {tmp / "link", false},
        {tmp / "missing/link/x", false}, // a folder that cannot be examined ends the test
    };
    // Only folders above the last component matter: link/sub passes through a link and is true,
    // while link itself is false although it is one.
    for (const Case& c : cases)
        EXPECT_EQ(DiskWalker::hasSymlinkedAncestor(c.path), c.expected) << c.path;
    EXPECT_EQ(DiskWalker::standardized("/var/tmp/x"), "/var/tmp/x");
}

// Called through syscall() since glibc offers no wrapper. Given a thread id, it answers for that
// thread alone; -1 means failure, which the test rules out first. The class sits above bit 13 and
// the level below it, so class 2 with level 7 reads 16391.
int threadIoPriority() {
    return static_cast<int>(::syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, ::gettid()));
}

TEST(DiskWalkerThrottle, LowersThisThreadOnlyAndRestores) {
    const int before = threadIoPriority();
    ASSERT_GE(before, 0);
    // A thread started earlier keeps its own priority (new threads inherit).
    std::promise<void> go;
    // launch::async forces a real thread, started while the priority is still the old one. A
    // deferred call would run on this thread inside get() and prove nothing.
    std::future<int> other = std::async(std::launch::async, [ready = go.get_future()]() mutable {
        ready.wait();
        return threadIoPriority();
    });
    const int inside = DiskWalker::throttled([&] {
        go.set_value();
        // Waits for the other thread to read its priority while this one is still lowered. Without
        // it the reading could come after the restore and match by accident.
        other.wait();
        return threadIoPriority();
    });
    EXPECT_EQ(inside, (2 << 13) | 7); // best effort (class 2), level 7
    EXPECT_EQ(other.get(), before);
    EXPECT_EQ(threadIoPriority(), before);

    // The exception must reach the caller, and the priority must be restored on that way out too.
    EXPECT_THROW(DiskWalker::throttled([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(threadIoPriority(), before);
}

} // namespace
} // namespace havlorn
