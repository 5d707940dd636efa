// The state's operations against real peers on this machine: port probes of
// loopback servers, local model servers answering as Ollama and LM Studio,
// hooks written by the real installers, and a runaway ghost quit through the
// reaper with the system's tree killer. The refresh loop is held, so only the
// test feeds the state.
#include "Havlorn/State/support/LiveTrees.h"

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/control/RunawayCPUWatchdog.h"
#include "HavlornCore/integrations/CodexNotifyInstaller.h"
#include "HavlornCore/integrations/HookInstaller.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornCore/support/ScriptedSocketServer.h"
#include "HavlornLogic/agent-events/AgentEventParser.h"
#include "common/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace havlorn {
namespace {

using test::ScriptedSocketServer;
using test::StateHarness;
using Health = PortHealthTracker::Health;

// Runs one coroutine of the state to its end.
template <typename Start> bool runToEnd(StateHarness& h, Start start) {
    bool done = false;
    // The lambda captures nothing on purpose. Its closure is a temporary that is gone once the
    // coroutine first suspends, while parameters are kept in the coroutine frame. So start travels
    // as a parameter, and done is a reference to the local that the wait below watches.
    [](Start start, bool& done) -> Task {
        co_await start();
        done = true;
    }(std::move(start), done);
    return h.until([&] { return done; });
}

DevServer serverOn(std::int32_t pid, std::uint16_t port, std::string name,
                   std::optional<std::string> framework = std::nullopt) {
    DevServer s;
    // The second part of the identity is the same for every server made here, so two servers in
    // one test need different pids to have separate histories.
    s.identity = ProcessIdentity{pid, 1};
    s.pid = pid;
    s.id = s.identity->description();
    s.ports = {port};
    s.name = std::move(name);
    s.framework = std::move(framework);
    s.ownedByCurrentUser = true;
    return s;
}

// ---- port probes --------------------------------------------------------------------

TEST(AppStateProbesLive, HealthOfRealListenersOverTwoPasses) {
    StateHarness h;
    // Accepts the connection and sends nothing until the client closes, so a probe connects but
    // gets no answer.
    const auto silent = [](int fd, const std::string&) { ScriptedSocketServer::waitForClose(fd, 60'000); };
    auto web = ScriptedSocketServer::tcp("127.0.0.1", [](int fd, const std::string&) {
        ScriptedSocketServer::sendAll(fd, ScriptedSocketServer::httpReply(200, "ok", "text/plain"));
    });
    // Speaks first, in a protocol that is not HTTP. The port is alive yet must not count as a web
    // server, hence tcpOnly in the table below.
    auto plain = ScriptedSocketServer::tcp(
        "127.0.0.1", [](int fd, const std::string&) { ScriptedSocketServer::sendAll(fd, "* OK ready\r\n"); });
    // The next three servers behave alike. What separates their verdicts is what the state knows
    // about them: a framework, a listed dev port, or the name postgres.
    auto hungVite = ScriptedSocketServer::tcp("127.0.0.1", silent);
    auto hungTypical = ScriptedSocketServer::tcp("127.0.0.1", silent);
    auto database = ScriptedSocketServer::tcp("127.0.0.1", silent);
    // Silent on a typical dev port: hung, unless the name says it never speaks HTTP.
    h.fakes.sampler->devPorts = {hungTypical->port(), database->port()};
    AppState& s = h.startHeld();
    struct Case {
        DevServer server;
        Health afterOne;
        Health afterTwo;
    };
    // One silent pass is not enough to call a server hung: 103 and 104 go from unknown to hung
    // only on the second. 103 qualifies by its framework, as its port is not in devPorts, and 104
    // by its port. 105 has a listed port too, but its name settles it as tcpOnly from the first
    // pass.
    const std::vector<Case> cases = {
        {serverOn(101, web->port(), "node"), Health::responding, Health::responding},
        {serverOn(102, plain->port(), "node"), Health::tcpOnly, Health::tcpOnly},
        {serverOn(103, hungVite->port(), "node", "Vite"), Health::unknown, Health::hung},
        {serverOn(104, hungTypical->port(), "python3"), Health::unknown, Health::hung},
        {serverOn(105, database->port(), "postgres"), Health::tcpOnly, Health::tcpOnly},
    };
    std::vector<DevServer> servers;
    for (const auto& c : cases)
        servers.push_back(c.server);
    s.setServers(servers);

    ASSERT_TRUE(runToEnd(h, [&] { return s.probePorts(); }));
    // Equality is exact because the harness clock moves only when a test advances it.
    EXPECT_EQ(s.lastProbe(), h.fakes.time->now());
    for (const auto& c : cases)
        EXPECT_EQ(s.health().health(*c.server.identity, c.server.ports), c.afterOne) << c.server.name;
    ASSERT_TRUE(runToEnd(h, [&] { return s.probePorts(); }));
    for (const auto& c : cases)
        EXPECT_EQ(s.health().health(*c.server.identity, c.server.ports), c.afterTwo) << c.server.name;
    // Two passes need at least two real connections, which shows that the hung verdict came from
    // probing again and not from the first result.
    EXPECT_GE(hungVite->connections(), 2);

    // A server gone from the list loses its history at the end of the next pass.
    servers.erase(servers.begin() + 2);
    s.setServers(servers);
    ASSERT_TRUE(runToEnd(h, [&] { return s.probePorts(); }));
    // The table holds its own copies, so the erased server can still be asked about. Index 2 was
    // hung a moment ago and reads unknown again, while index 3 stayed in the list and keeps its
    // verdict.
    EXPECT_EQ(s.health().health(*cases[2].server.identity, cases[2].server.ports), Health::unknown);
    EXPECT_EQ(s.health().health(*cases[3].server.identity, cases[3].server.ports), Health::hung);
}

// ---- local models -------------------------------------------------------------------

// An Ollama that holds one model whose expiry never moves (unused from the
// first poll) and answers unloads; an LM Studio that holds one model.
struct ModelServers {
    // While shut, unloads wait for their answer: a second click then meets
    // the first still in flight, however fast the machine answers.
    test::Gate unloadAnswers;

    // Counts unloads that got past the gate. It goes up before the reply is sent, so a test that
    // sees it rise must still wait for the state to take in the answer.
    std::atomic<int> unloads{0};
    // The handler uses the gate and the counter through this. Both are declared earlier, so they
    // are destroyed after the server; keep that order.
    std::unique_ptr<ScriptedSocketServer> ollama =
        ScriptedSocketServer::tcp("127.0.0.1", [this](int fd, const std::string& request) {
            if (request.starts_with("POST /api/generate")) {
                unloadAnswers.pass();
                ++unloads;
                ScriptedSocketServer::sendAll(
                    fd, ScriptedSocketServer::httpReply(
                            200, R"({"model":"llama3:8b","done":true,"done_reason":"unload"})"));
                return;
            }
            // Every other request gets the same list, even after an unload. A model that
            // disappears from the state was therefore dropped by the state, not by this server.
            ScriptedSocketServer::sendAll(
                fd, ScriptedSocketServer::httpReply(
                        200, R"({"models":[{"name":"llama3:8b","model":"llama3:8b","size":4661224676,)"
                             R"("size_vram":4661224676,"expires_at":"2030-01-01T10:00:00Z"}]})"));
        });
    std::unique_ptr<ScriptedSocketServer> studio =
        ScriptedSocketServer::tcp("127.0.0.1", [](int fd, const std::string&) {
            ScriptedSocketServer::sendAll(
                fd, ScriptedSocketServer::httpReply(
                        200, R"({"object":"list","data":[{"id":"qwen2.5-7b","state":"loaded"}]})"));
        });

    // Runs before the members are destroyed, so a handler still waiting at a shut gate can finish
    // when a test ends early.
    ~ModelServers() { unloadAnswers.open(); }

    // Counts requests as received, unlike unloads, which counts those let through. It reads the
    // Ollama server, so it must not be called once that has been reset.
    int unloadRequests() const {
        int n = 0;
        for (const auto& r : ollama->requests())
            n += r.starts_with("POST /api/generate") ? 1 : 0;
        return n;
    }
};

AppState& startWithModels(StateHarness& h, const ModelServers& servers) {
    h.fakes.services().modelPorts = LocalModelPorts{servers.ollama->port(), servers.studio->port()};
    AppState& s = h.startHeld();
    s.setServers(
        {serverOn(201, servers.ollama->port(), "ollama"), serverOn(202, servers.studio->port(), "lms")});
    return s;
}

TEST(AppStateModelsLive, AutoUnloadFiresAtExactlyIdleAfter) {
    StateHarness h;
    ModelServers servers;
    AppState& s = startWithModels(h, servers);
    s.mutateSettings([](HavlornSettings& v) {
        v.localModels.autoUnload = true;
        v.localModels.idleAfter = 600;
    });
    const Timestamp first = h.fakes.time->now();
    s.pollLocalModelsIfDue();
    ASSERT_TRUE(h.until([&] { return s.localModels().size() == 2; }));
    EXPECT_EQ(s.localModelServers(),
              (std::vector<LocalModelProvider>{LocalModelProvider::ollama, LocalModelProvider::lmStudio}));
    for (const auto& m : s.localModels())
        EXPECT_EQ(m.lastActive, first) << m.id();

    // One second short: polled, nothing unloaded.
    h.fakes.time->advance(599);
    // Taken before the poll as a baseline. An empty unloading set is also true before anything has
    // happened, so the wait needs a new connection as well.
    const int polls = servers.ollama->connections();
    s.pollLocalModelsIfDue();
    ASSERT_TRUE(
        h.until([&] { return servers.ollama->connections() > polls && s.unloadingModels().empty(); }));
    // A check that something did not happen can pass too early, so pending work gets time to show
    // itself first.
    ManualTimekeeper::settle();
    EXPECT_EQ(servers.unloadRequests(), 0);

    // Exactly idleAfter: the Ollama model goes; LM Studio cannot unload and stays.
    h.fakes.time->advance(1);
    // 599 + 1 = 600 seconds since lastActive, equal to idleAfter, so the limit itself counts as
    // idle.
    s.pollLocalModelsIfDue();
    ASSERT_TRUE(h.until([&] { return servers.unloads == 1 && s.localModels().size() == 1; }));
    EXPECT_EQ(s.localModels()[0].model.provider, LocalModelProvider::lmStudio);
    ASSERT_TRUE(s.toast());
    EXPECT_FALSE(s.toast()->isError);
    EXPECT_NE(s.toast()->message.find("llama3:8b"), std::string::npos) << s.toast()->message;
}

TEST(AppStateModelsLive, TwoClicksSendOneRequestAndAnUnansweredUnloadIsTold) {
    StateHarness h;
    ModelServers servers;
    AppState& s = startWithModels(h, servers);
    s.pollLocalModelsIfDue();
    ASSERT_TRUE(h.until([&] { return s.localModels().size() == 2; }));
    // A copy, because the unload removes the entry from the state's list and the model is used
    // again afterwards.
    const LoadedModel model = s.localModels()[0].model;
    ASSERT_EQ(model.provider, LocalModelProvider::ollama);
    servers.unloadAnswers.shut();
    s.unloadModel(model);
    s.unloadModel(model);
    // Nothing is awaited between the clicks and this check, so unloadModel must enter the id
    // before it returns. The later waits for an empty set rely on that.
    EXPECT_EQ(s.unloadingModels(), (state::Keys{model.id()}));
    servers.unloadAnswers.open();
    ASSERT_TRUE(h.until([&] { return s.unloadingModels().empty(); }));
    EXPECT_EQ(servers.unloadRequests(), 1);
    EXPECT_EQ(s.localModels().size(), 1u);

    // The server gone: the unload fails and says so.
    const auto port = servers.ollama->port();
    servers.ollama.reset();
    LoadedModel gone = model;
    s.unloadModel(gone);
    // The id has to leave the set on failure too, or the model would stay marked as unloading.
    ASSERT_TRUE(h.until([&] { return s.unloadingModels().empty(); }));
    ASSERT_TRUE(s.toast()) << port;
    EXPECT_TRUE(s.toast()->isError);
    EXPECT_EQ(s.toast()->message, "Couldn't unload " + model.name + ". Ollama didn't answer.");
}

// ---- hooks --------------------------------------------------------------------------

TEST(AppStateHooksLive, AgentsHookedByTheRealInstallers) {
    StateHarness h;
    const auto claude = h.dir / "claude";
    const auto codex = h.dir / "codex";
    std::filesystem::create_directories(claude);
    std::filesystem::create_directories(codex);
    // Set before the default paths are asked for, so the installers write under the harness
    // directory and not into the configuration of whoever runs the tests.
    test::ScopedEnvironment env;
    env.set("CLAUDE_CONFIG_DIR", claude.string());
    env.set("CODEX_HOME", codex.string());
    // The tool beside the application, as a package installs it.
    const auto bin = h.dir / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(HAVLORN_CLI_PATH, bin / "havlorn");
    AppState& s = h.startHeld();
    const auto cli = s.bundledCLIPath();
    ASSERT_TRUE(cli);

    // Both directories exist but are empty, so a configuration directory alone does not make an
    // agent hooked.
    s.refreshHookedAgents();
    EXPECT_TRUE(s.hookedAgents().empty());
    HookInstaller claudeHooks(HookInstaller::defaultSettingsURL(), *cli, HookInstaller::Purpose::notify);
    claudeHooks.install();
    s.refreshHookedAgents();
    EXPECT_EQ(s.hookedAgents(), (state::Keys{std::string(AgentEventParser::claudeCodeName)}));
    CodexNotifyInstaller(CodexNotifyInstaller::defaultConfigURL(), *cli).install();
    s.refreshHookedAgents();
    EXPECT_EQ(s.hookedAgents(), (state::Keys{std::string(AgentEventParser::claudeCodeName),
                                             std::string(AgentEventParser::codexName)}));
    claudeHooks.remove();
    s.refreshHookedAgents();
    EXPECT_EQ(s.hookedAgents(), (state::Keys{std::string(AgentEventParser::codexName)}));
}

// ---- runaway CPU through the reaper -------------------------------------------------

TEST(AppStateRunawayLive, ABurningMemberQuitsItsTreeWithTheRuleAndItsFigure) {
    // Starts the harness at the real time, to match the live processes and the snapshot taken
    // below.
    StateHarness h(Timestamp::now());
    // Not held: a reap that stopped something ends with a pass of its own.
    AppState& s = h.start();
    // A minimum age of 0 lets a tree started moments ago qualify, and the override turns off the
    // dry run, which would leave the tree alive.
    s.mutateSettings([](HavlornSettings& v) {
        v.gracePeriod = 1;
        v.reaper.enabled = true;
        v.reaper.runawayCPU = true;
        v.reaper.runawayCPUPercent = 50;
        v.reaper.minimumAge = 0;
        v.reaper.dryRunOverride = false;
    });
    ASSERT_FALSE(s.dryRun());
    test::LiveTree tree("sleep 300 & (while :; do :; done) & wait");
    // Root shell, sleep and looping subshell make three. A ghost taken before they have all
    // started would lack members.
    ASSERT_TRUE(test::treeHas(tree.root(), 3));
    const auto ghost = test::ghostOfTree(tree.root());
    ASSERT_TRUE(ghost);
    s.setGhosts({*ghost});
    h.fakes.sampler->snapshot = ProcessEnumerator().snapshot(Timestamp::now(), true);
    // The burner is the member that is neither the root nor the sleep.
    std::optional<ProcessIdentity> burner;
    // The subshell can carry the root's name, so the root is excluded by pid and the sleep by
    // name. Members missing from the snapshot are skipped.
    for (const auto& m : ghost->members)
        if (const auto* r = h.fakes.sampler->snapshot[m.pid]; r && m.pid != tree.root() && r->name != "sleep")
            burner = m;
    ASSERT_TRUE(burner);

    Sample sample = test::sampleOf({});
    HogAlert hog;
    hog.identity = *burner;
    hog.name = "sh";
    // A made-up figure above the 50 percent limit. It is expected unchanged in the kill log, and
    // 98.5 is exact in binary, so plain equality works.
    hog.cpuPercent = 98.5;
    sample.runawayCPU = {hog};
    ASSERT_TRUE(runToEnd(h, [&] { return s.raiseToolAlerts(sample); }));
    EXPECT_TRUE(h.until([&] { return tree.groupGone(); }));
    const auto entries = KillLog(h.appSupport()).entries();
    ASSERT_EQ(entries.size(), 1u);
    // The alert named the burner, but the log has one entry, for the root of the tree.
    EXPECT_EQ(entries[0].pid, tree.root());
    EXPECT_EQ(entries[0].trigger, KillLogEntry::Trigger::reaper);
    EXPECT_EQ(entries[0].rule, std::string(RunawayCPUWatchdog::logRule));
    EXPECT_EQ(entries[0].cpuPercent, 98.5);
    EXPECT_EQ(entries[0].result, "stopped");
    ASSERT_EQ(h.fakes.notifications->reaps.size(), 1u);
    EXPECT_FALSE(h.fakes.notifications->reaps[0].dryRun);

    // With the rule off the same alert stops nothing.
    test::LiveTree spared("(while :; do :; done) & wait");
    ASSERT_TRUE(test::treeHas(spared.root(), 2));
    // The reaper itself stays enabled, so this switch alone must hold it back.
    s.mutateSettings([](HavlornSettings& v) { v.reaper.runawayCPU = false; });
    s.setGhosts({*test::ghostOfTree(spared.root())});
    // The first burner is dead, so the alert must name a live member. The sample holds a copy of
    // the alert and has to be filled again.
    hog.identity = test::ghostOfTree(spared.root())->members.back();
    sample.runawayCPU = {hog};
    ASSERT_TRUE(runToEnd(h, [&] { return s.raiseToolAlerts(sample); }));
    EXPECT_FALSE(spared.groupGone());
    EXPECT_EQ(KillLog(h.appSupport()).entries().size(), 1u);
}

} // namespace
} // namespace havlorn
