// A fake agent starts a dev server on a loopback port and is killed (left a
// zombie, as a parent slow to collect it would); the server, now an orphan,
// must come out as a ghost whose exact origin names
// that agent, in process and from the `havlorn ghosts` tool fed with the
// ancestry this test recorded while the agent lived.
#include "HavlornCore/sessions/AncestryRecorder.h"
#include "HavlornCore/settings/JSONStore.h"
#include "HavlornCore/sessions/LaunchJobs.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/cli-output/CLIOutputGhosts.h"
#include "HavlornCore/ghosts/GhostClassifier.h"
#include "HavlornCore/signatures/SignatureEngine.h"
#include "HavlornCore/signatures/SignatureMatchCache.h"

#include "HavlornCore/ghosts/GhostFixtures.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace havlorn {
namespace {

constexpr const char* kPortFDVariable = "HAVLORN_GHOST_SCENARIO_PORT_FD";
constexpr const char* kAgentName = "ghosttestagent";

// Started as the scenario's dev server, this program listens on a loopback
// port, writes the port to the descriptor the variable names and waits to be
// killed, before any test runs.
[[maybe_unused]] const bool servingAsDevServer = [] {
    const char* fdText = std::getenv(kPortFDVariable);
    if (!fdText) return false;
    const int fd = std::atoi(fdText);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ::_exit(3);
    ::dprintf(fd, "%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    ::close(fd);
    for (;;)
        ::pause();
}();

// Kills what the scenario started, whatever way the test ends.
struct Processes {
    pid_t agent = -1;
    pid_t server = -1;
    ~Processes() {
        if (agent > 0) {
            ::kill(agent, SIGKILL);
            ::waitpid(agent, nullptr, 0);
        }
        if (server > 0) ::kill(server, SIGKILL);
    }
};

std::optional<std::string> readLine(int fd, int timeoutMillis) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMillis) <= 0) return std::nullopt;
        char c = 0;
        if (::read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

std::string runTool(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    status = ::pclose(pipe);
    return out;
}

TEST(GhostScenarioLive, LeftBehindServerIsTracedToItsAgent) {
    test::TempDir dir;
    const auto dataHome = dir / "data";
    std::filesystem::create_directories(dataHome / "Havlorn");
    ASSERT_EQ(::setenv("XDG_DATA_HOME", dataHome.c_str(), 1), 0);
    const std::string signatures = std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/live-signatures.json";
    const SignatureEngine engine =
        SignatureEngine::fromData(test::readFixture("ghosts/live-signatures.json"));

    // The agent: a shell under a name the test signature knows.
    const auto agentPath = dir / "bin" / kAgentName;
    std::filesystem::create_directories(agentPath.parent_path());
    std::filesystem::copy_file("/bin/sh", agentPath);
    std::filesystem::permissions(agentPath, std::filesystem::perms::owner_all);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    int portPipe[2];
    ASSERT_EQ(::pipe(portPipe), 0);
    const std::string fdSetting = std::string(kPortFDVariable) + "=" + std::to_string(portPipe[1]);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.push_back(fdSetting);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string script = "\"$0\" & wait";
    const char* argv[] = {kAgentName, "-c", script.c_str(), self.c_str(), nullptr};

    Processes started;
    started.agent = ::fork();
    ASSERT_GE(started.agent, 0);
    if (started.agent == 0) {
        ::close(portPipe[0]);
        ::execve(agentPath.c_str(), const_cast<char* const*>(argv), envp.data());
        ::_exit(127);
    }
    ::close(portPipe[1]);
    const auto portLine = readLine(portPipe[0], 30'000);
    ::close(portPipe[0]);
    ASSERT_TRUE(portLine) << "the dev server never reported its port";
    const auto port = static_cast<std::uint16_t>(std::stoul(*portLine));

    ProcessEnumerator enumerator;
    ProcessSnapshot before = enumerator.snapshot(Timestamp::now(), false);
    ASSERT_TRUE(before.children.contains(started.agent));
    started.server = before.children.at(started.agent).front();
    const ProcessIdentity agent = before[started.agent]->identity;
    const ProcessIdentity server = before[started.server]->identity;

    // The recorder sees the table while the agent lives, and saves.
    AncestryRecorder recorder;
    MatchCache cache(engine);
    recorder.observe(before, engine, &cache);
    const auto chain = recorder.chain(server);
    ASSERT_TRUE(chain && !chain->empty());
    EXPECT_EQ(chain->front().identity(), agent);
    ASSERT_TRUE(chain->front().root);
    EXPECT_EQ(chain->front().root->agent, "Ghost Test Agent");
    const JSONStore store(JSONStore::defaultDirectory());
    ASSERT_EQ(store.directory(), dataHome / "Havlorn");
    recorder.save(store);

    // The agent ends and stays a zombie (its parent, this test, does not
    // collect it yet): an ended agent still owns nothing.
    ASSERT_EQ(::kill(started.agent, SIGKILL), 0);
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(started.agent), &ended, WEXITED | WNOWAIT), 0);
    // Start times rest on the whole-second boot time; a little age keeps a
    // fresh server from reading as started in the future.
    ::sleep(2);

    const ProcessSnapshot after = enumerator.snapshot(Timestamp::now(), true);
    ASSERT_NE(after[server.pid], nullptr);
    EXPECT_NE(after[server.pid]->ppid, agent.pid);
    ASSERT_NE(after[agent.pid], nullptr);
    EXPECT_EQ(after[agent.pid]->identity, agent);
    EXPECT_EQ(after[agent.pid]->status, ProcessStatus::zombie);

    ProtectionContext context;
    context.currentUID = static_cast<std::uint32_t>(::getuid());
    context.ownPID = ::getpid();
    const GhostClassifier classifier(engine, ProtectedList{}, context, 0, &cache);
    const GhostReport report = classifier.classify(
        after, [&](const ProcessIdentity& id) { return recorder.chain(id); },
        LaunchJobs::runningPIDs(context.currentUID));
    const auto ghost = std::find_if(report.ghosts.begin(), report.ghosts.end(),
                                    [&](const Ghost& g) { return g.root.identity == server; });
    ASSERT_NE(ghost, report.ghosts.end());
    EXPECT_EQ(ghost->origin, Origin::exact("Ghost Test Agent", agent));
    EXPECT_EQ(ghost->origin.label(), "Ghost Test Agent");
    EXPECT_EQ(ghost->members.front(), server);
    EXPECT_EQ(ghost->chainAtBirth.front(), kAgentName);

    // The tool, with the saved ancestry, prints the same ghost with its port.
    int status = -1;
    const std::string output = runTool(
        "HAVLORN_SIGNATURES='" + signatures + "' '" + HAVLORN_CLI_PATH + "' ghosts --min-age 0", status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    const auto parsed = json::parse(output);
    ASSERT_TRUE(parsed) << output;
    const auto document = CLIOutput::Ghosts::fromJson(*parsed);
    const auto item = std::find_if(document.ghosts.begin(), document.ghosts.end(),
                                   [&](const CLIOutput::GhostItem& g) { return g.pid == server.pid; });
    ASSERT_NE(item, document.ghosts.end()) << output;
    EXPECT_EQ(item->originKind, CLIOutput::GhostItem::OriginKind::exact);
    EXPECT_EQ(item->origin, "Ghost Test Agent");
    EXPECT_EQ(item->agent, "Ghost Test Agent");
    EXPECT_EQ(item->sessionPid, agent.pid);
    EXPECT_EQ(item->ports, (std::vector<std::int64_t>{port}));
    EXPECT_EQ(item->members.front(), server.pid);
    EXPECT_GT(item->memoryBytes, 0u);
}

} // namespace
} // namespace havlorn
