// The cleanup launcher against real /bin/sh children: exit kinds, output
// lines, the child's folder and PATH, TERM traps past the time limit, a
// grandchild holding the pipe, stops before the wait and racing the reap, and
// a run inside a private pid namespace where pids are small.
#include "HavlornCore/cleanup/CleanupLauncher.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>

namespace havlorn {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Lines collected from the reader thread; outlives the wait on purpose.
struct Lines {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> lines;

    LaunchedProcess::OutputLine sink() {
        return [this](const std::string& line) {
            const std::lock_guard lock(mutex);
            lines.push_back(line);
            cv.notify_all();
        };
    }
    std::vector<std::string> snapshot() {
        const std::lock_guard lock(mutex);
        return lines;
    }
    bool contains(const std::string& line) {
        const auto all = snapshot();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Waits up to `limit`, scaled.
    bool awaitLine(const std::string& line, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, test::scaled(limit),
                           [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }
};

std::shared_ptr<LaunchedProcess> shell(const std::string& script,
                                       std::optional<std::string> cwd = std::nullopt) {
    POSIXLauncher launcher;
    return launcher.launch({"/bin/sh", "-c", script}, cwd);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Signal 0 delivers nothing: it only asks whether any member is left.
bool groupGone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

TEST(CleanupLauncher, RefusesWhatItCannotStart) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::optional<std::string> cwd;
        int code; // 0: any error
    };
    const std::vector<Case> cases = {
        {"empty argv", {}, std::nullopt, ENOENT},
        {"bare name", {"ls"}, std::nullopt, ENOENT},
        {"relative path", {"bin/ls"}, std::nullopt, ENOENT},
        {"missing program", {(dir / "missing").string()}, std::nullopt, ENOENT},
        {"missing folder", {"/bin/true"}, (dir / "missing").string(), 0},
        {"not executable", {"/etc/hostname"}, std::nullopt, 0},
    };
    POSIXLauncher launcher;
    for (const Case& c : cases) {
        try {
            launcher.launch(c.argv, c.cwd);
            ADD_FAILURE() << c.name << ": started";
        } catch (const std::system_error& e) {
            if (c.code != 0) {
                EXPECT_EQ(e.code().value(), c.code) << c.name;
            }
        }
    }
    // The same program by its absolute path starts.
    EXPECT_EQ(launcher.launch({"/bin/ls", "/"}, std::nullopt)->wait(test::scaledSeconds(10), nullptr),
              ProcessExit::exited(0));
}

TEST(CleanupLauncher, ReportsHowTheChildEnded) {
    struct Case {
        const char* script;
        ProcessExit expected;
    };
    for (const Case& c :
         {Case{"exit 0", ProcessExit::exited(0)}, Case{"exit 3", ProcessExit::exited(3)},
          Case{"exit 255", ProcessExit::exited(255)}, Case{"kill -9 $$", ProcessExit::signalled(9)},
          Case{"kill -TERM $$", ProcessExit::signalled(SIGTERM)},
          // Standard input is /dev/null: cat ends at once.
          Case{"cat", ProcessExit::exited(0)}})
        EXPECT_EQ(shell(c.script)->wait(test::scaledSeconds(10), nullptr), c.expected) << c.script;
}

TEST(CleanupLauncher, ChildReapedElsewhereIsUnknownNeverSuccess) {
    auto child = shell("exit 0");
    int status = 0;
    ASSERT_EQ(::waitpid(child->pid(), &status, 0), child->pid());
    EXPECT_EQ(child->wait(test::scaledSeconds(5), nullptr), ProcessExit::unknownStatus());
}

TEST(CleanupLauncher, SplitsOutputIntoLines) {
    std::string longLine; // more than one read's worth
    for (int i = 0; i < 1000; ++i)
        longLine += "0123456789";
    struct Case {
        const char* script;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"printf 'a\\nb'", {"a", "b"}},
        {"printf 'a\\n\\nb\\n'", {"a", "", "b"}},
        {"printf 'x\\r\\n'", {"x\r"}},
        {"printf 'ok\\377\\n'", {"ok\xEF\xBF\xBD"}},
        {"echo out; echo err >&2", {"out", "err"}},
        {"true", {}},
        {"i=0; while [ $i -lt 1000 ]; do printf 0123456789; i=$((i+1)); done; echo", {longLine}},
    };
    for (const Case& c : cases) {
        Lines lines;
        EXPECT_EQ(shell(c.script)->wait(test::scaledSeconds(10), lines.sink()), ProcessExit::exited(0))
            << c.script;
        EXPECT_EQ(lines.snapshot(), c.lines) << c.script;
    }
}

TEST(CleanupLauncher, RunsInTheGivenFolderWithTheToolsFolderFirstOnPath) {
    test::TempDir dir;
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    Lines lines;
    POSIXLauncher launcher;
    auto child = launcher.launch({"/bin/sh", "-c", "pwd; printf '%s\\n' \"$PATH\""}, folder);
    ASSERT_EQ(child->wait(test::scaledSeconds(10), lines.sink()), ProcessExit::exited(0));
    const auto got = lines.snapshot();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], folder);
    EXPECT_TRUE(got[1].starts_with("/bin:")) << got[1];
    EXPECT_TRUE(got[1].ends_with(":/usr/bin:/bin:/usr/sbin:/sbin")) << got[1];
}

TEST(CleanupLauncher, ChildPathDropsEmptyEntries) {
    const std::vector<std::string> parent = {"HOME=/h", "PATH=/a::/b:", "X=1"};
    EXPECT_EQ(POSIXLauncher::childEnvironment("/opt/tool/bin/x", parent),
              (std::vector<std::string>{"HOME=/h", "X=1",
                                        "PATH=/opt/tool/bin:/a:/b:/usr/bin:/bin:/usr/sbin:/sbin"}));
    EXPECT_EQ(POSIXLauncher::childEnvironment("/x", {}),
              (std::vector<std::string>{"PATH=/usr/bin:/bin:/usr/sbin:/sbin"}));
}

TEST(CleanupLauncher, ChildSeesNoInheritedDescriptor) {
    const int fd = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC on purpose
    ASSERT_GE(fd, 0);
    const std::string script = "[ -e /proc/$$/fd/" + std::to_string(fd) + " ] && exit 1; exit 0";
    EXPECT_EQ(shell(script)->wait(test::scaledSeconds(10), nullptr), ProcessExit::exited(0));
    ::close(fd);
}

TEST(CleanupLauncher, TermTrapPastTheLimitIsKilledAfterTheGrace) {
    Lines lines;
    auto child = shell("trap 'echo got-term' TERM; echo ready; while :; do sleep 0.05; done");
    if (std::getenv("HAVLORN_EXPECT_SMALL_PIDS")) {
        EXPECT_LE(child->pid(), 100);
    }
    const auto start = Clock::now();
    EXPECT_EQ(child->wait(0.3, lines.sink()), ProcessExit::timedOut());
    const double took = secondsSince(start);
    EXPECT_GE(took, 0.3 + POSIXLauncher::grace - 0.2);
    EXPECT_LT(took, test::scaledSeconds(0.3 + POSIXLauncher::grace + 3.0));
    EXPECT_TRUE(lines.awaitLine("got-term", 30s));
    // SIGKILL went to the group: the loop's sleep went with the shell.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            if (::getpid() == 1) ::waitpid(-1, nullptr, WNOHANG); // init of a private namespace reaps orphans
            return groupGone(child->pid());
        },
        30s));
}

TEST(CleanupLauncher, ZeroTimeLimitFiresOnARunningChild) {
    const auto start = Clock::now();
    EXPECT_EQ(shell("exec sleep 30")->wait(0, nullptr), ProcessExit::timedOut());
    // sleep ends on SIGTERM, before any SIGKILL
    EXPECT_LT(secondsSince(start), POSIXLauncher::grace);
}

TEST(CleanupLauncher, GrandchildHoldingThePipeDoesNotHoldTheWaitNorWriteIntoItsEnd) {
    auto lines = std::make_shared<Lines>();
    // The grandchild outlives the reader's 2 s by far, however slow the machine.
    const double grandchild = test::scaledSeconds(8);
    test::TempDir dir;
    const auto wrote = dir / "wrote";
    auto child = shell("(sleep " + std::to_string(grandchild) + "; echo late; : > '" + wrote.string() +
                       "') & echo early; exit 0");
    // What the sink holds, as a run's sink holds its run.
    const auto held = std::make_shared<int>(0);
    const auto start = Clock::now();
    const ProcessExit exit =
        child->wait(test::scaledSeconds(30), [sink = lines->sink(), held](const auto& l) { sink(l); });
    const double took = secondsSince(start);
    EXPECT_EQ(exit, ProcessExit::exited(0));
    EXPECT_GE(took, 1.8);            // the reader is given its 2 s
    EXPECT_LT(took, grandchild - 1); // but not the grandchild's time
    EXPECT_TRUE(lines->contains("early"));
    // Nothing can be handed to a run that has ended: the sink is let go.
    EXPECT_EQ(held.use_count(), 1);
    // The leader is reaped, so its group is never signalled again: the
    // grandchild lives on and writes, into nothing.
    child->stop();
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(wrote); }, 60s));
    EXPECT_FALSE(lines->contains("late"));
}

TEST(CleanupLauncher, StopBeforeTheWaitGivesStopped) {
    for (const char* script : {"exec sleep 30", "trap '' TERM; sleep 30", "exit 0"}) {
        auto child = shell(script);
        child->stop();
        child->stop(); // twice is harmless
        const auto start = Clock::now();
        const ProcessExit exit = child->wait(test::scaledSeconds(30), nullptr);
        // "exit 0" may end before the stop reaches it; then its own outcome stands.
        if (std::string_view(script) == "exit 0" && exit == ProcessExit::exited(0)) continue;
        EXPECT_EQ(exit, ProcessExit::stopped()) << script;
        EXPECT_LT(secondsSince(start), test::scaledSeconds(POSIXLauncher::grace + 2.0)) << script;
    }
}

// The child has ended but is not reaped yet when the stop comes: nothing is
// signalled, so the way it really ended is the result.
TEST(CleanupLauncher, AStopAfterTheChildEndedKeepsItsOwnOutcome) {
    for (const auto& [script, expected] :
         {std::pair{"exit 0", ProcessExit::exited(0)}, std::pair{"exit 4", ProcessExit::exited(4)},
          std::pair{"kill -9 $$", ProcessExit::signalled(9)}}) {
        auto child = shell(script);
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOWAIT), 0) << script;
        child->stop();
        EXPECT_EQ(child->wait(test::scaledSeconds(30), nullptr), expected) << script;
    }
}

TEST(CleanupLauncher, StopDuringTheWaitGivesStopped) {
    auto child = shell("exec sleep 30");
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        child->stop();
    });
    const auto start = Clock::now();
    EXPECT_EQ(child->wait(test::scaledSeconds(30), nullptr), ProcessExit::stopped());
    EXPECT_LT(secondsSince(start), POSIXLauncher::grace); // ended on SIGTERM, before any SIGKILL
    stopper.join();
}

TEST(CleanupLauncher, StopPastTheDeadlineStillTimesOut) {
    test::TempDir dir;
    const std::string ready = (dir / "ready").string();
    auto child = shell("trap '' TERM; : > '" + ready + "'; while :; do sleep 0.05; done");
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(ready); }, 30s));
    child->stop(); // ignored: the trap holds until SIGKILL
    EXPECT_EQ(child->wait(0.2, nullptr), ProcessExit::timedOut());
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stop that loses the race with the reap must not reach the group: the
// grandchild left in it (writing to a file, not the pipe, so the wait ends
// with the leader) would see the TERM.
TEST(CleanupLauncher, StopRacingTheReapNeverSignalsAReapedGroup) {
    test::TempDir dir;
    std::mt19937 random(42);
    int exitedRuns = 0;
    for (int i = 0; i < 24; ++i) {
        const std::string ready = (dir / ("ready" + std::to_string(i))).string();
        const std::string log = (dir / ("log" + std::to_string(i))).string();
        auto child =
            shell("(trap 'echo term; exit 0' TERM; : > '" + ready + "'; sleep 0.3 & wait; echo done) > '" +
                  log + "' 2>&1 & while [ ! -e '" + ready + "' ]; do :; done; exit 0");
        const auto delay = std::chrono::microseconds(random() % 40000);
        std::thread stopper([&] {
            std::this_thread::sleep_for(delay);
            child->stop();
        });
        const ProcessExit exit = child->wait(test::scaledSeconds(30), nullptr);
        stopper.join();
        ASSERT_TRUE(exit == ProcessExit::exited(0) || exit == ProcessExit::stopped())
            << static_cast<int>(exit.kind) << " " << exit.code;
        if (exit == ProcessExit::exited(0)) {
            // Reaped before the stop: the grandchild must finish untouched.
            ++exitedRuns;
            test::waitUntil([&] { return readFile(log).find("done") != std::string::npos; }, 30s);
            EXPECT_EQ(readFile(log), "done\n") << "run " << i;
        }
    }
    std::printf("%d of 24 runs reaped before the stop\n", exitedRuns);
}

TEST(CleanupLauncher, SmallPidsInAPrivatePidNamespace) {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/unshare")) {
        HAVLORN_SKIP_OR_FAIL("needs root and unshare for a private pid namespace");
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::setenv("HAVLORN_EXPECT_SMALL_PIDS", "1", 1);
    POSIXLauncher launcher;
    auto inner = launcher.launch({"/usr/bin/unshare", "-p", "-f", "--kill-child", self,
                                  "--gtest_filter=CleanupLauncher.TermTrapPastTheLimitIsKilledAfterTheGrace"},
                                 std::nullopt);
    ::unsetenv("HAVLORN_EXPECT_SMALL_PIDS");
    Lines lines;
    EXPECT_EQ(inner->wait(test::scaledSeconds(60), lines.sink()), ProcessExit::exited(0));
    std::string output;
    for (const auto& line : lines.snapshot())
        output += line + "\n";
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace
} // namespace havlorn
