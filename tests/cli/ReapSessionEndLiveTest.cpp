// The session-end reap as agents run it. A fake agent (dash under the name
// "claude", an agent of the fixture signatures) starts a dev server, runs the
// installed SessionEnd hook command the way Claude Code does (through sh,
// with the payload on standard input, $PPID being the agent) and exits the
// moment that command returns. The server must be quit after the session
// grace, with one kill-log line; what a reap does not do goes to reap.log.
#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/integrations/AgentSnippets.h"
#include "HavlornCore/integrations/HookInstaller.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/process/SystemProcessInspector.h"
#include "HavlornCore/reaper/ReapLog.h"
#include "HavlornCore/sessions/AncestryRecorder.h"
#include "HavlornCore/settings/SettingsFile.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/GroupLeftovers.h"
#include "common/TestChildren.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds against hangs only; each is many times what the step takes.
constexpr auto kStepLimit = 120s;

template <typename Condition> bool waitFor(Condition condition, std::chrono::seconds limit = kStepLimit) {
    return test::waitUntil(condition, limit, 50ms);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A child in a process group of its own, output to a file, the given
// variables added to the environment; its group is killed when it is left
// running.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const fs::path& log,
          const std::map<std::string, std::string>& env = {}) {
        pid_ = test::forkDyingWithTest();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            for (const auto& [k, v] : env)
                ::setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(121);
        }
        ::setpgid(pid_, pid_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status (-1 for a signal), or nullopt while it runs after `limit`.
    std::optional<int> wait(std::chrono::seconds limit = kStepLimit) {
        waitFor([&] { return reaped(); }, limit);
        return status_;
    }
    bool running() { return !reaped(); }
    // SIGTERM to the group, then SIGKILL.
    void stop() {
        if (reaped()) {
            test::signalReapedLeadersGroup(pid_, SIGTERM);
            return;
        }
        ::kill(-pid_, SIGTERM);
        if (!wait(10s)) {
            ::kill(-pid_, SIGKILL);
            wait();
        }
    }

  private:
    bool reaped() {
        if (status_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A process by its identity, so a reused pid does not read as alive.
struct Watched {
    pid_t pid = 0;
    std::uint64_t startTime = 0;

    static Watched of(pid_t pid) {
        const auto state = SystemProcessInspector().state(pid);
        return {pid, state ? state->startTime : 0};
    }
    bool alive() const {
        const auto state = SystemProcessInspector().state(pid);
        return state && state->startTime == startTime && state->status != ProcessStatus::zombie;
    }
};

class ReapSessionEnd : public ::testing::Test {
  protected:
    test::TempDir t;
    fs::path data = t / "data";
    fs::path app = data / "Havlorn";
    std::vector<pid_t> strays;
    std::optional<std::string> oldDataHome;

    void SetUp() override {
        fs::create_directories(app);
        // This process reads start times as the application would: pinned to
        // the same boot-time file as the tool's, or a clock stepped since
        // another pin was taken makes the same process two identities.
        if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome = old;
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        // Real kills (no first-week dry run), no session grace, no minimum age.
        settings(
            R"({"ghostMinimumAge":0,"gracePeriod":1,"reaper":{"sessionGrace":0,"dryRunOverride":false}})");
        fs::create_directories(t / "bin");
        fs::copy_file("/bin/dash", t / "bin/claude");
    }
    void TearDown() override {
        for (const pid_t pid : strays)
            ::kill(pid, SIGKILL);
        if (oldDataHome)
            ::setenv("XDG_DATA_HOME", oldDataHome->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    void settings(const std::string& json) const { std::ofstream(app / "settings.json") << json; }
    std::string environment() const {
        return "XDG_DATA_HOME=" + quoted(data) + " HAVLORN_SIGNATURES='" + HAVLORN_FIXTURES_DIR +
               "/ghosts/signatures.json'";
    }
    std::string hook() const {
        return HookInstaller(t / "claude/settings.json", HAVLORN_CLI_PATH,
                             HookInstaller::Purpose::reapOnSessionEnd)
            .command();
    }
    std::vector<std::string> reapLog() const { return ReapLog(app).lines(); }
    bool logged(const std::string& words) const {
        const auto lines = reapLog();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(words) != std::string::npos; });
    }
    std::vector<fs::path> lockFiles() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(app / "reap-waiters", ec))
            if (e.path().extension() == ".lock") out.push_back(e.path());
        return out;
    }

    // The fake agent's script: a dev server, then `before` (the hooks), then exit.
    fs::path agentScript(const std::string& name, const std::string& before) const {
        const fs::path script = t / (name + ".sh");
        std::ofstream(script)
            << "python3 -m http.server 0 --bind 127.0.0.1 >/dev/null 2>&1 & srv=$!\n"
            << "echo $srv > " << quoted(t / (name + ".server"))
            << "\n"
            // The server must be python before the session ends, however loaded the machine;
            // a version manager's shim names http.server too, but runs helpers until it execs.
            << "until grep -q http.server /proc/$srv/cmdline 2>/dev/null &&"
               " readlink /proc/$srv/exe | grep -q python; do sleep 0.05; done\n"
            << "echo $$ > " << quoted(t / (name + ".agent")) << "\n"
            << before << "exit 0\n";
        return script;
    }
    // Runs the hook as Claude Code does: sh -c, the payload on standard input.
    std::string runHook() const {
        return "echo '{\"hook_event_name\":\"SessionEnd\",\"reason\":\"exit\"}' | sh -c \"$HOOK\"\n";
    }
    std::string waitForGo(const std::string& name) const {
        return "while [ ! -e " + quoted(t / (name + ".go")) + " ]; do sleep 0.05; done\n";
    }
    void go(const std::string& name) const { std::ofstream(t / (name + ".go")) << "go"; }

    std::unique_ptr<Child> startAgent(const std::string& name, const std::string& before) {
        const fs::path script = agentScript(name, before);
        return std::make_unique<Child>(
            std::vector<std::string>{(t / "bin/claude").string(), script.string()},
            (t / (name + ".log")).string(),
            std::map<std::string, std::string>{
                {"XDG_DATA_HOME", data.string()},
                {"HAVLORN_SIGNATURES", std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/signatures.json"},
                {"HOOK", hook()}});
    }
    // The server the agent started, once its pid file is written.
    Watched serverOf(const std::string& name) {
        Watched server;
        EXPECT_TRUE(waitFor([&] { return fs::exists(t / (name + ".agent")); })) << name << " never started";
        server = Watched::of(std::atoi(readWholeFile(t / (name + ".server")).value_or("0").c_str()));
        if (server.pid > 0) strays.push_back(server.pid);
        return server;
    }
    static pid_t pidIn(const fs::path& file) { return std::atoi(readWholeFile(file).value_or("0").c_str()); }
};

// The real hook's race: the agent exits the moment the hook command returns,
// on a machine kept busy by eight spinning processes; every server of twenty
// sessions must be reaped.
TEST_F(ReapSessionEnd, AnAgentThatExitsAtOnceHasEveryServerReaped) {
    std::vector<std::unique_ptr<Child>> busy;
    for (int i = 0; i < 8; ++i)
        busy.push_back(std::make_unique<Child>(std::vector<std::string>{"sh", "-c", "while :; do :; done"},
                                               (t / "busy.log").string()));
    constexpr int kRuns = 20, kAtOnce = 4;
    std::set<pid_t> servers;
    for (int round = 0; round < kRuns / kAtOnce; ++round) {
        std::vector<std::unique_ptr<Child>> agents;
        std::vector<std::string> names;
        for (int i = 0; i < kAtOnce; ++i) {
            names.push_back("run" + std::to_string(round * kAtOnce + i));
            agents.push_back(startAgent(names.back(), runHook()));
        }
        std::vector<Watched> watched;
        for (std::size_t i = 0; i < agents.size(); ++i) {
            const auto status = agents[i]->wait();
            EXPECT_EQ(status, 0) << names[i] << ": " << readWholeFile(t / (names[i] + ".log")).value_or("");
            watched.push_back(serverOf(names[i]));
            servers.insert(watched.back().pid);
        }
        for (std::size_t i = 0; i < watched.size(); ++i)
            EXPECT_TRUE(waitFor([&] { return !watched[i].alive(); }))
                << names[i] << ": its server outlived the reap; reap.log:\n"
                << readWholeFile(app / "reap.log").value_or("(none)");
    }
    ASSERT_TRUE(waitFor([&] { return KillLog(app).entries().size() >= static_cast<std::size_t>(kRuns); }));
    const auto lines = KillLog(app).entries();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRuns));
    std::set<pid_t> logged;
    for (const auto& line : lines) {
        logged.insert(line.pid);
        EXPECT_EQ(line.result, "stopped");
        EXPECT_EQ(line.trigger, KillLogEntry::Trigger::cli);
        EXPECT_EQ(line.origin, "Claude Code");
    }
    EXPECT_EQ(logged, servers);
}

// A month after the first run, the user's own "keep dry run" holds at the
// session end; the same file with one trailing comma cannot be read, and its
// defaults must not turn stopping on: the reap stops nothing and says why in
// one line (after the default session grace of a minute).
TEST_F(ReapSessionEnd, SettingsThatCannotBeReadStopNothing) {
    SettingsFile(JSONStore(app), [] { return Timestamp::now() - 30 * 86400.0; }).noteFirstRun();
    const std::string own = R"({"ghostMinimumAge":0,"reaper":{"sessionGrace":0,"dryRunOverride":true})";
    const auto reapOnce = [&](const std::string& name, const std::string& file, const std::string& words) {
        SCOPED_TRACE(name);
        settings(file);
        auto agent = startAgent(name, runHook());
        EXPECT_EQ(agent->wait(), 0);
        const Watched server = serverOf(name);
        EXPECT_TRUE(waitFor([&] { return logged(words); }))
            << readWholeFile(app / "reap.log").value_or("(none)");
        EXPECT_TRUE(server.alive());
        for (const auto& entry : KillLog(app).entries())
            EXPECT_EQ(entry.result, "dry run");
    };
    reapOnce("own", own + "}", "dry run: would reap 1");
    reapOnce("comma", own + ",}",
             "settings.json cannot be read (it is not valid JSON), so nothing is stopped (dry run); would "
             "reap 1");
    const auto lines = reapLog();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("cannot be read") != std::string::npos; }),
        1);
}

// A second hook for the same session (a cleared conversation, then the exit)
// finds the first waiter and leaves the session to it: one reap, one line.
TEST_F(ReapSessionEnd, OneWaiterPerSession) {
    auto agent = startAgent("twice", runHook() + runHook() + waitForGo("twice"));
    const Watched server = serverOf("twice");
    ASSERT_TRUE(waitFor([&] { return logged("another waiter already handles"); }))
        << readWholeFile(app / "reap.log").value_or("(none)");
    ASSERT_EQ(lockFiles().size(), 1u);
    go("twice");
    EXPECT_EQ(agent->wait(), 0);
    EXPECT_TRUE(waitFor([&] { return !server.alive(); }));
    ASSERT_TRUE(waitFor([&] { return lockFiles().empty(); })) << "the waiter's lock outlived it";
    const auto lines = KillLog(app).entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pid, server.pid);
}

// The waiter reads the protection rules again right before it stops
// anything: a rule the user adds while it waits protects the server.
TEST_F(ReapSessionEnd, ARuleAddedDuringTheWaitHolds) {
    auto agent = startAgent("ruled", runHook() + waitForGo("ruled"));
    const Watched server = serverOf("ruled");
    ASSERT_TRUE(waitFor([&] { return lockFiles().size() == 1; })) << "no waiter";
    std::ofstream(app / "protected.json")
        << R"({"disabledDefaults":[],"userRules":[{"kind":"commandGlob","pattern":"*http.server*"}]})";
    go("ruled");
    EXPECT_EQ(agent->wait(), 0);
    // Read before the scan, the rule leaves nothing to reap; read between the
    // scan and the stop, it leaves the server as protected. Both hold it.
    ASSERT_TRUE(waitFor([&] { return logged("nothing to reap") || logged("protected"); }))
        << readWholeFile(app / "reap.log").value_or("(none)");
    const std::string log = readWholeFile(app / "reap.log").value_or("(none)");
    EXPECT_TRUE(server.alive()) << log;
    EXPECT_TRUE(logged("protected")) << log;
    for (const auto& entry : KillLog(app).entries())
        ADD_FAILURE() << "stopped " << entry.pid << " " << entry.command << " (" << entry.result << ")\n"
                      << log;
}

// An agent that has exited but that its parent has not collected yet (a
// zombie) has ended: the waiter reaps what it left.
TEST_F(ReapSessionEnd, AnAgentItsParentHasNotCollectedHasEnded) {
    auto agent = startAgent("zombie", runHook() + waitForGo("zombie"));
    const Watched server = serverOf("zombie");
    ASSERT_TRUE(waitFor([&] { return lockFiles().size() == 1; })) << "no waiter";
    go("zombie");
    const auto exitedUncollected = [&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(agent->pid()), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
               info.si_pid == agent->pid();
    };
    ASSERT_TRUE(waitFor(exitedUncollected));
    EXPECT_TRUE(waitFor([&] { return !server.alive(); }))
        << "its server outlived the reap; reap.log:\n"
        << readWholeFile(app / "reap.log").value_or("(none)");
    EXPECT_TRUE(exitedUncollected()) << "the agent was collected before the reap";
    EXPECT_EQ(agent->wait(), 0);
    ASSERT_TRUE(waitFor([&] { return !KillLog(app).entries().empty(); }));
    const auto lines = KillLog(app).entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pid, server.pid);
}

// An agent that is gone before the tool looks (an older hook that ran the
// tool in the background): the chains the application recorded while the
// session ran name its server, and that is reaped.
TEST_F(ReapSessionEnd, AnAgentAlreadyGoneFallsBackToTheRecordedAncestry) {
    auto agent = startAgent("gone", waitForGo("gone"));
    const Watched server = serverOf("gone");
    const pid_t agentPid = pidIn(t / "gone.agent");
    {
        // What the application's sampler does on each refresh.
        ProcessEnumerator enumerator;
        const auto bytes = readWholeFile(std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/signatures.json");
        ASSERT_TRUE(bytes);
        const SignatureEngine engine(SignatureSet::fromData(*bytes));
        AncestryRecorder recorder;
        recorder.observe(enumerator.snapshot(Timestamp::now(), true), engine);
        recorder.save(JSONStore(app));
    }
    go("gone");
    ASSERT_EQ(agent->wait(), 0);

    const std::string command = environment() + " '" + HAVLORN_CLI_PATH + "' reap --session " +
                                std::to_string(agentPid) + " --after-exit --quiet";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(waitFor([&] { return !server.alive(); }))
        << readWholeFile(app / "reap.log").value_or("(none)");
    ASSERT_TRUE(waitFor([&] { return !KillLog(app).entries().empty(); }));
    const auto lines = KillLog(app).entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pid, server.pid);
    EXPECT_EQ(lines[0].origin, "Claude Code");
}

// A reap that does nothing says why in reap.log, though --quiet keeps the
// terminal empty: a session no look and no record knows, and a session that
// never ends (the waiter gives up after its bound). Stale waiter locks go,
// and the waiters' folder is private.
TEST_F(ReapSessionEnd, AReapThatDoesNothingSaysWhy) {
    fs::create_directories(app / "reap-waiters");
    fs::permissions(app / "reap-waiters", fs::perms(0755));
    std::ofstream(app / "reap-waiters/reap-77@88.lock"); // a killed waiter's

    const auto run = [&](const std::string& args) {
        const fs::path out = t / "out.txt";
        const std::string command =
            environment() + " '" + HAVLORN_CLI_PATH + "' reap " + args + " >" + quoted(out) + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << args;
        EXPECT_EQ(readWholeFile(out).value_or("?"), "") << args;
    };

    Child brief({"true"}, t / "brief.log");
    ASSERT_TRUE(brief.wait());
    run("--session " + std::to_string(brief.pid()) + " --after-exit --quiet");
    EXPECT_TRUE(waitFor([&] {
        return logged("--session " + std::to_string(brief.pid()) +
                      ": the session had ended before the reap started");
    })) << readWholeFile(app / "reap.log").value_or("(none)");

    run("--session 1 --after-exit --quiet --wait 1");
    EXPECT_TRUE(waitFor([&] { return logged("--session 1: gave up: session 1@"); }))
        << readWholeFile(app / "reap.log").value_or("(none)");
    EXPECT_TRUE(logged("was still running after 1 s"));
    EXPECT_TRUE(waitFor([&] { return lockFiles().empty(); }))
        << "a lock outlived its waiter or a stale one stayed";
    EXPECT_EQ(fs::status(app / "reap-waiters").permissions() & fs::perms::all, fs::perms::owner_all);

    run("--quiet");
    EXPECT_TRUE(waitFor([&] {
        const auto lines = reapLog();
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find(" reap: ") != std::string::npos; });
    })) << readWholeFile(app / "reap.log").value_or("(none)");
}

// The hook command returns at once and the waiter goes on in a session of
// its own, holding none of the descriptors it was started with: a hook
// runner that waits for its pipes to close is not held for the wait.
TEST_F(ReapSessionEnd, TheHookDetachesAndLetsGoOfItsPipes) {
    // An agent of its own (not a child of whatever runs the tests) that lives on.
    Child session({(t / "bin/claude").string(), "-c", "sleep 300; true"}, (t / "session.log").string());
    int out[2], extra[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(extra), 0); // no close-on-exec: the tool inherits it, as from a hook runner
    const pid_t hook = ::fork();
    if (hook == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::dup2(extra[1], 3);
        for (const int fd : {out[0], out[1], extra[0], extra[1]})
            if (fd > 3) ::close(fd);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("HAVLORN_SIGNATURES",
                 (std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/signatures.json").c_str(), 1);
        const std::string pid = std::to_string(session.pid());
        ::execl(HAVLORN_CLI_PATH, "havlorn", "reap", "--session", pid.c_str(), "--after-exit", "--quiet",
                static_cast<char*>(nullptr));
        ::_exit(121);
    }
    ::close(out[1]);
    ::close(extra[1]);
    int status = -1;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(hook, &status, WNOHANG) == hook; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(session.running());
    for (const int fd : {out[0], extra[0]}) {
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        const bool closed =
            ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kStepLimit).count())) == 1 &&
            ::read(fd, &byte, 1) == 0;
        EXPECT_TRUE(closed) << "the waiter still holds descriptor " << (fd == out[0] ? "1" : "3");
        ::close(fd);
    }

    // The waiter: in a session of its own, waiting on ours.
    ASSERT_TRUE(waitFor([&] { return lockFiles().size() == 1; }));
    pid_t waiter = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const auto cmdline = readWholeFile(e.path() / "cmdline").value_or("");
        if (cmdline.find(std::string("--session") + '\0' + std::to_string(session.pid()) + '\0') !=
            std::string::npos)
            waiter = std::atoi(e.path().filename().c_str());
    }
    ASSERT_GT(waiter, 0);
    EXPECT_EQ(::getsid(waiter), waiter);
    EXPECT_NE(::getsid(waiter), ::getsid(0));

    // The agent's own child ends first and the agent then exits by itself, so
    // nothing of the session is still dying when the waiter looks (a signal to
    // the group could leave the child alive a moment after the agent).
    const auto children = fs::path("/proc") / std::to_string(session.pid()) / "task" /
                          std::to_string(session.pid()) / "children";
    pid_t sleeper = 0;
    ASSERT_TRUE(waitFor([&] { return (sleeper = std::atoi(readWholeFile(children).value_or("").c_str())) > 0; }));
    ASSERT_EQ(::kill(sleeper, SIGKILL), 0);
    ASSERT_TRUE(session.wait().has_value());
    EXPECT_TRUE(waitFor([&] { return logged("nothing to reap: no ghost was left by that session"); }))
        << readWholeFile(app / "reap.log").value_or("(none)");
}

// The wrapper snippet: the tool watches the subshell that becomes the agent,
// and the session's tag marks what the agent starts, so a server the agent
// leaves at once is reaped without anything having seen it born.
TEST_F(ReapSessionEnd, TheWrapperReapsWhatItsAgentLeft) {
    fs::create_symlink(HAVLORN_CLI_PATH, t / "bin/havlorn");
    agentScript("wrapped", "");
    const std::string script = AgentSnippets::snippet("Claude Code", "claude", "~/.bashrc") + "\nclaude " +
                               quoted(t / "wrapped.sh") + "\necho \"rc=$?\"\n";
    std::ofstream(t / "wrapper.sh") << script;
    const fs::path out = t / "wrapper.out";
    const std::string command = "PATH=" + quoted(t / "bin") + ":/usr/bin:/bin " + environment() + " bash " +
                                quoted(t / "wrapper.sh") + " >" + quoted(out) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readWholeFile(out).value_or("");
    EXPECT_EQ(readWholeFile(out).value_or(""), "rc=0\n");
    const Watched server = serverOf("wrapped");
    EXPECT_TRUE(waitFor([&] { return !server.alive(); }))
        << readWholeFile(app / "reap.log").value_or("(none)");
    ASSERT_TRUE(waitFor([&] { return !KillLog(app).entries().empty(); }));
    const auto lines = KillLog(app).entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pid, server.pid);
    EXPECT_EQ(lines[0].origin, "Claude Code");
}

} // namespace
} // namespace havlorn
