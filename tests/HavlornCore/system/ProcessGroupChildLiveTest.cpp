// Real /bin/sh children in their own process groups: time limits, TERM traps,
// grandchildren that keep the pipe, stops racing the reap, and a run inside a
// private pid namespace where pids are small.
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/system/ProcessGroupChild.h"
#include "HavlornCore/system/SystemCommandRunner.h"
#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace havlorn {
namespace {

using Clock = ProcessGroupChild::Clock;
using namespace std::chrono_literals;

// Both arguments are moved into the options and every other field keeps its default, so a bare
// spawn() inherits no folder choice. argv[0] has to be a full path: StartFailuresAreErrors relies
// on a plain "true" being refused.
SpawnOptions spawn(std::vector<std::string> argv, std::optional<std::string> folder = std::nullopt) {
    SpawnOptions options;
    options.argv = std::move(argv);
    options.workingDirectory = std::move(folder);
    return options;
}

// The shell is the group leader, so child.pid() is the shell's pid, while "$!" inside a script
// names a grandchild.
SpawnOptions shell(const std::string& script) { return spawn({"/bin/sh", "-c", script}); }

CommandOptions limited(double seconds, std::optional<std::string> folder = std::nullopt) {
    CommandOptions options;
    options.timeout = seconds;
    options.workingDirectory = std::move(folder);
    return options;
}

// Signal 0 delivers nothing and only asks whether the pid exists. A zombie still counts as
// existing, so true means ended and reaped; EPERM means the process is there and gives false.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The shell creates the file before echo fills it, so an empty read is retried rather than taken
// as an answer. After 30 s it returns 0. Pids 0 and 1 are rejected because callers pass the result
// to kill, where 0 would mean this program's own process group.
pid_t readPid(const std::filesystem::path& file) {
    pid_t pid = 0;
    test::waitUntil(
        [&] {
            std::ifstream in(file);
            return in >> pid && pid > 1;
        },
        30s);
    return pid > 1 ? pid : 0;
}

TEST(ProcessGroupChild, TermTrapPastTheLimitGetsKilledAndReaped) {
    test::TempDir dir;
    const auto grandchildFile = dir / "grandchild";
    // An ignored signal stays ignored across exec, so the background sleep ignores TERM as well as
    // the shell. That leaves SIGKILL to the whole group as the way to end both.
    ProcessGroupChild child(shell("trap '' TERM; sleep 30 & echo $! > '" + grandchildFile.string() +
                                  "'; while :; do sleep 0.05; done"));
    // Set by SmallPidsInAPrivatePidNamespace, which runs this test again as pid 1 of a new
    // namespace. Numbering starts over there, so a pid below 100 shows that the namespace is
    // really in use.
    if (std::getenv("HAVLORN_EXPECT_SMALL_PIDS")) {
        EXPECT_LT(child.pid(), 100);
    }
    const pid_t grandchild = readPid(grandchildFile);
    ASSERT_GT(grandchild, 1);

    // Running into the deadline gives nullopt and leaves the child running; ending it is left to
    // stop().
    EXPECT_EQ(child.waitForExit(Clock::now() + 300ms), std::nullopt);
    const ExitOutcome outcome = child.stop();
    EXPECT_EQ(outcome, (ExitOutcome{ExitOutcome::Kind::signalled, SIGKILL}));
    EXPECT_EQ(child.outcome(), outcome);
    EXPECT_TRUE(gone(child.pid())); // reaped, not a zombie
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // Init reaps the orphan; as init of a private pid namespace that is us.
            if (::getpid() == 1) ::waitpid(grandchild, nullptr, WNOHANG);
            return gone(grandchild);
        },
        30s)); // the whole group went
}

TEST(ProcessGroupChild, GrandchildHoldingThePipeDoesNotHoldTheReader) {
    test::TempDir dir;
    const auto grandchildFile = dir / "grandchild";
    // The background sleep inherits the pipe as its stdout, so the reader gets no end of file when
    // the leader exits, only once the sleep is gone.
    ProcessGroupChild child(
        shell("sleep 30 & echo $! > '" + grandchildFile.string() + "'; echo leader done"));
    std::string output;
    // This wait and the readOutput calls below append to the same string, so it does not matter
    // which of them picks up the leader's line.
    const auto outcome = child.waitForExit(Clock::now() + test::scaled(10s), &output);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->succeeded());
    const pid_t grandchild = readPid(grandchildFile);
    // The leader's last line may still be in the pipe once it is reaped; after
    // it, the grandchild's open end must not keep the reader past its deadline.
    ProcessGroupChild::ReadState state;
    // Each pass gets a fresh 200 ms. The loop must finish on deadline and not on an end of output,
    // since the grandchild still holds the write end.
    do
        state = child.readOutput(output, Clock::now() + 200ms);
    while (state == ProcessGroupChild::ReadState::more);
    EXPECT_EQ(state, ProcessGroupChild::ReadState::deadline);
    EXPECT_EQ(output, "leader done\n");
    // The leader is reaped, so its group is not signalled any more.
    EXPECT_EQ(child.stop(), *outcome);
    // The sleep has to survive stop(), which shows that no signal went to the group of a reaped
    // leader. The test therefore has to kill it itself, and only if readPid returned a real pid.
    EXPECT_FALSE(gone(grandchild));
    if (grandchild > 1) ::kill(grandchild, SIGKILL);
}

TEST(ProcessGroupChild, StopRacingTheReapAgreesOnOneOutcome) {
    // Even rounds stop the child at once; odd ones first sleep 200, 600, 1000, 1400 or 1800
    // microseconds (i % 10 being 1, 3, 5, 7 or 9). This spreads the stop over the moments before,
    // during and after the shell's own exit.
    for (int i = 0; i < 100; ++i) {
        ProcessGroupChild child(shell("exit 7"));
        std::optional<ExitOutcome> waited;
        // With no deadline, this wait returns only when the child has ended. `waited` is written
        // on this thread and must not be read before the join.
        std::thread waiter([&] { waited = child.waitForExit(Clock::time_point::max()); });
        if (i % 2) std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 10)));
        const ExitOutcome stopped = child.stop();
        waiter.join();
        ASSERT_TRUE(waited);
        EXPECT_EQ(*waited, stopped);
        // Either side may win, so both results are right: the shell's own exit 7, or SIGTERM when
        // the stop came first. SIGKILL is not accepted, because this shell does not ignore TERM.
        const bool exitedItself = stopped == ExitOutcome{ExitOutcome::Kind::exited, 7};
        const bool terminated = stopped == ExitOutcome{ExitOutcome::Kind::signalled, SIGTERM};
        EXPECT_TRUE(exitedItself || terminated) << static_cast<int>(stopped.kind) << " " << stopped.code;
    }
}

TEST(ProcessGroupChild, ExitedChildIsNeverSignalled) {
    ProcessGroupChild child(shell("exit 7"));
    ASSERT_EQ(child.waitForExit(Clock::now() + test::scaled(10s)),
              (ExitOutcome{ExitOutcome::Kind::exited, 7}));
    // After the reap the pid may belong to another process, so stop() has to answer with the
    // recorded exit 7.
    EXPECT_EQ(child.stop(), (ExitOutcome{ExitOutcome::Kind::exited, 7}));
}

TEST(ProcessGroupChild, ChildReapedElsewhereHasAnUnknownStatus) {
    ProcessGroupChild child(shell("exit 4"));
    int status = 0;
    // The kernel hands out an exit status once. Taking it here leaves nothing for the child object
    // to collect, and both calls below must then report the default ExitOutcome instead of 4 or a
    // hang.
    ASSERT_EQ(::waitpid(child.pid(), &status, 0), child.pid());
    EXPECT_EQ(child.waitForExit(Clock::now() + test::scaled(10s)), ExitOutcome{});
    EXPECT_EQ(child.stop(), ExitOutcome{});
}

// A leader that leaves its own group for ours and sleeps; it writes its pid
// to pidFile and says "moved" once it is out.
SpawnOptions leavingLeader(bool ignoreTerm, bool leaveChildBehind, const std::filesystem::path& pidFile) {
    // The order matters. The sleep starts before setpgid so that it stays in the old group; the
    // pid is written after setpgid, so the file proves the move; "moved" comes last, so a reader
    // of that line finds the file written. The flush is needed because Python buffers stdout on a
    // pipe.
    const std::string script = "import os, signal, subprocess, sys, time\n"
                               "if sys.argv[1] == '1': signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                               "if sys.argv[2] == '1': subprocess.Popen(['/bin/sleep', '600'])\n"
                               "os.setpgid(0, os.getpgid(os.getppid()))\n"
                               "open(sys.argv[3], 'w').write(str(os.getpid()))\n"
                               "print('moved', flush=True)\n"
                               "time.sleep(600)\n";
    // With "-c", sys.argv[0] is "-c" itself, so the two flags arrive as argv[1] and argv[2] and
    // the pid file as argv[3].
    return spawn({"/usr/bin/python3", "-c", script, ignoreTerm ? "1" : "0", leaveChildBehind ? "1" : "0",
                  pidFile.string()});
}

// Runs call on its own thread; past the bound the test fails and the leader
// is killed so that the call, and the test, can end.
template <class Call>
auto within(std::chrono::seconds bound, const std::filesystem::path& pidFile, Call call) {
    // The future's get(), and its destructor too, block until the call returns, so a hanging call
    // would hang the whole test program unless the leader is killed first.
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(test::scaled(bound)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting after " << bound.count() << " s";
        // Kills the single pid, not a group: the leader has joined this test program's own group
        // by now.
        if (const pid_t pid = readPid(pidFile); pid > 1) ::kill(pid, SIGKILL);
    }
    return result.get();
}

TEST(ProcessGroupChild, LeaderThatLeftItsGroupIsStillStopped) {
    struct Case {
        const char* name;
        bool ignoreTerm;
        bool leaveChildBehind;
        ExitOutcome expected;
    };
    // In the first two cases the old group is empty, so a signal to it finds nobody. In the third
    // it reaches the sleep left behind and succeeds, yet misses the leader. Stopping must reach
    // the leader by its pid each time.
    const std::vector<Case> cases = {
        {"group gone", false, false, {ExitOutcome::Kind::signalled, SIGTERM}},
        {"group gone, TERM ignored", true, false, {ExitOutcome::Kind::signalled, SIGKILL}},
        {"a child left in the group", false, true, {ExitOutcome::Kind::signalled, SIGTERM}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto pidFile = dir / "pid";
        ProcessGroupChild child(leavingLeader(c.ignoreTerm, c.leaveChildBehind, pidFile));
        std::string output;
        // Reads until the line is complete or the state is anything but more, so a Python that
        // fails to start ends the loop and is caught by the assertion below.
        while (output.find("moved\n") == std::string::npos &&
               child.readOutput(output, Clock::now() + test::scaled(60s)) ==
                   ProcessGroupChild::ReadState::more) {
        }
        ASSERT_EQ(output, "moved\n") << c.name;
        // Checks the premise: a leader still in its own group would make the case pass without
        // testing anything.
        ASSERT_NE(::getpgid(child.pid()), child.pid()) << c.name;
        const auto outcome = within(60s, pidFile, [&] { return child.stop(100ms); });
        EXPECT_EQ(outcome, c.expected) << c.name;
        EXPECT_TRUE(gone(child.pid())) << c.name;
    }
}

TEST(SystemCommandRunner, KeepsItsLimitWhenTheLeaderLeftItsGroup) {
    // The limit must pass after the leader left its group; a busy machine may
    // start python slower than that, so the limit grows until it did.
    bool left = false;
    // Tries limits of 0.5, 2, 8 and 32 s; the next, 128, ends the loop. The bound given to
    // within() grows along, from 60 to 92 s before scaling.
    for (double limit = 0.5; !left && limit < 100; limit *= 4) {
        test::TempDir dir;
        const auto pidFile = dir / "pid";
        const auto options = leavingLeader(true, false, pidFile);
        SystemCommandRunner runner;
        const auto result = within(60s + std::chrono::seconds(static_cast<int>(limit)), pidFile,
                                   [&] { return runner.run(options.argv, limited(limit)); });
        // Holds for each attempt, whether or not the leader got out of its group in time.
        EXPECT_EQ(result.status, -1);
        std::ifstream in(pidFile);
        pid_t pid = 0;
        // A missing or empty pid file means the limit struck before the move, so the attempt
        // proves nothing and a longer limit is tried.
        left = static_cast<bool>(in >> pid) && pid > 1;
        if (left) {
            EXPECT_TRUE(gone(pid));
        }
    }
    EXPECT_TRUE(left) << "the leader never left its group before the limit";
}

TEST(ProcessGroupChild, StartFailuresAreErrors) {
    test::TempDir dir;
    // A missing program, a good program in a missing folder, and a name without a path. The
    // constructor itself must throw, so a failed start cannot be mistaken for a child that ran and
    // exited.
    for (const auto& options : {spawn({(dir / "missing").string()}),
                                spawn({"/bin/true"}, (dir / "missing").string()), spawn({"true"})})
        EXPECT_THROW(ProcessGroupChild{options}, HavlornError) << options.argv[0];
}

TEST(ProcessGroupChild, SmallPidsInAPrivatePidNamespace) {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/unshare")) {
        HAVLORN_SKIP_OR_FAIL("needs root and unshare for a private pid namespace");
    }
    // Resolved here, because inside the command /proc/self/exe would name unshare and not this
    // test program.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::setenv("HAVLORN_EXPECT_SMALL_PIDS", "1", 1);
    SystemCommandRunner runner;
    // With -f the test program is forked into the new namespace as its pid 1, which is why the
    // filtered test reaps the orphan itself. --kill-child takes it down if unshare is killed at
    // the 60 s limit.
    const auto result =
        runner.run({"/usr/bin/unshare", "-p", "-f", "--kill-child", self,
                    "--gtest_filter=ProcessGroupChild.TermTrapPastTheLimitGetsKilledAndReaped"},
                   limited(60));
    ::unsetenv("HAVLORN_EXPECT_SMALL_PIDS");
    EXPECT_EQ(result.status, 0) << result.output;
    // A filter that matches no test also exits with 0, so the count is checked as well; renaming
    // the filtered test without changing the filter fails here.
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// A status of -1 covers every run without an exit code: signalled, not started or past its limit.
struct RunCase {
    const char* name;
    std::vector<std::string> argv;
    CommandOptions options;
    int status;
    std::string output;
};

TEST(SystemCommandRunner, RunsPrograms) {
    test::TempDir dir;
    // /bin/pwd prints the path with links resolved, so a temporary folder reached through a link
    // would not compare equal otherwise.
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    // Output is dropped as well when a run is cut off: "early" is printed before the 0.2 s limit,
    // yet "" is expected. In the last case the leader exits with 0, but the sleep still holds the
    // pipe, so "hi" is not returned either.
    const std::vector<RunCase> cases = {
        {"merged", {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, {}, 3, "out\nerr\n"},
        {"stdout only",
         {"/bin/sh", "-c", "echo out; echo err >&2"},
         [] {
             CommandOptions o;
             o.mergeStandardError = false;
             return o;
         }(),
         0,
         "out\n"},
        {"stdin is empty", {"/bin/cat"}, limited(5), 0, ""},
        {"working folder", {"/bin/pwd"}, limited(5, folder), 0, folder + "\n"},
        {"program's folder first on PATH", {"/bin/sh", "-c", "echo \"${PATH%%:*}\""}, {}, 0, "/bin\n"},
        {"variables over this process's, the program's folder before the PATH given",
         {"/bin/sh", "-c", "echo \"$HOME $HAVLORN_SET $PATH\""},
         [] {
             // The PATH given replaces the inherited one and still gets the program's folder in
             // front: "/opt/x" becomes "/bin:/opt/x" for /bin/sh.
             CommandOptions o;
             o.environment = {{"HOME", "/elsewhere"}, {"HAVLORN_SET", "1"}, {"PATH", "/opt/x"}};
             return o;
         }(),
         0,
         "/elsewhere 1 /bin:/opt/x\n"},
        {"signalled", {"/bin/sh", "-c", "kill -9 $$"}, {}, -1, ""},
        {"missing program", {folder + "/missing"}, {}, -1, ""},
        {"missing folder", {"/bin/true"}, limited(5, folder + "/missing"), -1, ""},
        {"relative program", {"sh", "-c", "true"}, {}, -1, ""},
        {"past its limit", {"/bin/sh", "-c", "echo early; sleep 30"}, limited(0.2), -1, ""},
        {"left a holder of the pipe", {"/bin/sh", "-c", "sleep 3 & echo hi"}, limited(10), 0, ""},
    };
    SystemCommandRunner runner;
    for (const auto& c : cases) {
        const auto result = runner.run(c.argv, c.options);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
    }
}

TEST(SystemCommandRunner, InheritedDescriptorsAreClosed) {
    const int fd = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC on purpose
    ASSERT_GE(fd, 0);
    // dup2 gives the copy no close-on-exec flag, so 57 would survive into the shell unless the
    // runner closes it. A fixed number lets the script name it.
    ASSERT_EQ(::dup2(fd, 57), 57);
    SystemCommandRunner runner;
    // test is built into the shell, so /proc/self is the shell that would have inherited the
    // descriptor.
    const auto result = runner.run({"/bin/sh", "-c", "test -e /proc/self/fd/57 && echo open || echo closed"});
    ::close(57);
    ::close(fd);
    EXPECT_EQ(result.output, "closed\n");
}

// A stop request ends the whole group at once, however long the limit, and
// one made before the run starts nothing.
TEST(SystemCommandRunner, StopRequestEndsTheGroup) {
    test::TempDir dir;
    const auto pidFile = dir / "grandchild";
    std::stop_source source;
    CommandOptions options = limited(120);
    options.stop = source.get_token();
    std::thread stopper([&] {
        // Waits at most 6000 x 10 ms, about 60 s, and then requests the stop anyway, so the join
        // cannot hang on a script that failed.
        for (int i = 0; i < 6000 && !std::filesystem::exists(pidFile); ++i)
            std::this_thread::sleep_for(10ms);
        source.request_stop();
    });
    SystemCommandRunner runner;
    const auto started = Clock::now();
    // The pid goes to a .tmp file that is then renamed, because the stopper looks only at whether
    // pidFile exists; it must not appear before it is complete. The final wait keeps the leader
    // running until the stop.
    const auto result = runner.run({"/bin/sh", "-c",
                                    "sleep 60 & echo $! > " + pidFile.string() + ".tmp; mv " +
                                        pidFile.string() + ".tmp " + pidFile.string() + "; wait"},
                                   options);
    stopper.join();
    EXPECT_EQ(result.status, -1);
    // Well below both the 60 s sleep and the 120 s limit, so only the stop request can have ended
    // the run this early.
    EXPECT_LT(Clock::now() - started, 30s);
    std::ifstream in(pidFile);
    pid_t grandchild = 0;
    in >> grandchild;
    // With pid 0 the checks below would probe this program's own group and find it alive.
    ASSERT_GT(grandchild, 0);
    // Allows up to 30 s, since the killed sleep remains as a zombie until its new parent reaps it.
    for (int i = 0; i < 3000 && ::kill(grandchild, 0) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(::kill(grandchild, 0), 0) << "the sleep outlived the stop";

    const auto marker = dir / "ran";
    // The same options carry a token whose stop was already requested; the missing marker shows
    // that the shell was not started at all.
    const auto again = runner.run({"/bin/sh", "-c", "touch " + marker.string()}, options);
    EXPECT_EQ(again.status, -1);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

} // namespace
} // namespace havlorn
