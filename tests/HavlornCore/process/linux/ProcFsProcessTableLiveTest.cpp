// The /proc reader against the real process table, with processes this test
// spawns: a small tree, a child of uid 65534, a zombie, a deleted executable,
// a table large enough to be read on several threads.
#include "HavlornCore/control/linux/ProcIoWrites.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/process/SystemProcessInspector.h"
#include "HavlornCore/process/linux/ProcFsProcessTable.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/system/DescriptorBudget.h"
#include "common/TestChildren.h"
#include "common/TestTime.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

using namespace havlorn;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "havlorn-live-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
        fs::permissions(path, fs::perms::all); // reachable for the uid-65534 child
    }
    ~TempDir() { fs::remove_all(path); }
};

struct SpawnOptions {
    fs::path cwd = "/";
    bool dropToNobody = false;
};

// fork + exec with exactly argv and env, in a process group of its own so
// that the destructor kills the whole tree (an orphaned grandchild would
// hold the test's output open).
struct Child {
    pid_t pid = -1;
    Child(const Strings& argv, const Strings& env, const SpawnOptions& options = {}) {
        std::vector<char*> a, e;
        for (const auto& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        for (const auto& s : env)
            e.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        e.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid = test::forkDyingWithTest();
        if (pid == 0) {
            ::setpgid(0, 0);
            if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
            if (options.dropToNobody && !test::dropToNobody(parent)) ::_exit(125);
            ::execve(a[0], a.data(), e.data());
            ::_exit(127);
        }
        if (pid > 0) ::setpgid(pid, pid); // both sides, so kill(-pid) never misses
    }
    ~Child() { stop(); }
    void stop() {
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// Children forked without exec that wait to be killed: they share the
// test's argv, environment and working folder. Optionally uid 65534 and not
// dumpable, so the files in their /proc folders belong to root.
struct Forked {
    std::vector<pid_t> pids;
    explicit Forked(int count, bool hiddenNobody = false) {
        const pid_t parent = ::getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = test::forkDyingWithTest();
            if (pid == 0) {
                if (hiddenNobody && (!test::dropToNobody(parent) || ::prctl(PR_SET_DUMPABLE, 0) != 0))
                    ::_exit(125);
                for (;;)
                    ::pause();
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~Forked() {
        for (const pid_t pid : pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids)
            ::waitpid(pid, nullptr, 0);
    }
};

// Kills and reaps one child when the test ends.
struct Reap {
    pid_t pid;
    ~Reap() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

ProcessTableConfig liveConfig(std::uint32_t uid = static_cast<std::uint32_t>(::getuid())) {
    ProcessTableConfig c;
    c.procRoot = "/proc";
    c.currentUID = uid;
    c.clockTicksPerSecond = ::sysconf(_SC_CLK_TCK);
    return c;
}

// The child's info once it sits in pause(): fresh from fork it still runs
// and touches pages. Two reads in a row agree then (60 s at most, scaled).
std::optional<ProcessKernelInfo> settled(const ProcessTableReader& reader, pid_t pid) {
    std::optional<ProcessKernelInfo> now;
    const test::Deadline deadline(std::chrono::seconds(60));
    for (std::optional<ProcessKernelInfo> before; !deadline.passed(); before = now) {
        now = reader.info(pid);
        if (now && before && before->counters == now->counters &&
            before->statResidentPages == now->statResidentPages)
            return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return now;
}

// Takes snapshots until `ready` holds (60 s at most, scaled).
ProcessSnapshot waitFor(ProcessEnumerator& e, bool details,
                        const std::function<bool(const ProcessSnapshot&)>& ready) {
    const test::Deadline deadline(std::chrono::seconds(60));
    while (!deadline.passed()) {
        ProcessSnapshot s = e.snapshot(Timestamp::now(), details);
        if (ready(s)) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "condition not reached";
    return e.snapshot(Timestamp::now(), details);
}

bool execed(const ProcessSnapshot& s, pid_t pid, const std::string& argv0) {
    const ProcessRecord* r = s[pid];
    return r && r->argv && !r->argv->empty() && r->argv->front() == argv0;
}

// ps's own start time of pid, seconds since 1970 (ps counts from btime too).
std::optional<std::int64_t> psStartSeconds(pid_t pid) {
    const std::string cmd = "LC_ALL=C TZ=UTC ps -o lstart= -p " + std::to_string(pid);
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    char buf[128] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    ::pclose(p);
    if (!got) return std::nullopt;
    std::tm tm{};
    if (!::strptime(buf, " %a %b %d %H:%M:%S %Y", &tm)) return std::nullopt;
    return static_cast<std::int64_t>(::timegm(&tm));
}

} // namespace

TEST(ProcFsProcessTableLive, SpawnedTree) {
    TempDir tmp;
    const Strings env = {"HAVLORN_LIVE=tree", "PATH=/usr/bin:/bin", "EMPTY="};
    const std::string script = "sleep 300 & wait";
    Child child({"/bin/sh", "-c", script, "havlorn-live"}, env, {.cwd = tmp.path});
    ASSERT_GT(child.pid, 0);

    ProcessEnumerator enumerator(makeProcessTableReader(liveConfig()));
    ProcessSnapshot s = waitFor(enumerator, true, [&](const ProcessSnapshot& snap) {
        if (!execed(snap, child.pid, "/bin/sh")) return false;
        for (const auto& d : snap.descendants(child.pid))
            if (d.argv && d.argv->size() == 2 && (*d.argv)[0] == "sleep") return true;
        return false;
    });
    const ProcessRecord* sh = s[child.pid];
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh->ppid, ::getpid());
    EXPECT_EQ(sh->uid, ::getuid());
    EXPECT_EQ(sh->pgid, child.pid);
    EXPECT_EQ(sh->status, ProcessStatus::running);
    EXPECT_EQ(sh->argv, SharedTextList({"/bin/sh", "-c", script, "havlorn-live"}));
    EXPECT_EQ(sh->environment, SharedTextList(env));
    EXPECT_EQ(sh->path, fs::canonical("/bin/sh").string());
    EXPECT_EQ(sh->name, "sh");
    EXPECT_EQ(sh->cwd, fs::canonical(tmp.path).string());
    EXPECT_FALSE(sh->hasControllingTTY);
    EXPECT_GT(sh->footprint, 0u);
    EXPECT_GT(sh->residentSize, 0u);
    EXPECT_GT(s.countersOf(child.pid)->vmRSS, 0u);

    const auto sleeper = s.descendants(child.pid).front();
    EXPECT_EQ(sleeper.ppid, child.pid);
    EXPECT_EQ(sleeper.name, "sleep");
    EXPECT_EQ(s.depth(sleeper.pid(), ::getpid()), 2);

    // The start time agrees with ps to the second.
    auto ps = psStartSeconds(child.pid);
    ASSERT_TRUE(ps);
    EXPECT_NEAR(static_cast<double>(sh->identity.startTime / 1'000'000), static_cast<double>(*ps), 1.0);
    EXPECT_LT(std::abs(sh->identity.startDate() - Timestamp::now()), 10.0);

    // Identity stable across passes; the lists are the cache's, not copies.
    const ProcessSnapshot again = enumerator.snapshot(Timestamp::now(), false);
    ASSERT_NE(again[child.pid], nullptr);
    EXPECT_EQ(again[child.pid]->identity, sh->identity);
    EXPECT_EQ(again[child.pid]->argv.shared(), sh->argv.shared());
    EXPECT_EQ(again[child.pid]->environment.shared(), sh->environment.shared());
    EXPECT_FALSE(again[child.pid]->cwd);

    // Our own process as a reference point.
    const ProcessRecord* self = again[::getpid()];
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->uid, ::getuid());
    EXPECT_EQ(self->path, fs::canonical("/proc/self/exe").string());
}

TEST(ProcFsProcessTableLive, OtherUsersProcessGetsNoDetails) {
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root to start a child as uid 65534");
    }
    TempDir tmp;
    Child child({"/bin/sleep", "300"}, {"HAVLORN_LIVE=nobody"}, {.cwd = tmp.path, .dropToNobody = true});
    ProcessEnumerator mine(makeProcessTableReader(liveConfig()));
    ProcessSnapshot s = waitFor(mine, true, [&](const ProcessSnapshot& snap) {
        const ProcessRecord* r = snap[child.pid];
        return r && r->uid == 65534 && r->name == "sleep";
    });
    const ProcessRecord* r = s[child.pid];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ppid, ::getpid());
    EXPECT_FALSE(r->path);
    EXPECT_FALSE(r->argv);
    EXPECT_FALSE(r->environment);
    EXPECT_FALSE(r->cwd);
    EXPECT_EQ(r->footprint, 0u);
    EXPECT_EQ(r->residentSize, 0u);
    EXPECT_EQ(r->commandLine(), "sleep");
    EXPECT_FALSE(s.countersOf(child.pid)->memoryKnown);
    EXPECT_EQ(r->withDetails(mine.reader()), *r);
    auto live = SystemProcessInspector(makeProcessTableReader(liveConfig())).state(child.pid);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->uid, 65534u);
    EXPECT_FALSE(live->path);

    // The same process seen by a reader for uid 65534 is its own.
    ProcessEnumerator theirs(makeProcessTableReader(liveConfig(65534)));
    const ProcessSnapshot t = theirs.snapshot(Timestamp::now(), true);
    ASSERT_NE(t[child.pid], nullptr);
    EXPECT_EQ(t[child.pid]->argv, SharedTextList({"/bin/sleep", "300"}));
    EXPECT_EQ(t[child.pid]->environment, SharedTextList({"HAVLORN_LIVE=nobody"}));
    EXPECT_EQ(t[child.pid]->cwd, fs::canonical(tmp.path).string());
    EXPECT_GT(t[child.pid]->residentSize, 0u);
    EXPECT_EQ(t[::getpid()]->path, std::nullopt);
}

TEST(ProcFsProcessTableLive, NotDumpableProcessOfAnotherUserKeepsItsUid) {
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root to start a child as uid 65534");
    }
    Forked child(1, /*hiddenNobody=*/true);
    ASSERT_EQ(child.pids.size(), 1u);
    const pid_t pid = child.pids.front();
    ProcessEnumerator root(makeProcessTableReader(liveConfig()));
    const ProcessSnapshot s = waitFor(root, false, [&](const ProcessSnapshot& snap) {
        const ProcessRecord* r = snap[pid];
        return r && r->uid == 65534;
    });
    ASSERT_NE(s[pid], nullptr);
    // Its files belong to root now.
    struct stat file {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &file), 0);
    ASSERT_EQ(file.st_uid, 0u);

    // A third user sees uid 65534 and no details; uid 65534 sees its own.
    ProcessEnumerator third(makeProcessTableReader(liveConfig(4242)));
    const ProcessSnapshot t = third.snapshot(Timestamp::now(), true);
    ASSERT_NE(t[pid], nullptr);
    EXPECT_EQ(t[pid]->uid, 65534u);
    EXPECT_FALSE(t.countersOf(pid)->memoryKnown);
    EXPECT_FALSE(t[pid]->cwd);
    EXPECT_EQ(t[::getpid()]->uid, 0u);
    ProcessEnumerator theirs(makeProcessTableReader(liveConfig(65534)));
    const ProcessSnapshot n = theirs.snapshot(Timestamp::now(), false);
    ASSERT_NE(n[pid], nullptr);
    EXPECT_EQ(n[pid]->uid, 65534u);
    EXPECT_TRUE(n.countersOf(pid)->memoryKnown);
}

TEST(ProcFsProcessTableLive, LargeTableReadOnSeveralThreadsMatchesEachProcess) {
    Forked children(600);
    ASSERT_EQ(children.pids.size(), 600u);
    auto reader = makeProcessTableReader(liveConfig());
    ProcessEnumerator enumerator(reader);
    for (const bool details : {true, false}) {
        const ProcessSnapshot s = enumerator.snapshot(Timestamp::now(), details);
        const ProcessRecord* self = s[::getpid()];
        ASSERT_NE(self, nullptr);
        ASSERT_TRUE(self->argv);
        for (const pid_t pid : children.pids) {
            const ProcessRecord* r = s[pid];
            ASSERT_NE(r, nullptr) << pid;
            const auto info = reader->info(pid);
            ASSERT_TRUE(info) << pid;
            EXPECT_EQ(r->identity, info->identity());
            EXPECT_EQ(r->ppid, ::getpid());
            EXPECT_EQ(r->name, self->name);
            EXPECT_EQ(r->argv, self->argv);
            EXPECT_EQ(r->path, self->path);
            EXPECT_EQ(r->cwd, details ? self->cwd : std::nullopt);
            EXPECT_TRUE(s.countersOf(pid)->memoryKnown);
        }
    }
    EXPECT_GE(enumerator.cachedIdentities(), children.pids.size());
}

// A reader that passes once (a command of the tool) leaves no descriptor open
// after its pass; one that passes again keeps each own process's stat and
// statm while its budget lasts.
TEST(ProcFsProcessTableLive, FilesStayOpenOnlyForAReaderThatPassesAgain) {
    Forked children(200);
    ASSERT_EQ(children.pids.size(), 200u);
    const auto openDescriptors = [] {
        const auto entries = fs::directory_iterator("/proc/self/fd");
        return std::distance(fs::begin(entries), fs::end(entries));
    };
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    for (const bool keep : {false, true}) {
        ProcessTableConfig config = liveConfig();
        config.keepFilesOpen = keep;
        ProcessEnumerator enumerator(makeProcessTableReader(config));
        const auto before = openDescriptors();
        const ProcessSnapshot s = enumerator.snapshot(Timestamp::now(), false);
        for (const pid_t pid : children.pids)
            ASSERT_TRUE(s[pid] && s.countersOf(pid)->memoryKnown) << pid;
        const auto kept = openDescriptors() - before;
        if (!keep) {
            EXPECT_EQ(kept, 0);
        } else if (files.rlim_cur > 2048) {
            EXPECT_GE(kept, 400) << "stat and statm of each child";
        }
    }
}

// Every table of a program keeps its files within one budget: two readers
// that pass over more processes than the budget holds keep no more together
// than it allows, and the rest of the program keeps its part of the limit.
TEST(ProcFsProcessTableLive, TablesShareOneBudgetOfKeptFiles) {
    rlimit found{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &found), 0);
    if (found.rlim_max < 2048) GTEST_SKIP() << "hard limit under 2048";
    rlimit lowered = found;
    lowered.rlim_cur = 2048;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const test::IdleChildren crowd(1200);
    ASSERT_EQ(crowd.pids().size(), 1200u);
    const auto openDescriptors = [] {
        const auto entries = fs::directory_iterator("/proc/self/fd");
        return std::distance(fs::begin(entries), fs::end(entries));
    };
    const auto before = openDescriptors();
    {
        ProcessEnumerator first(makeProcessTableReader(liveConfig()));
        ProcessEnumerator second(makeProcessTableReader(liveConfig()));
        for (int pass = 0; pass < 2; ++pass) {
            const ProcessSnapshot a = first.snapshot(Timestamp::now(), false);
            const ProcessSnapshot b = second.snapshot(Timestamp::now(), false);
            for (const pid_t pid : crowd.pids())
                ASSERT_TRUE(a[pid] && b[pid] && a.countersOf(pid)->memoryKnown) << pid;
        }
        const auto kept = openDescriptors() - before;
        EXPECT_GE(kept, 1000) << "the budget went unused";
        EXPECT_LE(kept, static_cast<long>(DescriptorBudget::allowanceFor(2048)) + 4);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &found), 0);
}

// The pass counts threads from the stat it reads anyway, as status does.
// A child with six parked threads beside its main one: this test's own count
// moves while the enumerator reads on helper threads that come and go.
TEST(ProcFsProcessTableLive, CountersCarryTheThreadCount) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t threaded = test::forkDyingWithTest();
    ASSERT_GE(threaded, 0);
    if (threaded == 0) {
        ::close(ready[0]);
        for (int i = 0; i < 6; ++i)
            std::thread([] {
                for (;;)
                    ::pause();
            }).detach();
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    pollfd started{ready[0], POLLIN, 0};
    const bool childReady = ::poll(&started, 1, test::scaledMillis(60000)) == 1;
    ::close(ready[0]);
    Forked single(1); // a fork has one thread, whatever its parent had

    ProcessEnumerator enumerator(makeProcessTableReader(liveConfig()));
    const ProcessSnapshot s = enumerator.snapshot(Timestamp::now(), false);
    ::kill(threaded, SIGKILL);
    ::waitpid(threaded, nullptr, 0);

    ASSERT_TRUE(childReady);
    ASSERT_NE(s.countersOf(threaded), nullptr);
    EXPECT_EQ(s.countersOf(threaded)->threads, 7);
    ASSERT_EQ(single.pids.size(), 1u);
    ASSERT_NE(s.countersOf(single.pids[0]), nullptr);
    EXPECT_EQ(s.countersOf(single.pids[0])->threads, 1);
}

// Own memory may come from statm rather than status (no swap in use): the
// figures must be the ones status gives, for a process whose memory holds
// still, and its uid the one status names.
TEST(ProcFsProcessTableLive, OwnMemoryIsWhatStatusSays) {
    Forked idle(1);
    ASSERT_EQ(idle.pids.size(), 1u);
    const pid_t pid = idle.pids.front();
    const auto reader = makeProcessTableReader(liveConfig());
    ASSERT_TRUE(settled(*reader, pid));
    std::map<std::string, std::uint64_t> status;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream value(line.substr(colon + 1));
        std::uint64_t number = 0;
        if (value >> number) status[line.substr(0, colon)] = number;
    }
    const auto info = reader->info(pid);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->uid, status.at("Uid"));
    ASSERT_TRUE(info->counters.memoryKnown);
    EXPECT_GT(info->counters.rssAnon, 0u);
    EXPECT_EQ(info->counters.rssAnon, status.at("RssAnon") * 1024);
    EXPECT_EQ(info->counters.vmRSS, status.at("VmRSS") * 1024);
    EXPECT_EQ(info->counters.vmSwap, status["VmSwap"] * 1024);
}

// Kernel threads (kthreadd's children, where this namespace shows them) are
// told from processes, and one of ours (as root) counts no memory.
TEST(ProcFsProcessTableLive, KernelThreadsAreToldFromProcesses) {
    const auto reader = makeProcessTableReader(liveConfig());
    const auto self = reader->info(::getpid());
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->kernelThread);
    int threads = 0;
    for (const auto pid : reader->allPIDs()) {
        const auto info = reader->info(pid);
        if (!info || info->ppid != 2) continue;
        ++threads;
        EXPECT_TRUE(info->kernelThread) << pid << " " << info->comm;
        if (info->uid == liveConfig().currentUID) {
            EXPECT_TRUE(info->counters.memoryKnown) << pid;
            EXPECT_EQ(info->counters.vmRSS, 0u) << pid;
            EXPECT_EQ(info->counters.rssAnon, 0u) << pid;
        }
    }
    if (threads == 0) GTEST_SKIP() << "no kernel threads in this pid namespace";
}

// An earlier read of an idle process carries its uid and memory over; any
// sign that the process ran, changed its memory or is another one reads
// them afresh. The earlier figures here are made up, so a carried one shows.
TEST(ProcFsProcessTableLive, EarlierReadCarriesOverOnlyForTheSameIdleProcess) {
    Forked idle(1);
    ASSERT_EQ(idle.pids.size(), 1u);
    const pid_t pid = idle.pids.front();
    const auto reader = makeProcessTableReader(liveConfig());
    const auto now = settled(*reader, pid);
    ASSERT_TRUE(now && now->counters.memoryKnown);

    struct Case {
        const char* what;
        std::function<void(EarlierRead&)> change;
        bool carried;
    };
    const Case cases[] = {
        {"idle, same resident size", [](EarlierRead&) {}, true},
        {"it ran since", [](EarlierRead& e) { e.counters.cpuTicks += 1; }, false},
        {"another process on the pid", [](EarlierRead& e) { e.startTime += 1; }, false},
        {"its resident size moved", [](EarlierRead& e) { e.statResidentPages += 1; }, false},
        {"memory never read", [](EarlierRead& e) { e.counters.memoryKnown = false; }, false},
    };
    for (const auto& c : cases) {
        EarlierRead earlier{now->startTime, now->uid, now->counters, now->statResidentPages};
        earlier.counters.rssAnon = 12345;
        c.change(earlier);
        const auto got = reader->infoSince(pid, earlier);
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->counters.rssAnon == 12345, c.carried) << c.what;
        EXPECT_EQ(got->counters.rssAnon, c.carried ? 12345u : now->counters.rssAnon) << c.what;
        EXPECT_EQ(got->uid, now->uid) << c.what;
    }

    // The uid goes with the idle process: one that ran is asked again.
    EarlierRead otherUID{now->startTime, now->uid + 1, now->counters, now->statResidentPages};
    EXPECT_EQ(reader->infoSince(pid, otherUID)->uid, now->uid + 1);
    otherUID.counters.cpuTicks += 1;
    EXPECT_EQ(reader->infoSince(pid, otherUID)->uid, now->uid);
}

// stat, statm and io stay open between reads. A kept descriptor must give
// fresh figures, and must never answer for another process: a pid ended and
// taken over by a new process (forced with ns_last_pid) reads as the new one.
TEST(ProcFsProcessTableLive, KeptFilesFollowTheProcessNotThePid) {
    const auto reader = makeProcessTableReader(liveConfig());
    const auto forkNamed = [](const char* name) {
        const pid_t pid = test::forkDyingWithTest();
        if (pid == 0) {
            ::prctl(PR_SET_NAME, name);
            for (unsigned long i = 0;; i = i + 1) {
                std::atomic_signal_fence(std::memory_order_seq_cst); // busy, so its CPU time grows
                if (i % 100'000'000 == 0) ::sched_yield();
            }
        }
        return pid;
    };
    const pid_t first = forkNamed("kept-first");
    ASSERT_GT(first, 0);
    const test::Deadline deadline(std::chrono::seconds(60));
    std::optional<ProcessKernelInfo> before;
    while (!deadline.passed()) {
        before = reader->info(first);
        if (before && before->comm == "kept-first") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(before && before->comm == "kept-first");
    std::optional<ProcessKernelInfo> later;
    while (!deadline.passed()) {
        later = reader->info(first);
        if (later && later->counters.cpuTicks > before->counters.cpuTicks) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(later);
    EXPECT_GT(later->counters.cpuTicks, before->counters.cpuTicks) << "a kept stat read gave old figures";
    ASSERT_TRUE(reader->writeBytes(first));
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    EXPECT_FALSE(reader->info(first)) << "an ended process still read through its kept descriptor";

    // The same pid for a new process: other programs may take it first (on
    // a busy machine, often), so tries until the test's deadline.
    pid_t second = -1;
    while (second != first && !deadline.passed()) {
        if (second > 0) {
            ::kill(second, SIGKILL);
            ::waitpid(second, nullptr, 0);
        }
        std::ofstream last("/proc/sys/kernel/ns_last_pid");
        if (!(last << first - 1 << std::flush)) GTEST_SKIP() << "ns_last_pid cannot be written here";
        last.close();
        second = forkNamed("kept-second");
        ASSERT_GT(second, 0);
    }
    const Reap reap{second};
    if (second != first) GTEST_SKIP() << "the pid was never free long enough to be reused";
    std::optional<ProcessKernelInfo> reused;
    while (!deadline.passed()) {
        reused = reader->info(second);
        if (reused && reused->comm == "kept-second") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->comm, "kept-second");
    EXPECT_NE(reused->startTime, before->startTime);
    EXPECT_LT(reused->counters.cpuTicks, later->counters.cpuTicks + 1000);
}

// write_bytes comes with the pass only when asked for, as io gives it.
TEST(ProcFsProcessTableLive, WriteBytesOnlyWhenAsked) {
    auto reader = makeProcessTableReader(liveConfig());
    ProcessEnumerator enumerator(reader);
    const auto before = ProcIoWrites::writeBytes(::getpid());
    ASSERT_TRUE(before);
    const ProcessSnapshot with =
        enumerator.snapshot(Timestamp::now(), {.details = false, .writeBytes = true});
    const auto after = ProcIoWrites::writeBytes(::getpid());
    ASSERT_NE(with.countersOf(::getpid()), nullptr);
    const auto counted = with.countersOf(::getpid())->writeBytes;
    ASSERT_TRUE(counted);
    EXPECT_GE(*counted, *before);
    EXPECT_LE(*counted, *after);
    EXPECT_EQ(reader->writeBytes(::getpid()), ProcIoWrites::writeBytes(::getpid()));

    const ProcessSnapshot without = enumerator.snapshot(Timestamp::now(), false);
    ASSERT_NE(without.countersOf(::getpid()), nullptr);
    EXPECT_FALSE(without.countersOf(::getpid())->writeBytes);
}

// A shared pass takes over the stat of a process that has not run since
// the last one, but reads it again once its parent has gone (which hands it
// to another without its running) and once it has run (a new name), and
// its io stands as read until it runs.
TEST(ProcFsProcessTableLive, ASharedPassReadsAStillProcessAgainOnceItsParentWentOrItRan) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Unsubreap {
        ~Unsubreap() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } unsubreap;
    int told[2];
    int go[2];
    ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t middle = test::forkDyingWithTest();
    if (middle == 0) {
        // Only the test holds the write end: its end ends the one below too.
        ::close(go[1]);
        ::close(told[0]);
        const pid_t below = ::fork();
        if (below == 0) {
            char c;
            if (::read(go[0], &c, 1) != 1) ::_exit(1);
            ::prctl(PR_SET_NAME, "havlorn-ran");
            for (;;)
                ::pause();
        }
        if (below < 0 || ::write(told[1], &below, sizeof below) != sizeof below) ::_exit(1);
        for (;;)
            ::pause();
    }
    ASSERT_GT(middle, 0);
    bool middleReaped = false;
    struct ReapMiddle {
        pid_t pid;
        const bool& reaped;
        ~ReapMiddle() {
            if (reaped) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reapMiddle{middle, middleReaped};
    ::close(told[1]);
    ::close(go[0]);
    pid_t below = 0;
    ASSERT_EQ(::read(told[0], &below, sizeof below), static_cast<ssize_t>(sizeof below));
    ::close(told[0]);
    ASSERT_GT(below, 0);
    Reap reapBelow{below};

    const ProcFsProcessTable table(liveConfig());
    // Settled in read(): two looks at its clock 50 ms apart agree.
    std::optional<std::uint64_t> clock;
    const test::Deadline deadline(std::chrono::seconds(60));
    for (std::optional<std::uint64_t> before; !deadline.passed(); before = clock) {
        clock = table.cpuNanoseconds(below);
        if (clock && clock == before) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(clock);
    const auto pass = [&] {
        const auto p = table.sharedPass(std::chrono::steady_clock::duration::zero(), table.passesTaken());
        const auto it = std::find_if(p->processes.begin(), p->processes.end(),
                                     [&](const ProcessKernelInfo& i) { return i.pid == below; });
        return it == p->processes.end() ? std::optional<ProcessKernelInfo>{} : std::optional(*it);
    };
    const auto first = pass();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ppid, middle);
    const auto io = table.ioOf(*first);
    ASSERT_TRUE(io);

    ::kill(middle, SIGKILL);
    ASSERT_EQ(::waitpid(middle, nullptr, 0), middle);
    middleReaped = true;
    const auto orphaned = pass();
    ASSERT_TRUE(orphaned);
    EXPECT_EQ(orphaned->ppid, ::getpid());
    EXPECT_EQ(table.cpuNanoseconds(below), clock) << "it ran: the pass read it for that";
    const auto stillIO = table.ioOf(*orphaned);
    ASSERT_TRUE(stillIO);
    EXPECT_EQ(stillIO->writeBytes, io->writeBytes);

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    const auto renamed = [&] {
        std::ifstream comm("/proc/" + std::to_string(below) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name == "havlorn-ran";
    };
    while (!renamed() && !deadline.passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(renamed());
    const auto ran = pass();
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->comm, "havlorn-ran");
    EXPECT_EQ(ran->ppid, ::getpid());
}

// A pass without environments leaves them unread; the reader gives one on
// its own, and a later pass that wants them reads them for the identities
// it already holds.
TEST(ProcFsProcessTableLive, EnvironmentOnlyWhenAsked) {
    const Strings argv = {"/bin/sh", "-c", "sleep 300 & wait", "havlorn-env"};
    const Strings env = {"HAVLORN_LIVE=env", "PATH=/usr/bin:/bin"};
    Child child(argv, env);
    ASSERT_GT(child.pid, 0);
    auto reader = makeProcessTableReader(liveConfig());
    ProcessEnumerator enumerator(reader);
    const SnapshotReads without{.details = false, .environment = false};
    const test::Deadline deadline(std::chrono::seconds(60));
    ProcessSnapshot first = enumerator.snapshot(Timestamp::now(), without);
    while (!execed(first, child.pid, "/bin/sh") && !deadline.passed()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        first = enumerator.snapshot(Timestamp::now(), without);
    }
    ASSERT_TRUE(execed(first, child.pid, "/bin/sh"));
    EXPECT_EQ(first[child.pid]->argv, SharedTextList(argv));
    EXPECT_FALSE(first[child.pid]->environment);
    EXPECT_EQ(reader->commandLine(child.pid), argv);
    EXPECT_EQ(reader->environment(child.pid), env);

    const ProcessSnapshot second = enumerator.snapshot(Timestamp::now(), false);
    ASSERT_NE(second[child.pid], nullptr);
    EXPECT_EQ(second[child.pid]->environment, SharedTextList(env));
    EXPECT_EQ(second[child.pid]->argv, SharedTextList(argv));
}

// The owner and statm read for one reader serve the others only while the
// process stands as it did: one that ran, grew and became another user is
// read again.
TEST(ProcFsProcessTableLive, SharedReadsAreReadAgainOnceTheProcessHasRun) {
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root to turn a child into uid 65534");
    }
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t parent = ::getpid();
    const pid_t pid = test::forkDyingWithTest();
    if (pid == 0) {
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(1);
        // 64 MiB more memory and some clock ticks of CPU time, then another user.
        constexpr std::size_t grown = 64u << 20;
        void* mapped = ::mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) ::_exit(1);
        auto* block = static_cast<volatile char*>(mapped);
        for (std::size_t i = 0; i < grown; i += 4096)
            block[i] = 1;
        timespec used{};
        do
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        while (used.tv_sec == 0 && used.tv_nsec < 60'000'000);
        if (::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
        test::dieWithParent(parent);
        for (;;)
            ::pause();
    }
    ASSERT_GT(pid, 0);
    ::close(go[0]);
    const Reap reap{pid};
    const auto table = std::make_shared<ProcFsProcessTable>(liveConfig());
    const auto before = table->info(pid);
    ASSERT_TRUE(before);
    EXPECT_EQ(table->ownerOf(*before), 0u);
    const auto smaller = table->statmOf(*before);
    ASSERT_TRUE(smaller);

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    // Told by the kernel, not by the table under test.
    const auto becameNobody = [pid] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("Uid:")) return line.find("\t65534\t") != std::string::npos;
        return false;
    };
    const test::Deadline deadline(std::chrono::seconds(60));
    while (!becameNobody() && !deadline.passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(becameNobody());
    const auto after = table->info(pid);
    ASSERT_TRUE(after);
    EXPECT_NE(after->counters.cpuTicks, before->counters.cpuTicks);
    EXPECT_EQ(after->uid, 65534u);
    EXPECT_EQ(table->ownerOf(*after), 65534u);
    const auto larger = table->statmOf(*after);
    ASSERT_TRUE(larger);
    EXPECT_GE(larger->residentPages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)),
              smaller->residentPages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (64u << 20));
}

// Arguments and environments longer than a page and than the first read
// come back whole, each string in place.
TEST(ProcFsProcessTableLive, LongArgumentsAndEnvironmentReadWhole) {
    const Strings argv = {"/bin/sh",
                          "-c",
                          "sleep 300 & wait",
                          "havlorn-long",
                          std::string(5000, 'a'),
                          std::string(9000, 'b'),
                          std::string(20000, 'c')};
    const Strings env = {"HAVLORN_LIVE=" + std::string(12000, 'e'), "PATH=/usr/bin:/bin"};
    Child child(argv, env);
    ASSERT_GT(child.pid, 0);
    auto reader = makeProcessTableReader(liveConfig());
    const test::Deadline deadline(std::chrono::seconds(60));
    while (reader->commandLine(child.pid) != argv && !deadline.passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // until it has exec'd
    EXPECT_EQ(reader->commandLine(child.pid), argv);
    EXPECT_EQ(reader->environment(child.pid), env);
}

TEST(ProcFsProcessTableLive, ZombieDeletedExecutableAndCutName) {
    TempDir tmp;
    // An executable whose name is longer than comm's 15 bytes, deleted after
    // start, running in a folder that is deleted too.
    const fs::path bin = tmp.path / "havlorn-long-sleeper-binary";
    fs::copy_file(fs::canonical("/bin/sleep"), bin);
    fs::create_directory(tmp.path / "work");
    Child sleeper({bin.string(), "300"}, {}, {.cwd = tmp.path / "work"});
    Child zombie({"/bin/true"}, {});

    ProcessEnumerator enumerator(makeProcessTableReader(liveConfig()));
    // Wait for the exec (the fork still has our comm) before deleting, and
    // for the zombie: a reader that met it alive keeps the arguments it read.
    waitFor(enumerator, false, [&](const ProcessSnapshot& s) {
        return s[sleeper.pid] && s[sleeper.pid]->name == "havlorn-long-sleeper-binary" && s[zombie.pid] &&
               s[zombie.pid]->status == ProcessStatus::zombie;
    });
    ProcessEnumerator fresh(makeProcessTableReader(liveConfig()));
    fs::remove(bin);
    fs::remove(tmp.path / "work");
    ProcessSnapshot s = waitFor(fresh, true, [&](const ProcessSnapshot& snap) {
        return snap[zombie.pid] && snap[zombie.pid]->status == ProcessStatus::zombie && snap[sleeper.pid];
    });
    const ProcessRecord* r = s[sleeper.pid];
    EXPECT_EQ(r->path, bin.string());
    EXPECT_EQ(r->cwd, (tmp.path / "work").string());
    EXPECT_EQ(r->name, "havlorn-long-sleeper-binary");

    const ProcessRecord* z = s[zombie.pid];
    EXPECT_FALSE(z->argv);
    EXPECT_FALSE(z->environment);
    EXPECT_FALSE(z->path);
    EXPECT_EQ(z->name, "true");
}

TEST(ProcFsProcessTableLive, InspectorFollowsTheLiveTable) {
    Child leader({"/bin/sh", "-c", "sleep 300 & sleep 301 & wait"}, {"PATH=/usr/bin:/bin"});
    auto reader = makeProcessTableReader(liveConfig());
    SystemProcessInspector inspector(reader);
    ProcessEnumerator enumerator(reader);
    waitFor(enumerator, false,
            [&](const ProcessSnapshot& s) { return s.descendants(leader.pid).size() == 2; });

    // The sleepers inherited one environment: it is stored once.
    {
        const ProcessSnapshot s = enumerator.snapshot(Timestamp::now(), false);
        const auto kids = s.descendants(leader.pid);
        ASSERT_EQ(kids.size(), 2u);
        EXPECT_EQ(kids[0].environment.shared(), kids[1].environment.shared());
        EXPECT_NE(kids[0].argv.shared(), kids[1].argv.shared());
    }

    auto state = inspector.state(leader.pid);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->pgid, leader.pid);
    EXPECT_EQ(state->uid, ::getuid());
    EXPECT_EQ(state->path, fs::canonical("/bin/sh").string());
    const ProcessSnapshot s = enumerator.snapshot(Timestamp::now(), false);
    EXPECT_EQ(state->startTime, s[leader.pid]->identity.startTime);

    // In pid order, which a wrapped pid counter can put a child before its leader.
    auto members = inspector.members(leader.pid);
    EXPECT_EQ(members.size(), 3u);
    EXPECT_NE(std::find(members.begin(), members.end(), leader.pid), members.end());

    const pid_t gone = leader.pid;
    leader.stop();
    EXPECT_FALSE(inspector.state(gone));
    // The killed grandchildren linger until their new parent reaps them.
    EXPECT_TRUE(test::waitUntil([&] { return inspector.members(gone).empty(); }, std::chrono::seconds(30),
                                std::chrono::milliseconds(20)));
}

TEST(ProcFsProcessTableLive, PinnedBootTimeMatchesTheLiveOne) {
    TempDir tmp;
    ProcessTableConfig pinned = liveConfig();
    pinned.bootTimePinFile = tmp.path / "Havlorn/boot-time.json";
    ProcFsProcessTable a(pinned), b(pinned), unpinned(liveConfig());
    EXPECT_TRUE(fs::exists(*pinned.bootTimePinFile));
    EXPECT_EQ(a.bootTime(), b.bootTime());
    EXPECT_NEAR(static_cast<double>(a.bootTime()), static_cast<double>(unpinned.bootTime()), 2.0);
    EXPECT_GT(a.bootTime(), 0u);
}
