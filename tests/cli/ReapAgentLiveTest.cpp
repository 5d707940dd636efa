// `havlorn reap` against orphans this test leaves: one that an agent's
// environment hint names "Alpha Agent", one named "Beta", and an orphaned dev
// server. The signature file is the test's own, with markers no other
// process carries, so nothing else on the machine is ever taken. A report
// says why each ghost is left; --agent takes only the ghosts whose origin
// names that agent.
#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/process/ProcessTableReader.h"
#include "HavlornCore/process/SystemProcessInspector.h"
#include "HavlornCore/reaper/ReapLog.h"
#include "HavlornLogic/reports/ReportDocuments.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <typename Condition> bool waitFor(Condition condition, std::chrono::seconds limit = 120s) {
    return test::waitUntil(condition, limit, 50ms);
}

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ReapAgent : public ::testing::Test {
  protected:
    test::TempDir t;
    fs::path app = t / "data/Havlorn";
    const std::string marker = "m" + std::to_string(::getpid());
    pid_t alpha = 0, beta = 0, server = 0;

    void SetUp() override {
        fs::create_directories(app);
        settings(R"({"ghostMinimumAge":0,"gracePeriod":1})");
        std::ofstream(t / "signatures.json") << R"({"version": 1,
  "agentRoots": [{"id": "claude-code", "agent": "Claude Code", "kind": "agent", "exeBasenames": ["claude"],
                  "exePathContains": [], "argvPatterns": [], "verified": true}],
  "ghosts": [{"id": "marked", "label": "Marked helper", "patterns": ["--ghost-)"
                                             << marker << R"(\\b"], "verified": true}],
  "devServers": [{"id": "marked-dev", "framework": "Markdev", "patterns": ["\\bdev-)"
                                             << marker << R"(\\b"], "ports": []}],
  "envHints": [{"agent": "Alpha Agent", "variables": ["ALPHA_)"
                                             << marker << R"("], "prefixes": [], "verified": true},
               {"agent": "Beta", "variables": ["BETA_)"
                                             << marker << R"("], "prefixes": [], "verified": true}],
  "pathHints": []})";
        alpha = orphan("ALPHA_" + marker + "=1", "--ghost-" + marker);
        beta = orphan("BETA_" + marker + "=1", "--ghost-" + marker);
        server = orphan("", "dev-" + marker);
    }
    void TearDown() override {
        for (const pid_t pid : {alpha, beta, server})
            if (pid > 0) ::kill(pid, SIGKILL);
    }

    void settings(const std::string& json) const { std::ofstream(app / "settings.json") << json; }

    // A sleeping python whose parent has gone, with the argument and variable
    // given; `program` is python's arguments before them. Debian's python by
    // its path: a python on PATH may be a wrapper script that runs it later.
    pid_t orphan(const std::string& variable, const std::string& argument,
                 const std::string& program = "-c 'import time; time.sleep(600)'") {
        const fs::path pidFile = t / (argument + variable + ".pid");
        const std::string command = "sh -c \"" + variable + " /usr/bin/python3 " + program + " " + argument +
                                    " >/dev/null 2>&1 & echo \\$! > '" + pidFile.string() + "'\"";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const pid_t pid = std::atoi(readWholeFile(pidFile).value_or("0").c_str());
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(waitFor([&] {
            return readWholeFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("").find(argument) !=
                   std::string::npos;
        }));
        return pid;
    }
    static bool alive(pid_t pid) {
        const auto state = SystemProcessInspector().state(pid);
        return state && state->status != ProcessStatus::zombie;
    }

    Result reap(const std::string& args) const { return tool("reap " + args); }
    Result tool(const std::string& args) const {
        const fs::path err = t / "stderr.txt";
        const std::string command = "XDG_DATA_HOME='" + (t / "data").string() + "' HAVLORN_SIGNATURES='" +
                                    (t / "signatures.json").string() + "' '" + HAVLORN_CLI_PATH + "' " +
                                    args + " 2>'" + err.string() + "'";
        Result result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[4096];
        for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            result.out.append(buffer, n);
        const int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = readWholeFile(err).value_or("");
        return result;
    }
    // The report's line for a pid: "  <pid>  <label>  (<origin>)…".
    static std::string lineOf(const std::string& out, pid_t pid) {
        const std::string start = "  " + std::to_string(pid) + "  ";
        const auto at = out.find(start);
        if (at == std::string::npos) return "";
        return out.substr(at, out.find('\n', at) - at);
    }
};

TEST_F(ReapAgent, ADryRunSaysWhyEachGhostIsLeft) {
    auto r = reap("--dry-run");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Left alone:\n"), std::string::npos) << r.out;
    EXPECT_EQ(lineOf(r.out, alpha),
              "  " + std::to_string(alpha) +
                  "  Marked helper  (likely Alpha Agent): origin only likely (the reaper takes "
                  "likely origins only when its settings allow them)")
        << r.out;
    EXPECT_EQ(lineOf(r.out, server),
              "  " + std::to_string(server) +
                  "  Markdev dev server  (Orphaned dev server (terminal closed)): orphaned "
                  "dev server (the reaper settings leave these out)")
        << r.out;
    EXPECT_EQ(lineOf(r.out, beta),
              "  " + std::to_string(beta) +
                  "  Marked helper  (likely Beta): origin only likely (the reaper takes likely origins only "
                  "when its settings allow them)")
        << r.out;

    // With both kinds allowed, the age is what holds them back.
    settings(
        R"({"ghostMinimumAge":0,"reaper":{"allowLikelyOrigins":true,"includeOrphanedDevServers":true}})");
    r = reap("--dry-run");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const pid_t pid : {alpha, beta, server}) {
        SCOPED_TRACE(pid);
        const auto line = lineOf(r.out, pid);
        EXPECT_NE(line.find(": too young ("), std::string::npos) << r.out << r.err;
        EXPECT_NE(line.find(" old; the reaper takes ghosts older than 6 h)"), std::string::npos) << line;
    }
    // Nothing was stopped, and the reap said so in its log too.
    EXPECT_TRUE(alive(alpha) && alive(beta) && alive(server));
    const auto log = ReapLog(app).lines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("too young"), std::string::npos) << log.back();
}

TEST_F(ReapAgent, AgentTakesOnlyWhatThatAgentLeft) {
    settings(
        R"({"ghostMinimumAge":0,"gracePeriod":1,"reaper":{"allowLikelyOrigins":true,"dryRunOverride":false}})");
    // The first word of the agent's name, in any case, names it.
    auto r = reap("--agent ALPHA --dry-run");
    const std::string dryRun = r.out;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Would reap (dry run, logged):\n")) << r.out;
    EXPECT_EQ(lineOf(r.out, alpha), "  " + std::to_string(alpha) + "  Marked helper  (likely Alpha Agent)");
    EXPECT_NE(lineOf(r.out, beta).find("(likely Beta): its origin is not ALPHA"), std::string::npos) << r.out;
    EXPECT_NE(lineOf(r.out, server).find(": its origin is not ALPHA"), std::string::npos) << r.out;

    r = reap("--agent 'Alpha Agent'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lineOf(r.out, alpha),
              "  " + std::to_string(alpha) + "  Marked helper  (likely Alpha Agent): stopped");
    EXPECT_TRUE(waitFor([&] { return !alive(alpha); }));
    EXPECT_TRUE(alive(beta) && alive(server));
    const auto lines = KillLog(app).entries();
    ASSERT_EQ(lines.size(), 2u); // the dry run's record and the stop
    EXPECT_EQ(lines[0].result, "dry run");
    EXPECT_EQ(lines[1].pid, alpha);
    EXPECT_EQ(lines[1].result, "stopped");
    // Sizes as the other commands write them, below 1 MB too.
    ASSERT_TRUE(lines[0].wouldFreeBytes);
    EXPECT_NE(
        dryRun.find("\nWould free " + ByteCountFormatter::memoryString(*lines[0].wouldFreeBytes) + ".\n"),
        std::string::npos)
        << dryRun;
    EXPECT_NE(r.out.find("\nStopped 1 of 1, freed " + ByteCountFormatter::memoryString(lines[1].freedBytes) +
                         ".\n"),
              std::string::npos)
        << r.out;

    // The agent's ghosts still pass the origin rules: a likely origin needs the switch.
    settings(R"({"ghostMinimumAge":0,"reaper":{"dryRunOverride":false}})");
    r = reap("--agent beta");
    EXPECT_NE(lineOf(r.out, beta).find(": origin only likely"), std::string::npos) << r.out;
    EXPECT_TRUE(alive(beta));
}

// A ghost that hands its listening socket to an heir on SIGTERM is not
// counted as stopped: its line and the reap's line in reap.log name the
// heir, and the kill log records the port it did not free.
TEST_F(ReapAgent, APortHandedOnIsNotCalledFreed) {
    settings(
        R"({"ghostMinimumAge":0,"gracePeriod":1,"reaper":{"allowLikelyOrigins":true,"dryRunOverride":false}})");
    const fs::path files = t / "hands-on";
    const pid_t ghost =
        orphan("ALPHA_" + marker + "=1", "--ghost-" + marker,
               "'" + std::string(HAVLORN_FIXTURES_DIR) + "/net/hands_on.py' '" + files.string() + "'");
    pid_t heir = 0;
    struct Reap {
        const pid_t& ghost;
        const pid_t& heir;
        ~Reap() {
            for (const pid_t pid : {heir, ghost})
                if (pid > 0) ::kill(pid, SIGKILL);
        }
    } reapAfter{ghost, heir};
    std::string port;
    ASSERT_TRUE(
        waitFor([&] { return !(port = readWholeFile(files.string() + ".port").value_or("")).empty(); }));

    const auto r = reap("--agent 'Alpha Agent'");
    ASSERT_TRUE(waitFor([&] {
        return (heir = std::atoi(readWholeFile(files.string() + ".heir").value_or("0").c_str())) > 0;
    }));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string held = "port " + port + " is still held by python3 (pid " + std::to_string(heir) + ")";
    EXPECT_EQ(lineOf(r.out, ghost),
              "  " + std::to_string(ghost) + "  Marked helper  (likely Alpha Agent): partly stopped: " + held)
        << r.out;
    EXPECT_EQ(lineOf(r.out, alpha),
              "  " + std::to_string(alpha) + "  Marked helper  (likely Alpha Agent): stopped")
        << r.out;
    EXPECT_NE(r.out.find("\nStopped 1 of 2, freed "), std::string::npos) << r.out;
    const auto log = ReapLog(app).lines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("stopped 1 of 2; " + held), std::string::npos) << log.back();

    const auto lines = KillLog(app).entries();
    const auto logged =
        std::find_if(lines.begin(), lines.end(), [&](const KillLogEntry& e) { return e.pid == ghost; });
    ASSERT_NE(logged, lines.end());
    EXPECT_EQ(logged->result, "partly stopped");
    EXPECT_EQ(logged->heldPorts,
              (std::vector<PortHolder>{{static_cast<std::uint16_t>(std::stoi(port)), heir, "python3"}}));
}

// The live look behind `agents`, `status` and the MCP server reads an
// environment only for the records that may be ghost roots; the hint must
// still name each one's agent.
TEST_F(ReapAgent, AgentsCommandNamesTheOriginTheEnvironmentHints) {
    const auto r = tool("agents");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto document = AgentsDocument::fromJson(Json::parse(r.out));
    std::map<std::int32_t, std::string> origins;
    for (const auto& ghost : document.leftBehind)
        origins[ghost.pid] = ghost.origin;
    EXPECT_EQ(origins[alpha], "likely Alpha Agent") << r.out;
    EXPECT_EQ(origins[beta], "likely Beta") << r.out;
    EXPECT_EQ(origins[server], "Orphaned dev server (terminal closed)") << r.out;
}

// A command that looks once reads memory only for the processes it may
// report: every ghost's, a child below a ghost's root too.
TEST_F(ReapAgent, StatusCountsTheMemoryOfEveryGhostMember) {
    const fs::path childFile = t / "child.pid";
    std::ofstream(t / "parent.py") << "import subprocess, time\n"
                                      "child = subprocess.Popen(['/bin/sleep', '600'])\n"
                                      "open('"
                                   << childFile.string()
                                   << "', 'w').write(str(child.pid))\n"
                                      "time.sleep(600)\n";
    const pid_t parent = orphan("", "--ghost-" + marker, "'" + (t / "parent.py").string() + "'");
    pid_t child = 0;
    struct Reap {
        const pid_t& parent;
        const pid_t& child;
        ~Reap() {
            for (const pid_t pid : {child, parent})
                if (pid > 0) ::kill(pid, SIGKILL);
        }
    } reapAfter{parent, child};
    ASSERT_TRUE(
        waitFor([&] { return (child = std::atoi(readWholeFile(childFile).value_or("0").c_str())) > 0; }));
    // Its own program by now, not a copy of its parent.
    ASSERT_TRUE(waitFor([&] {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error).filename() == "sleep";
    }));

    const auto r = tool("status");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto status = StatusDocument::fromJson(Json::parse(r.out));
    EXPECT_EQ(status.ghosts, 4) << r.out;
    const auto reader = makeProcessTableReader(ProcessTableConfig::forCurrentUser());
    std::uint64_t expected = 0;
    for (const pid_t pid : {alpha, beta, server, parent, child}) {
        const auto info = reader->info(pid);
        ASSERT_TRUE(info && info->counters.memoryKnown) << pid;
        expected += info->counters.footprint();
    }
    EXPECT_EQ(status.memoryBytes, expected) << r.out;
}

} // namespace
} // namespace havlorn
