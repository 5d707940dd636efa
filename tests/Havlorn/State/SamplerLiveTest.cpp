// The sampler on the real /proc: a fake agent starts a dev server on a
// loopback port and is killed. The first tick shows the live session and the
// server; the second shows the server as a ghost traced to that agent, the
// session among the ended ones, its row able to reveal the folder it runs in.
// Without signatures the servers still show.
// A second agent still at work keeps its young server out of every figure
// that names stopping the ghosts. A .git planted above the servers holds no
// tick.
// Also the week's kill totals and the hog texts, which need no processes, and
// the top writers' details over a /proc fixture with app units.
#include "Havlorn/Model/GhostRowModel.h"
#include "Havlorn/State/Sampler.h"

#include "HavlornCore/ghosts/GhostFixtures.h"
#include "HavlornCore/process/ProcessTableReader.h"
#include "HavlornCore/support/PlantedGit.h"
#include "HavlornLogic/reports/ReportDocuments.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/EndsWithin.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_map>

extern "C" char** environ;

namespace havlorn {
namespace {

constexpr const char* kPortFDVariable = "HAVLORN_SAMPLER_SCENARIO_PORT_FD";
constexpr const char* kAgentName = "ghosttestagent";

// Started as the scenario's dev server: listens on a loopback port, writes
// it to the descriptor the variable names and waits to be killed.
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

struct Scenario {
    test::TempDir dir;
    pid_t agent = -1;
    pid_t server = -1;
    std::uint16_t port = 0;
    std::filesystem::path appSupport;

    Scenario() {
        const auto dataHome = dir / "data";
        appSupport = dataHome / "Havlorn";
        std::filesystem::create_directories(appSupport);
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    }
    ~Scenario() {
        if (agent > 0) {
            ::kill(agent, SIGKILL);
            ::waitpid(agent, nullptr, 0);
        }
        if (server > 0) ::kill(server, SIGKILL);
    }

    // The agent (a shell under the test signature's name) starts the server.
    bool start() {
        const auto agentPath = dir / "bin" / kAgentName;
        std::filesystem::create_directories(agentPath.parent_path());
        std::filesystem::copy_file("/bin/sh", agentPath);
        std::filesystem::permissions(agentPath, std::filesystem::perms::owner_all);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        int portPipe[2];
        if (::pipe(portPipe) != 0) return false;
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        environment.push_back(std::string(kPortFDVariable) + "=" + std::to_string(portPipe[1]));
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string script = "\"$0\" & wait";
        const char* argv[] = {kAgentName, "-c", script.c_str(), self.c_str(), nullptr};
        agent = ::fork();
        if (agent == 0) {
            ::close(portPipe[0]);
            ::chdir(dir.path().c_str());
            ::execve(agentPath.c_str(), const_cast<char* const*>(argv), envp.data());
            ::_exit(127);
        }
        ::close(portPipe[1]);
        std::string line;
        for (;;) {
            pollfd p{portPipe[0], POLLIN, 0};
            char c = 0;
            if (::poll(&p, 1, 30'000) <= 0 || ::read(portPipe[0], &c, 1) != 1) break;
            if (c == '\n') break;
            line += c;
        }
        ::close(portPipe[0]);
        if (line.empty()) return false;
        port = static_cast<std::uint16_t>(std::stoul(line));
        std::ifstream children("/proc/" + std::to_string(agent) + "/task/" + std::to_string(agent) +
                               "/children");
        children >> server;
        return server > 0;
    }

    Sampler::Config config(bool withSignatures) const {
        Sampler::Config c;
        ProcessTableConfig table = ProcessTableConfig::forCurrentUser();
        c.reader = makeProcessTableReader(table);
        if (withSignatures)
            c.engine = SignatureEngine::fromData(test::readFixture("ghosts/live-signatures.json"));
        c.appSupport = appSupport;
        c.home = dir.path().string();
        // The server is listed as soon as it listens, not 2 s on.
        c.serverMinimumAge = 0;
        return c;
    }

    SampleRequest request() const {
        SampleRequest r;
        r.context.currentUID = static_cast<std::uint32_t>(::getuid());
        r.context.ownPID = ::getpid();
        r.ghostMinimumAge = 0;
        r.energyLabel = "Energy";
        return r;
    }
};

const DevServer* serverOn(const Sample& sample, std::uint16_t port) {
    for (const auto& s : sample.servers)
        if (std::find(s.ports.begin(), s.ports.end(), port) != s.ports.end()) return &s;
    return nullptr;
}

TEST(SamplerLive, TwoTicksTraceTheLeftBehindServerToItsAgent) {
    Scenario scenario;
    ASSERT_TRUE(scenario.start()) << "the dev server never reported its port";
    Sampler sampler(scenario.config(true));

    const Sample first = sampler.sample(scenario.request());
    EXPECT_TRUE(first.signaturesLoaded);
    EXPECT_TRUE(first.endedSessions.empty()) << "the first tick only primes the session watcher";
    const auto session = std::find_if(first.sessions.begin(), first.sessions.end(),
                                      [&](const AgentSession& s) { return s.pid == scenario.agent; });
    ASSERT_NE(session, first.sessions.end());
    EXPECT_EQ(session->agent, "Ghost Test Agent");
    const DevServer* live = serverOn(first, scenario.port);
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(live->pid, scenario.server);
    EXPECT_TRUE(live->ownedByCurrentUser);
    // Listeners are read with details: a working folder and memory.
    const ProcessRecord* serverRecord = first.snapshot[scenario.server];
    ASSERT_NE(serverRecord, nullptr);
    EXPECT_TRUE(serverRecord->cwd.has_value());
    EXPECT_GT(serverRecord->footprint, 0u);
    const ProcessIdentity agent = first.snapshot[scenario.agent]->identity;
    const ProcessIdentity server = serverRecord->identity;

    ASSERT_EQ(::kill(scenario.agent, SIGKILL), 0);
    ASSERT_EQ(::waitpid(scenario.agent, nullptr, 0), scenario.agent);
    scenario.agent = -1;
    // Start times rest on the whole-second boot time.
    ::sleep(2);

    const Sample second = sampler.sample(scenario.request());
    EXPECT_NE(std::find(second.endedSessions.begin(), second.endedSessions.end(), agent),
              second.endedSessions.end());
    EXPECT_TRUE(std::none_of(second.sessions.begin(), second.sessions.end(),
                             [&](const AgentSession& s) { return s.pid == agent.pid; }));
    const auto ghost = std::find_if(second.ghosts.begin(), second.ghosts.end(),
                                    [&](const Ghost& g) { return g.root.identity == server; });
    ASSERT_NE(ghost, second.ghosts.end());
    EXPECT_EQ(ghost->origin, Origin::exact("Ghost Test Agent", agent));
    EXPECT_EQ(ghost->ports, (std::vector<std::uint16_t>{scenario.port}));
    EXPECT_GT(ghost->footprint, 0u);
    // The root carries the folder it runs in, so its row can reveal it.
    EXPECT_EQ(ghost->root.cwd, std::filesystem::canonical(scenario.dir.path()).string());
    const auto row = GhostRowModel::make(*ghost, false, false, false, second.snapshot.takenAt);
    EXPECT_TRUE(std::any_of(row.menu.begin(), row.menu.end(),
                            [](const auto& item) { return item.title == "Show in File Manager"; }));
    const DevServer* left = serverOn(second, scenario.port);
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(left->isGhost);
    EXPECT_FALSE(second.portRows.empty() && !left->repo) << "a port row per listening port";
    EXPECT_FALSE(second.topMemory.empty());

    // The quit plan of a session whose root is gone still comes back.
    const auto plan = sampler.quitPlan(*session, ProtectedList{}, scenario.request().context);
    EXPECT_FALSE(plan.canQuit());
}

// A server first seen already listening (the tick before listed the table
// before it started) is shown by its whole command that very tick: its row
// copies it, and its name alone would say nothing of what it serves.
TEST(SamplerLive, AServerFirstSeenListeningComesWithItsArguments) {
    Scenario scenario;
    Sampler sampler(scenario.config(true));
    sampler.sample(scenario.request());
    ASSERT_TRUE(scenario.start()) << "the dev server never reported its port";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (int tick = 0; tick < 2; ++tick) {
        const Sample sample = sampler.sample(scenario.request());
        const DevServer* server = serverOn(sample, scenario.port);
        ASSERT_NE(server, nullptr) << tick;
        EXPECT_EQ(server->commandLine, self) << tick;
        const ProcessRecord* record = sample.snapshot[scenario.server];
        ASSERT_NE(record, nullptr) << tick;
        EXPECT_EQ(record->path, self) << tick;
    }
}

// One agent killed (its server left behind), one still at work with a
// server of its own: the ghost tally every "stopping these frees" figure is
// made of, and `havlorn status`, count the one ghost, never the working
// agent's server.
TEST(SamplerLive, AServerUnderALiveAgentIsNoPartOfWhatStoppingGhostsFrees) {
    Scenario working;
    Scenario left; // last, so the application folder in the environment is its own
    ASSERT_TRUE(working.start());
    ASSERT_TRUE(left.start());
    // The second tick runs a minute on, when the sampler saves the ancestry
    // the tool needs to trace the ghost.
    auto config = left.config(true);
    const auto later = std::make_shared<double>(0);
    config.clock = [later] { return Timestamp::now() + *later; };
    Sampler sampler(std::move(config));
    sampler.sample(left.request());
    ASSERT_EQ(::kill(left.agent, SIGKILL), 0);
    ASSERT_EQ(::waitpid(left.agent, nullptr, 0), left.agent);
    left.agent = -1;
    ::sleep(2);
    *later = 60;

    const Sample sample = sampler.sample(left.request());
    // Other programs of this user (a test beside this one) may leave ghosts
    // too: this test judges its own two servers in whatever else is there.
    const auto holds = [](const Ghost& g, pid_t pid) {
        return std::any_of(g.members.begin(), g.members.end(), [&](const auto& m) { return m.pid == pid; });
    };
    const auto leftGhosts = std::count_if(sample.ghosts.begin(), sample.ghosts.end(),
                                          [&](const Ghost& g) { return g.root.pid() == left.server; });
    ASSERT_EQ(leftGhosts, 1);
    EXPECT_TRUE(std::none_of(sample.ghosts.begin(), sample.ghosts.end(),
                             [&](const Ghost& g) { return holds(g, working.server); }));
    const DevServer* young = serverOn(sample, working.port);
    ASSERT_NE(young, nullptr);
    ASSERT_TRUE(young->canKill());
    EXPECT_FALSE(young->isGhost);

    // The tally behind the caption, the stop-all buttons and the widget.
    const auto totals = GhostTotals::of(sample.ghosts);
    EXPECT_EQ(totals.count, sample.ghosts.size());
    const auto hasPort = [](const auto& ports, std::uint16_t port) {
        return std::find(ports.begin(), ports.end(), port) != ports.end();
    };
    EXPECT_TRUE(hasPort(totals.ports, left.port));
    EXPECT_FALSE(hasPort(totals.ports, working.port));

    // The tool takes ghosts of any age, as this sampler does.
    atomicWrite(left.appSupport / "settings.json", R"({"ghostMinimumAge":0})");
    const auto out = left.dir / "status.json";
    const std::string command = "HAVLORN_SIGNATURES='" HAVLORN_FIXTURES_DIR
                                "/ghosts/live-signatures.json' '" +
                                std::string(HAVLORN_CLI_PATH) + "' status >'" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto status =
        StatusDocument::fromJson(json::parse(readWholeFile(out).value_or("")).value_or(Json()));
    EXPECT_GE(status.ghosts, 1);
    EXPECT_TRUE(hasPort(status.ports, left.port));
    EXPECT_FALSE(hasPort(status.ports, working.port));
}

TEST(SamplerLive, WithoutSignaturesServersStillShow) {
    Scenario scenario;
    ASSERT_TRUE(scenario.start());
    Sampler sampler(scenario.config(false));
    const Sample sample = sampler.sample(scenario.request());
    EXPECT_FALSE(sample.signaturesLoaded);
    EXPECT_TRUE(sample.ghosts.empty());
    EXPECT_TRUE(sample.sessions.empty());
    const DevServer* server = serverOn(sample, scenario.port);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->pid, scenario.server);
}

// A .git someone put above the servers' folders (another user in /tmp, an
// unpacked archive): the tick ends and lists every server, none with a
// repository from what was planted.
TEST(SamplerLive, APlantedGitAboveServersNeitherHoldsTheTickNorNamesARepository) {
    std::vector<std::unique_ptr<Scenario>> scenarios;
    std::vector<std::filesystem::path> fifos;
    for (const auto kind : test::plantableGits()) {
        auto& scenario = *scenarios.emplace_back(std::make_unique<Scenario>());
        ASSERT_NO_FATAL_FAILURE(test::plantGit(scenario.dir.path(), kind));
        if (kind == test::PlantedGit::fifoHead) fifos.push_back(scenario.dir / ".git/HEAD");
        ASSERT_TRUE(scenario.start()) << test::describe(kind);
    }
    Sampler sampler(scenarios.back()->config(true));
    Sample sample;
    ASSERT_TRUE(test::endsWithin([&] { sample = sampler.sample(scenarios.back()->request()); }, fifos,
                                 std::chrono::seconds(60)))
        << "the tick waited on the FIFO";
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        const char* kind = test::describe(test::plantableGits()[i]);
        const DevServer* server = serverOn(sample, scenarios[i]->port);
        ASSERT_NE(server, nullptr) << kind;
        EXPECT_TRUE(!server->repo || !server->repo->info()) << kind;
    }
}

TEST(SamplerLive, QuitPlanMembersCarryTheirStartTimes) {
    Scenario scenario;
    ASSERT_TRUE(scenario.start());
    Sampler sampler(scenario.config(true));
    const Sample sample = sampler.sample(scenario.request());
    const auto session = std::find_if(sample.sessions.begin(), sample.sessions.end(),
                                      [&](const AgentSession& s) { return s.pid == scenario.agent; });
    ASSERT_NE(session, sample.sessions.end());
    const auto plan = sampler.quitPlan(*session, ProtectedList{}, scenario.request().context);
    ASSERT_GE(plan.members.size(), 2u);
    for (const auto& member : plan.members) {
        const ProcessRecord* record = sample.snapshot[member.pid];
        ASSERT_NE(record, nullptr) << member.pid;
        EXPECT_EQ(member.startTime, record->identity.startTime) << member.pid;
    }
}

// Under churn, hundreds of processes a second come and go: what the sampler
// remembers of each one's signature answers goes on the first tick that no
// longer lists it, not minutes later.
TEST(SamplerLive, AGoneProcessLosesItsSignatureAnswersOnTheNextTick) {
    Scenario scenario;
    Sampler sampler(scenario.config(true));
    pid_t child = -1;
    char sleepPath[] = "/bin/sleep", seconds[] = "1000";
    char* args[] = {sleepPath, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, sleepPath, nullptr, nullptr, args, environ), 0);
    const auto reap = [&child] {
        if (child <= 0) return;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        child = -1;
    };
    // Two ticks: a process first seen is matched before its arguments are read.
    sampler.sample(scenario.request());
    const Sample seen = sampler.sample(scenario.request());
    const ProcessRecord* record = seen.snapshot[child];
    if (!record) reap();
    ASSERT_NE(record, nullptr);
    const ProcessIdentity identity = record->identity;
    EXPECT_TRUE(sampler.holdsMatches(identity));

    reap();
    sampler.sample(scenario.request());
    EXPECT_FALSE(sampler.holdsMatches(identity));
}

// This process keeps more children than the threshold for three ticks: the
// alert sums their memory from the tick's own reads, and once they are gone
// the next tick leaves no descriptor open on their /proc files.
TEST(SamplerLive, AStormAlertsWithItsChildrensMemoryAndHoldsNoFileOfThemOnceGone) {
    Scenario scenario;
    Sampler sampler(scenario.config(false));
    SampleRequest request = scenario.request();
    request.context.ownPID = 0; // this process is the storm's parent
    request.options.storms.childThreshold = StormRules::thresholdMin;
    request.options.storms.excludeBuildTools = false; // however the test is run
    std::vector<pid_t> children;
    const auto reap = [&children] {
        for (const pid_t pid : children)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : children)
            ::waitpid(pid, nullptr, 0);
    };
    char sleepPath[] = "/bin/sleep", seconds[] = "1000";
    char* args[] = {sleepPath, seconds, nullptr};
    for (std::int64_t i = 0; i <= StormRules::thresholdMin; ++i) {
        pid_t child = -1;
        if (::posix_spawn(&child, sleepPath, nullptr, nullptr, args, environ) != 0) break;
        children.push_back(child);
    }
    ASSERT_EQ(children.size(), static_cast<std::size_t>(StormRules::thresholdMin + 1)) << (reap(), "");

    std::optional<StormAlert> alert;
    for (int tick = 0; tick < StormRules::strikes && !alert; ++tick)
        for (const auto& a : sampler.sample(request).stormAlerts)
            if (a.identity.pid == ::getpid()) alert = a;
    reap();
    ASSERT_TRUE(alert) << "no storm alert after " << StormRules::strikes << " ticks";
    EXPECT_GE(alert->children, StormRules::thresholdMin + 1);
    EXPECT_GT(alert->footprint, 0u);

    sampler.sample(request);
    const std::string self = "/proc/self/fd";
    for (const auto& entry : std::filesystem::directory_iterator(self)) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        for (const pid_t pid : children)
            EXPECT_FALSE(target.starts_with("/proc/" + std::to_string(pid) + "/")) << target;
    }
}

TEST(Sampler, WeekTotalsFollowTheKillLog) {
    test::TempDir dir;
    Sampler::Config c;
    c.reader = makeProcessTableReader(ProcessTableConfig{});
    c.appSupport = dir.path();
    c.home = dir.path().string();
    Sampler sampler(c);
    const Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);
    EXPECT_EQ(sampler.freedTotals(now).bytes, 0u);

    const auto entry = [](Timestamp time, std::uint64_t bytes, std::string result) {
        KillLogEntry e;
        e.time = time;
        e.pid = 4242;
        e.command = "node server.js";
        e.freedBytes = bytes;
        e.signal = "SIGTERM";
        e.result = std::move(result);
        return e;
    };
    KillLog log(dir.path());
    log.append({entry(now - 8 * 86'400, 1000, "stopped"), entry(now - 3600, 200, "stopped"),
                entry(now - 60, 30, "dry run")});
    auto totals = sampler.freedTotals(now);
    EXPECT_EQ(totals.bytes, 230u); // every result's bytes within the week
    EXPECT_EQ(totals.processes, 1);
    EXPECT_TRUE(totals.stamp.has_value());

    // Unchanged stamp: the cached entries age out with the window.
    totals = sampler.freedTotals(now + 86'400 * 7 - 1800);
    EXPECT_EQ(totals.bytes, 30u);
    EXPECT_EQ(totals.processes, 0);

    // Another writer's line changes the stamp and is read.
    log.append(entry(now, 5, "stopped"));
    totals = sampler.freedTotals(now + 10);
    EXPECT_EQ(totals.bytes, 235u);
    EXPECT_EQ(totals.processes, 2);
    EXPECT_EQ(totals.logProblem, "");

    // A log that can't be read counts nothing and says why.
    const auto kept = dir / "kept.jsonl";
    std::filesystem::rename(log.url(), kept);
    std::filesystem::create_symlink(kept, log.url());
    totals = sampler.freedTotals(now + 20);
    EXPECT_EQ(totals.bytes, 0u);
    EXPECT_EQ(totals.logProblem, "it is a symbolic link");
}

TEST(Sampler, HogTexts) {
    HogAlert alert;
    alert.identity = {900, 1};
    alert.name = "node";
    alert.footprint = 512 * 1024 * 1024;
    alert.impact = BatteryImpact::low;

    RepoInfo info;
    info.repoName = "shop";
    info.mainRepoPath = "/home/dev/shop";
    info.worktreeName = "shop-fix";
    info.branch = "fix/cart";
    DevServer server;
    server.identity = alert.identity;
    server.ports = {5173, 5174};
    server.repo = RepoStatus::repo(info);
    Ghost ghost(ProcessRecord{}, {alert.identity}, "node", std::nullopt, Origin::exact("Codex", {77, 1}), {});

    struct Case {
        const char* name;
        double cpu;
        bool asServer;
        bool inGhost;
        std::string detail;
        std::string chips;
    };
    const std::vector<Case> cases = {
        {"plain, rounded up", 12.5, false, false, "node", "RAM 512 MB \u00b7 CPU 13% \u00b7 Energy: Low"},
        {"plain, rounded down", 12.4, false, false, "node", "RAM 512 MB \u00b7 CPU 12% \u00b7 Energy: Low"},
        {"server in a worktree, left behind", 80, true, true, "shop-fix on fix/cart, started by Codex,",
         "RAM 512 MB \u00b7 CPU 80% \u00b7 Energy: Low \u00b7 :5173"},
    };
    for (const auto& c : cases) {
        alert.cpuPercent = c.cpu;
        const auto hog =
            Sampler::hogDetail(alert, c.asServer ? std::vector<DevServer>{server} : std::vector<DevServer>{},
                               c.inGhost ? std::vector<Ghost>{ghost} : std::vector<Ghost>{}, "Energy");
        EXPECT_EQ(hog.detail, c.detail) << c.name;
        EXPECT_EQ(hog.chips, c.chips) << c.name;
    }
}

// The five fastest writers, each named after what holds it: a ghost, else the
// desktop app whose unit it (or an ancestor) runs in, read from a /proc
// fixture's cgroup files and a desktop entry's Name.
TEST(Sampler, TopWritersNameTheGhostOrTheDesktopApp) {
    test::TempDir dir;
    const auto proc = dir / "proc";
    std::filesystem::create_directories(proc);
    std::ofstream(proc / "stat") << "cpu  1 2 3 4\nbtime 1700000000\n";
    const auto share = dir / "share";
    std::filesystem::create_directories(share / "applications");
    std::ofstream(share / "applications" / "org.example.Editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n";
    const auto unit = [](const std::string& name) {
        return "0::/user.slice/user-1000.slice/user@1000.service/app.slice/" + name + "\n";
    };
    const std::string editor = unit("app-gnome-org.example.Editor-4242.scope");
    struct Writer {
        std::int32_t pid, ppid;
        std::string name, cgroup;
        std::uint64_t perSecond;
        std::string detail;
    };
    const std::vector<Writer> writers = {
        {100, 1, "editor", editor, 9000, "Editor"},
        {110, 100, "sh", unit("vte-spawn-1.scope"), 8000, "Editor"}, // its parent's app
        {120, 1, "cp", "0::/user.slice/user-1000.slice/session-2.scope\n", 7000, ""},
        {130, 1, "mystery", unit("app-gnome-unknown.App-1.scope"), 6000, ""},
        {140, 1, "node", editor, 5000, "Left behind by Codex"}, // a ghost first
        {150, 1, "slow", editor, 100, ""},                      // the sixth: not listed
    };
    for (const auto& w : writers) {
        std::filesystem::create_directories(proc / std::to_string(w.pid));
        std::ofstream(proc / std::to_string(w.pid) / "cgroup") << w.cgroup;
    }

    ProcessTableConfig table;
    table.procRoot = proc;
    table.currentUID = test::kUser;
    Sampler::Config c;
    c.reader = makeProcessTableReader(table);
    c.appSupport = dir.path();
    c.home = dir.path().string();
    c.desktopFolders = {share};
    Sampler sampler(c);

    std::vector<ProcessRecord> records;
    for (const auto& w : writers)
        records.push_back(test::proc(w.pid, w.ppid, w.name));
    const Ghost ghost(records[4], {records[4].identity}, "node", std::nullopt,
                      Origin::exact("Codex", {77, 1}), {});
    const auto pass = [&](double second, std::uint64_t seconds) {
        std::unordered_map<std::int32_t, ProcessCounters> counters;
        for (const auto& w : writers)
            counters[w.pid].writeBytes = w.perSecond * seconds;
        const ProcessSnapshot snapshot(
            Timestamp::fromMicrosSince1970(static_cast<std::int64_t>(test::startAt(second))), records,
            counters);
        WatchdogOptions options;
        options.freeBytes = 1ull << 40;
        Sample sample;
        ProtectionContext context;
        context.currentUID = test::kUser; // only the user's own processes are counted
        sampler.diskWriters(snapshot, options, context, {ghost}, sample);
        return sample.topWriters;
    };
    EXPECT_TRUE(pass(1000, 0).empty()) << "a first look has no rate";
    const auto top = pass(1010, 10);
    ASSERT_EQ(top.size(), 5u);
    for (std::size_t i = 0; i < top.size(); ++i) {
        EXPECT_EQ(top[i].identity, records[i].identity) << i;
        EXPECT_EQ(top[i].name, writers[i].name) << i;
        EXPECT_EQ(top[i].detail, writers[i].detail) << writers[i].name;
        EXPECT_DOUBLE_EQ(top[i].bytesPerMinute, writers[i].perSecond * 60.0) << writers[i].name;
    }
}

} // namespace
} // namespace havlorn
