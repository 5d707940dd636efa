// `havlorn stop` on the live machine as an unprivileged user: the test's own
// dev servers run as uid 65534, the tool runs as that user too, and the
// confirmation is answered through a pseudo-terminal. The test runs in a
// network namespace of its own, so the tool sees no listener but the test's:
// nothing the test did not start is touched. The outcome cases also give the
// servers and the tool a pid namespace of their own, so a listed pid can be
// handed to another process while the tool waits for its answer.
#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/PrivateNetwork.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/reports/ReportDocuments.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;

void dropToNobody() {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(125);
}

struct DevServer {
    pid_t pid = -1;
    int port = 0;
    int output = -1; // kept open: the server must not get EPIPE on its log
};

// python3 -m http.server on a free loopback port, as uid 65534; returns once
// it listens. With `comm`, the server takes that process name first; with
// `program`, python runs that script with its arguments instead (it prints
// "… port N …)" once it listens), as root with `asRoot` (the script drops
// to its users itself).
DevServer startServer(const fs::path& dir, const std::string& comm = {},
                      std::vector<std::string> program = {}, bool asRoot = false) {
    int out[2];
    if (::pipe(out) != 0) return {};
    DevServer server;
    test::ExecEnvironment environment(test::homelessEnvironment());
    // Built before the fork: the child only execs.
    std::string hex;
    for (const unsigned char c : comm)
        hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    const std::string script = "import runpy, sys\n"
                               "open('/proc/self/comm', 'wb').write(bytes.fromhex('" +
                               hex +
                               "'))\n"
                               "sys.argv = ['http.server', '--bind', '127.0.0.1', '0']\n"
                               "runpy.run_module('http.server', run_name='__main__', alter_sys=True)\n";
    program.insert(program.begin(), "python3");
    std::vector<char*> programArgv;
    for (auto& word : program)
        programArgv.push_back(word.data());
    programArgv.push_back(nullptr);
    server.pid = ::fork();
    if (server.pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        if (!asRoot) dropToNobody();
        if (::chdir(dir.c_str()) != 0) ::_exit(124);
        if (programArgv.size() > 2) ::execve("/usr/bin/python3", programArgv.data(), environment.get());
        if (comm.empty())
            ::execle("/usr/bin/python3", "python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0",
                     nullptr, environment.get());
        ::execle("/usr/bin/python3", "python3", "-u", "-c", script.c_str(), nullptr, environment.get());
        ::_exit(121);
    }
    ::close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find(")") == std::string::npos && ::poll(&p, 1, test::scaledMillis(20000)) > 0) {
        char c[256];
        const ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0) break;
        line.append(c, static_cast<std::size_t>(n));
    }
    server.output = out[0];
    const auto at = line.find(" port ");
    if (at != std::string::npos) server.port = std::atoi(line.c_str() + at + 6);
    return server;
}

struct StopRun {
    int exitCode = -1;
    std::string terminal; // what the tool wrote on the terminal (prompt, messages)
    std::string out;      // standard output
};

struct StopOptions {
    bool withTerminal = false;
    std::string answer;
    std::string minimumAge = "0";
    std::vector<std::string> extraArguments;
    // Runs once the prompt is shown, before the answer is typed.
    std::function<void()> atPrompt;
    // The tool reads a /proc of its own pid namespace (the test's children's).
    bool ownProc = false;
};

StopOptions answering(const std::string& answer) {
    StopOptions o;
    o.withTerminal = true;
    o.answer = answer;
    return o;
}

StopOptions withArguments(std::string minimumAge, std::vector<std::string> extra = {}) {
    StopOptions o;
    o.minimumAge = std::move(minimumAge);
    o.extraArguments = std::move(extra);
    return o;
}

// One `havlorn stop --min-age N` as uid 65534 on its way: its pid, its
// terminal (or none) and what it wrote there so far.
struct StopChild {
    pid_t pid = -1;
    int master = -1;
    fs::path outFile;
    bool answered = false;
    bool reaped = false;
    StopRun run;
};

StopChild startStop(const fs::path& home, const StopOptions& o, const std::string& name) {
    StopChild child;
    child.outFile = home / (name + ".out");
    std::string slaveName;
    if (o.withTerminal) {
        child.master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (child.master < 0 || ::grantpt(child.master) != 0 || ::unlockpt(child.master) != 0) return child;
        slaveName = ::ptsname(child.master);
        ::chown(slaveName.c_str(), kNobody, kNobody);
    }
    // Built before the fork: the child only execs.
    std::string homeVar = "HOME=" + home.string();
    std::string dataVar = "XDG_DATA_HOME=" + (home / "data").string();
    std::string pathVar = "PATH=/usr/bin:/bin";
    // The servers just started are listed at once.
    std::string ageVar = "HAVLORN_SERVER_MIN_AGE=0";
    char* envp[] = {homeVar.data(), dataVar.data(), pathVar.data(), ageVar.data(), nullptr};
    std::vector<std::string> words{HAVLORN_CLI_PATH, "stop", "--min-age", o.minimumAge};
    words.insert(words.end(), o.extraArguments.begin(), o.extraArguments.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    child.pid = ::fork();
    if (child.pid == 0) {
        ::setsid();
        const int in = o.withTerminal ? ::open(slaveName.c_str(), O_RDWR) : ::open("/dev/null", O_RDONLY);
        const int outFd = ::open(child.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(in, 0);
        ::dup2(outFd, 1);
        ::dup2(o.withTerminal ? in : outFd, 2);
        if (child.master >= 0) ::close(child.master);
        if (o.ownProc && (::unshare(CLONE_NEWNS) != 0 ||
                          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                          ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0))
            ::_exit(123);
        dropToNobody();
        ::execve(argv[0], argv.data(), envp);
        ::_exit(121);
    }
    return child;
}

// Runs the stops at once, each as uid 65534. With a terminal, each one's
// prompt is waited for, and once every one shows it the answers are typed
// together; without one, standard input is /dev/null.
std::vector<StopRun> runStops(const fs::path& home, const std::vector<StopOptions>& options) {
    std::vector<StopChild> children;
    for (std::size_t i = 0; i < options.size(); ++i)
        children.push_back(startStop(home, options[i], "stop" + std::to_string(i)));
    const auto exited = [](StopChild& c, int flags) {
        int status = 0;
        if (c.reaped || c.pid < 0) return true;
        if (::waitpid(c.pid, &status, flags) != c.pid) return false;
        c.reaped = true;
        c.run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    };
    // Only bounds a hang: twenty stops, each waiting on the others' claims.
    const test::Deadline deadline(std::chrono::seconds(180));
    while (!deadline.passed()) {
        bool running = false, allAsked = true;
        for (std::size_t i = 0; i < children.size(); ++i) {
            StopChild& c = children[i];
            if (c.master < 0) continue;
            pollfd p{c.master, POLLIN, 0};
            while (::poll(&p, 1, 0) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(c.master, buffer, sizeof buffer);
                if (n <= 0) break; // the tool closed the terminal: it has exited
                c.run.terminal.append(buffer, static_cast<std::size_t>(n));
            }
            const bool done = exited(c, WNOHANG);
            running = running || !done;
            allAsked = allAsked && (c.answered || done || c.run.terminal.find("[y/N]") != std::string::npos);
        }
        if (allAsked) {
            bool first = true;
            for (std::size_t i = 0; i < children.size(); ++i) {
                StopChild& c = children[i];
                if (c.master < 0 || c.answered) continue;
                if (first && options[i].atPrompt) options[i].atPrompt();
                first = false;
                ::write(c.master, options[i].answer.data(), options[i].answer.size());
                c.answered = true;
            }
        }
        if (!running) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<StopRun> runs;
    for (StopChild& c : children) {
        if (c.master >= 0) ::close(c.master);
        if (!exited(c, WNOHANG)) {
            if (c.master >= 0) ::kill(c.pid, SIGKILL);
            exited(c, 0);
        }
        c.run.out = readWholeFile(c.outFile).value_or("");
        if (c.master < 0) c.run.terminal = c.run.out;
        runs.push_back(std::move(c.run));
    }
    return runs;
}

StopRun runStop(const fs::path& home, const StopOptions& o) { return runStops(home, {o})[0]; }

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Reaps the test's own child within the time limit (scaled); true when it exited.
bool exitsWithin(pid_t pid, int seconds) {
    return test::waitUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; },
                           std::chrono::seconds(seconds), std::chrono::milliseconds(100));
}

class StopCommandLive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            HAVLORN_SKIP_OR_FAIL("needs root to run the servers and the tool as uid 65534");
        }
        ASSERT_TRUE(test::enterPrivateNetwork());
        beforeServers();
        if (HasFatalFailure()) return;
        std::signal(SIGPIPE, SIG_IGN);
        ::chmod(home.path().c_str(), 0755);
        ASSERT_EQ(::chown(home.path().c_str(), kNobody, kNobody), 0);
        for (int i = 0; i < 2; ++i) {
            servers.push_back(startServer(home.path()));
            ASSERT_GT(servers.back().port, 0) << "the dev server did not start";
        }
    }
    void TearDown() override {
        for (const auto& s : servers) {
            if (s.pid > 0) {
                ::kill(s.pid, SIGKILL);
                ::waitpid(s.pid, nullptr, 0);
            }
            if (s.output >= 0) ::close(s.output);
        }
    }
    virtual void beforeServers() {}
    test::TempDir home;
    std::vector<DevServer> servers;
};

// The report's rows when nothing was stopped: each with the outcome given.
void expectNothingStopped(const std::string& out, const std::string& outcome) {
    const auto at = out.find('{');
    ASSERT_NE(at, std::string::npos) << "no report: " << out;
    const auto report = Json::parse(out.substr(at));
    EXPECT_EQ(report["summary"], "Nothing was stopped.");
    ASSERT_EQ(report["stop"].size(), 2u) << out;
    for (const auto& row : report["stop"])
        EXPECT_EQ(row.value("outcome", ""), outcome) << row.dump();
}

TEST_F(StopCommandLive, DeclinedAtTheTerminalStopsNothing) {
    const auto run = runStop(home.path(), answering("n\n"));
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    for (const auto& s : servers) {
        EXPECT_NE(run.terminal.find(std::to_string(s.pid) + "  python3  port " + std::to_string(s.port)),
                  std::string::npos)
            << run.terminal;
        EXPECT_TRUE(alive(s.pid));
    }
    EXPECT_NE(run.terminal.find("Nothing was stopped."), std::string::npos);
    expectNothingStopped(run.out, "not stopped (you answered no)");
}

TEST_F(StopCommandLive, WithoutATerminalItRefusesAndStopsNothing) {
    const auto run = runStop(home.path(), StopOptions());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.terminal.find("needs your confirmation at a terminal; nothing was stopped."),
              std::string::npos)
        << run.terminal;
    expectNothingStopped(run.out, "not stopped (no terminal to confirm at)");
    for (const auto& s : servers)
        EXPECT_TRUE(alive(s.pid));
}

// A server whose process name would clear the screen, forge a row of the
// list the user confirms, ring, open a C1 sequence and turn the text around
// shows escaped on one line of that list.
TEST_F(StopCommandLive, AHostileProcessNameReachesTheTerminalEscaped) {
    const std::string hostile = "a\x1B[2J\nb\x07\xC2\x9B\xE2\x80\xAE"
                                "c";
    servers.push_back(startServer(home.path(), hostile));
    ASSERT_GT(servers.back().port, 0) << "the dev server did not start";
    const auto run = runStop(home.path(), answering("n\n"));
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    const std::string row = std::to_string(servers.back().pid) + "  a\\e[2J\\nb\\x07\\u009b\\u202ec  port " +
                            std::to_string(servers.back().port);
    EXPECT_NE(run.terminal.find(row), std::string::npos) << run.terminal;
    for (const std::string raw : {"\x1B", "\x07", "\xC2\x9B", "\xE2\x80\xAE", "\nb"})
        EXPECT_EQ(run.terminal.find(raw), std::string::npos) << testing::PrintToString(raw);
    // The report printed after the list carries them as JSON escapes, and
    // reads back as the very name.
    for (const std::string raw : {"\x1B", "\x07", "\xC2\x9B", "\xE2\x80\xAE"})
        EXPECT_EQ(run.out.find(raw), std::string::npos) << testing::PrintToString(raw);
    EXPECT_NE(run.out.find(R"(a\u001b[2J\nb\u0007\u009b\u202ec)"), std::string::npos) << run.out;
    const auto report = Json::parse(run.out);
    EXPECT_TRUE(std::any_of(report["stop"].begin(), report["stop"].end(), [&](const Json& row) {
        return row["name"] == hostile;
    })) << run.out;
    EXPECT_TRUE(alive(servers.back().pid));
}

TEST_F(StopCommandLive, ConfirmedStopsEachServerAndLogsIt) {
    fs::create_directories(home / "data/Havlorn");
    std::ofstream(home / "data/Havlorn/settings.json") << R"({"gracePeriod":1})";
    // The tool uses only its user's own files, so they are the user's.
    for (const char* entry : {"data", "data/Havlorn", "data/Havlorn/settings.json"})
        ASSERT_EQ(::chown((home / entry).c_str(), kNobody, kNobody), 0);
    const auto run = runStop(home.path(), answering("y\n"));
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    std::set<std::int32_t> stopped;
    for (auto& s : servers) {
        const bool exited = exitsWithin(s.pid, 10);
        EXPECT_TRUE(exited) << s.pid;
        if (exited) {
            stopped.insert(s.pid);
            s.pid = -1; // reaped: its pid may belong to someone else now
        }
    }
    EXPECT_NE(run.terminal.find(": stopped"), std::string::npos) << run.terminal;
    const auto report = Json::parse(run.out);
    EXPECT_EQ(report["command"], "stop");
    EXPECT_EQ(report["stop"].size(), 2u);

    // Read here as root, the log must be root's too.
    ASSERT_EQ(::chown((home / "data/Havlorn/killlog.jsonl").c_str(), 0, 0), 0);
    const auto lines = KillLog(home / "data/Havlorn").entries();
    ASSERT_EQ(lines.size(), 2u);
    std::set<std::int32_t> logged;
    for (const auto& line : lines) {
        logged.insert(line.pid);
        EXPECT_EQ(line.trigger, KillLogEntry::Trigger::cli);
        EXPECT_EQ(line.result, "stopped");
        EXPECT_EQ(line.signal, "SIGTERM");
    }
    EXPECT_EQ(logged, stopped);
}

// A server that hands its listening socket to an heir on SIGTERM is not
// reported as freeing its port: its row and the summary name the heir, the
// kill log records it, and the tool exits 1; the other two free theirs.
TEST_F(StopCommandLive, APortHandedOnIsNotCalledFreed) {
    fs::create_directories(home / "data/Havlorn");
    std::ofstream(home / "data/Havlorn/settings.json") << R"({"gracePeriod":1})";
    for (const char* entry : {"data", "data/Havlorn", "data/Havlorn/settings.json"})
        ASSERT_EQ(::chown((home / entry).c_str(), kNobody, kNobody), 0);
    const fs::path files = home / "hands-on";
    servers.push_back(startServer(home.path(), {},
                                  {std::string(HAVLORN_FIXTURES_DIR) + "/net/hands_on.py", files.string()}));
    const DevServer handsOn = servers.back();
    ASSERT_GT(handsOn.port, 0) << "the server did not start";
    const auto run = runStop(home.path(), answering("y\n"));
    pid_t heir = 0;
    struct KillHeir {
        const pid_t& pid;
        ~KillHeir() {
            if (pid > 1) ::kill(pid, SIGKILL);
        }
    } killHeir{heir};
    EXPECT_TRUE(test::waitUntil(
        [&] { return (heir = std::atoi(readWholeFile(files.string() + ".heir").value_or("0").c_str())) > 0; },
        std::chrono::seconds(20)))
        << run.terminal;
    ASSERT_GT(heir, 1) << run.terminal;
    EXPECT_EQ(run.exitCode, 1) << run.terminal;

    const std::string held = "port " + std::to_string(handsOn.port) + " is still held by python3 (pid " +
                             std::to_string(heir) + ")";
    const auto report = Json::parse(run.out);
    std::map<std::int32_t, std::string> outcomes;
    for (const auto& row : report["stop"])
        outcomes[row["pid"].get<std::int32_t>()] = row.value("outcome", "");
    EXPECT_EQ(outcomes[handsOn.pid], "stopped, but " + held) << run.out;
    EXPECT_EQ(outcomes[servers[0].pid], "stopped");
    EXPECT_EQ(outcomes[servers[1].pid], "stopped");
    const std::string summary = report["summary"];
    EXPECT_TRUE(summary.starts_with("Stopped 2 of 3, freeing ")) << summary;
    const auto [low, high] = std::minmax(servers[0].port, servers[1].port);
    EXPECT_TRUE(summary.ends_with(" and ports " + std::to_string(low) + ", " + std::to_string(high) + ". P" +
                                  held.substr(1) + "."))
        << summary;

    ASSERT_EQ(::chown((home / "data/Havlorn/killlog.jsonl").c_str(), 0, 0), 0);
    const auto lines = KillLog(home / "data/Havlorn").entries();
    const auto logged =
        std::find_if(lines.begin(), lines.end(), [&](const KillLogEntry& e) { return e.pid == handsOn.pid; });
    ASSERT_NE(logged, lines.end());
    EXPECT_EQ(logged->result, "partly stopped");
    EXPECT_EQ(logged->heldPorts,
              (std::vector<PortHolder>{{static_cast<std::uint16_t>(handsOn.port), heir, "python3"}}));
    for (auto& s : servers)
        if (exitsWithin(s.pid, 10)) s.pid = -1;
}

// The tool's own settings: a short grace period, as the user's files.
void shortGrace(const fs::path& home) {
    fs::create_directories(home / "data/Havlorn");
    std::ofstream(home / "data/Havlorn/settings.json") << R"({"gracePeriod":1})";
    for (const char* entry : {"data", "data/Havlorn", "data/Havlorn/settings.json"})
        ASSERT_EQ(::chown((home / entry).c_str(), kNobody, kNobody), 0);
}

// Outcome of each row by pid.
std::map<std::int32_t, std::string> outcomesOf(const Json& report) {
    std::map<std::int32_t, std::string> outcomes;
    for (const auto& row : report["stop"])
        outcomes[row["pid"].get<std::int32_t>()] = row.value("outcome", "");
    return outcomes;
}

// A server whose child runs as another user: the child is never signalled,
// the server still counts as stopped, and its row, the summary and the kill
// log say which process was left running and why.
TEST_F(StopCommandLive, AStrangersChildIsNamedAsLeftRunning) {
    shortGrace(home.path());
    const fs::path files = home / "stranger";
    servers.push_back(startServer(
        home.path(), {}, {std::string(HAVLORN_FIXTURES_DIR) + "/net/stranger_child.py", files.string()},
        /*asRoot=*/true));
    const DevServer withChild = servers.back();
    ASSERT_GT(withChild.port, 0) << "the server did not start";
    const pid_t child = std::atoi(readWholeFile(files.string() + ".child").value_or("0").c_str());
    ASSERT_GT(child, 1);
    struct KillChild {
        pid_t pid;
        ~KillChild() { ::kill(pid, SIGKILL); }
    } killChild{child};
    const auto run = runStop(home.path(), answering("y\n"));
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    const std::string left = "sleep (pid " + std::to_string(child) + "), owned by another user";
    const auto report = Json::parse(run.out);
    EXPECT_EQ(outcomesOf(report)[withChild.pid], "stopped, but left running: " + left) << run.out;
    const std::string summary = report["summary"];
    EXPECT_TRUE(summary.starts_with("Stopped 3 of 3, freeing ")) << summary;
    EXPECT_TRUE(summary.ends_with(". Left running: " + left + ".")) << summary;
    EXPECT_NE(run.terminal.find(": stopped, but left running: " + left), std::string::npos) << run.terminal;
    EXPECT_TRUE(alive(child));

    ASSERT_EQ(::chown((home / "data/Havlorn/killlog.jsonl").c_str(), 0, 0), 0);
    const auto lines = KillLog(home / "data/Havlorn").entries();
    const auto logged = std::find_if(lines.begin(), lines.end(),
                                     [&](const KillLogEntry& e) { return e.pid == withChild.pid; });
    ASSERT_NE(logged, lines.end());
    EXPECT_EQ(logged->result, "stopped");
    EXPECT_EQ(logged->leftRunning,
              (std::vector<KillLogEntry::LeftRunning>{{child, "sleep", "owned by another user"}}));
    for (auto& s : servers)
        if (exitsWithin(s.pid, 10)) s.pid = -1;
}

// Twenty stops run at once over twenty servers, most of which take a moment
// to shut down: each server is stopped by one of them, whichever got there
// first, the others say it was already gone, and the kill log holds one
// record for each server, so its memory is counted once in what History
// adds up.
TEST_F(StopCommandLive, OverlappingStopsStopEachServerOnce) {
    shortGrace(home.path());
    constexpr std::size_t count = 20;
    while (servers.size() < count) {
        servers.push_back(
            startServer(home.path(), {}, {std::string(HAVLORN_FIXTURES_DIR) + "/net/lingers.py"}));
        ASSERT_GT(servers.back().port, 0) << "the server did not start";
    }
    const auto runs = runStops(home.path(), std::vector<StopOptions>(count, answering("y\n")));
    std::set<std::int32_t> pids;
    for (auto& s : servers) {
        pids.insert(s.pid);
        EXPECT_TRUE(exitsWithin(s.pid, 10)) << s.pid;
        s.pid = -1;
    }
    std::map<std::int32_t, std::multiset<std::string>> outcomes;
    std::map<std::int32_t, std::uint64_t> listedBytes; // the most any run listed
    for (const auto& run : runs) {
        const auto at = run.out.find('{');
        ASSERT_NE(at, std::string::npos) << run.terminal << run.out;
        const Json report = Json::parse(run.out.substr(at));
        for (const auto& [pid, outcome] : outcomesOf(report))
            outcomes[pid].insert(outcome);
        for (const auto& row : report["stop"]) {
            auto& most = listedBytes[row["pid"].get<std::int32_t>()];
            most = std::max(most, row["memoryBytes"].get<std::uint64_t>());
        }
    }
    ASSERT_EQ(outcomes.size(), count);
    for (const auto pid : pids) {
        EXPECT_EQ(outcomes[pid].count("stopped"), 1u) << pid;
        EXPECT_EQ(outcomes[pid].count("already gone"), count - 1) << pid;
    }

    ASSERT_EQ(::chown((home / "data/Havlorn/killlog.jsonl").c_str(), 0, 0), 0);
    std::multiset<std::int32_t> logged;
    std::uint64_t freed = 0, listed = 0;
    for (const auto& line : KillLog(home / "data/Havlorn").entries()) {
        logged.insert(line.pid);
        EXPECT_EQ(line.result, "stopped");
        EXPECT_GT(line.freedBytes, 0u) << line.pid;
        freed += line.freedBytes;
    }
    EXPECT_EQ(logged, std::multiset<std::int32_t>(pids.begin(), pids.end()));
    for (const auto& [pid, bytes] : listedBytes)
        listed += bytes;
    // Each server's memory once: about what was listed, nowhere near a
    // multiple of it (each stop counting another's work summed to 8x).
    EXPECT_LE(freed, listed + listed / 4) << "listed " << listed;
    EXPECT_GE(freed, listed - listed / 4) << "listed " << listed;
}

TEST_F(StopCommandLive, UnreadableRulesProtectEveryServer) {
    fs::create_directories(home / "data/Havlorn");
    std::ofstream(home / "data/Havlorn/protected.json") << "{ not json";
    const auto run = runStop(home.path(), StopOptions());
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    const auto report = Json::parse(run.out);
    EXPECT_TRUE(report["stop"].empty());
    ASSERT_EQ(report["skipped"].size(), 2u);
    for (const auto& row : report["skipped"])
        EXPECT_NE(row["protected"].get<std::string>().find("protection rules"), std::string::npos)
            << row.dump();
    for (const auto& s : servers)
        EXPECT_TRUE(alive(s.pid));
}

TEST_F(StopCommandLive, MinimumAgeKeepsYoungServers) {
    const auto run = runStop(home.path(), withArguments("1h"));
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    const auto report = Json::parse(run.out);
    EXPECT_EQ(report["minimumAgeSeconds"], 3600);
    EXPECT_TRUE(report["stop"].empty());
    EXPECT_EQ(report["summary"], "Nothing idle to stop.");
    for (const auto& s : servers)
        EXPECT_TRUE(alive(s.pid));
}

TEST_F(StopCommandLive, DryRunListsWhatWouldStopWithoutAsking) {
    const auto run = runStop(home.path(), withArguments("0", {"--dry-run"}));
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    EXPECT_NE(run.terminal.find("These idle processes would stop:"), std::string::npos) << run.terminal;
    EXPECT_EQ(run.terminal.find("[y/N]"), std::string::npos) << run.terminal;
    const auto report = Json::parse(run.out.substr(run.out.find('{')));
    ASSERT_EQ(report["stop"].size(), 2u);
    for (const auto& row : report["stop"])
        EXPECT_FALSE(row.contains("outcome")) << row.dump();
    for (const auto& s : servers)
        EXPECT_TRUE(alive(s.pid));
}

// The pid of a process in the test's child pid namespace, as the tool sees it.
std::int32_t innerPid(pid_t pid) {
    const auto status = readWholeFile("/proc/" + std::to_string(pid) + "/status").value_or("");
    const auto at = status.find("NSpid:");
    if (at == std::string::npos) return -1;
    const auto end = status.find('\n', at);
    const auto last = status.rfind('\t', end);
    return std::atoi(status.c_str() + last + 1);
}

// The next pid of the test's child pid namespace follows `last`: set by a
// process inside it, as the kernel takes the namespace from the writer.
void setLastPid(std::int32_t last) {
    const pid_t setter = ::fork();
    if (setter == 0) {
        const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
        const std::string text = std::to_string(last);
        ::_exit(fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                                      : 1);
    }
    int status = 0;
    ::waitpid(setter, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ns_last_pid could not be set";
}

// Servers and the tool share a pid namespace whose init is a child of the
// test; the test's own namespace is restored afterwards.
class StopOutcomeLive : public StopCommandLive {
  protected:
    void beforeServers() override {
        ownNamespace = ::open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
        if (ownNamespace < 0 || ::unshare(CLONE_NEWPID) != 0) HAVLORN_SKIP_OR_FAIL("no pid namespace");
        init = ::fork();
        if (init == 0) {
            for (;;)
                ::pause();
        }
        ASSERT_GT(init, 0);
        // Pids below 100 are never stopped.
        setLastPid(20000);
    }
    void TearDown() override {
        StopCommandLive::TearDown();
        if (reuser > 0) {
            ::kill(reuser, SIGKILL);
            ::waitpid(reuser, nullptr, 0);
        }
        if (init > 0) {
            ::kill(init, SIGKILL);
            ::waitpid(init, nullptr, 0);
        }
        if (ownNamespace >= 0) {
            ::setns(ownNamespace, CLONE_NEWPID);
            ::close(ownNamespace);
        }
    }

    // Ends `server` and starts another process of the same user under its pid.
    void reusePid(DevServer& server) {
        const std::int32_t wanted = innerPid(server.pid);
        ASSERT_GT(wanted, 1);
        ::kill(server.pid, SIGKILL);
        ::waitpid(server.pid, nullptr, 0);
        server.pid = -1;
        setLastPid(wanted - 1);
        if (HasFatalFailure()) return;
        reuser = ::fork();
        if (reuser == 0) {
            dropToNobody();
            ::execl("/bin/sleep", "sleep", "600", nullptr);
            ::_exit(121);
        }
        ASSERT_EQ(innerPid(reuser), wanted) << "the pid was not handed on";
    }

    int ownNamespace = -1;
    pid_t init = -1;
    pid_t reuser = -1;
};

TEST_F(StopOutcomeLive, AReusedPidIsReportedAsNotStoppedAndFreesNothing) {
    fs::create_directories(home / "data/Havlorn");
    std::ofstream(home / "data/Havlorn/settings.json") << R"({"gracePeriod":1})";
    for (const char* dir : {"data", "data/Havlorn"})
        ASSERT_EQ(::chown((home / dir).c_str(), kNobody, kNobody), 0);
    const std::int32_t reused = innerPid(servers[0].pid);
    const std::int32_t kept = innerPid(servers[1].pid);
    const int reusedPort = servers[0].port, stoppedPort = servers[1].port;
    bool handedOn = false;
    StopOptions options = answering("y\n");
    options.ownProc = true;
    options.atPrompt = [&] {
        reusePid(servers[0]);
        handedOn = !HasFatalFailure();
    };
    const auto run = runStop(home.path(), options);
    ASSERT_TRUE(handedOn) << run.exitCode << " " << run.terminal << run.out;
    EXPECT_EQ(run.exitCode, 1) << run.terminal;
    EXPECT_TRUE(exitsWithin(servers[1].pid, 10));
    servers[1].pid = -1;
    EXPECT_EQ(::waitpid(reuser, nullptr, WNOHANG), 0) << "the process that took the listed pid was signalled";

    const auto report = Json::parse(run.out);
    std::map<std::int32_t, std::string> outcomes;
    for (const auto& row : report["stop"])
        outcomes[row["pid"].get<std::int32_t>()] = row.value("outcome", "");
    EXPECT_EQ(outcomes, (std::map<std::int32_t, std::string>{{reused, "already gone"}, {kept, "stopped"}}))
        << run.out;
    const std::string summary = report["summary"];
    EXPECT_TRUE(summary.starts_with("Stopped 1 of 2")) << summary;
    EXPECT_NE(summary.find("port " + std::to_string(stoppedPort)), std::string::npos) << summary;
    EXPECT_EQ(summary.find(std::to_string(reusedPort)), std::string::npos) << summary;

    // The tool ran as nobody; the log reader takes only its own user's file.
    const fs::path logFile = home / "data/Havlorn" / KillLog::fileName;
    ASSERT_EQ(::chown(logFile.c_str(), 0, 0), 0) << logFile;
    const auto lines = KillLog(home / "data/Havlorn").entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pid, kept);
}

} // namespace
} // namespace havlorn
