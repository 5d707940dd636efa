// The operations against the real tool: agent events written by the real
// `havlorn notify`, and an assistant's request made through the real
// `havlorn mcp`, confirmed in the state and carried out on a real process.
#include "Havlorn/State/support/LiveTrees.h"

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornLogic/agent-events/AgentEventInbox.h"
#include "HavlornLogic/agent-events/AgentNotifyCopy.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/mcp/MCPQuitInbox.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "common/PrivateUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace havlorn {
namespace {

using test::StateHarness;
using Category = NotificationPort::Category;

std::string hookFixture(const std::string& name) {
    return readWholeFile(std::filesystem::path(HAVLORN_FIXTURES_DIR) / "hooks" / name).value_or("");
}

// Runs `havlorn notify` to its end with the payload on standard input.
void notify(const StateHarness& h, const std::vector<std::string>& args, const std::string& payload) {
    std::vector<std::string> argv{HAVLORN_CLI_PATH, "notify"};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ChildProcess tool(argv, (h.dir / "notify.log").string(), h.toolEnvironment(), payload);
    ASSERT_EQ(tool.wait(60), 0) << test::readFileOrEmpty((h.dir / "notify.log").string());
}

// One round of the event loop that found events, to its end: the inbox was
// emptied on the I/O pool, and what came out was received (and posted) on
// the GUI thread.
void round(StateHarness& h) {
    h.fakes.time->advance(AppState::eventPeriod);
    ASSERT_TRUE(h.until([&] { return !AgentEventInbox(h.appSupport()).hasEvents(); }));
    h.state->ioPool().waitForDone();
    ManualTimekeeper::settle();
}

// Rounds with nothing to drain for `seconds` of the state's clock: only the
// parked approvals come due.
void quietRounds(StateHarness& h, double seconds) {
    h.fakes.time->advance(seconds);
    ManualTimekeeper::settle();
}

// Every window is measured on the state's clock from the round that drained
// the event; the tool's own stamp only has to be fresh.
TEST(AppStateEventsLive, ApprovalParkedThenDueAndWaitingAfterFinishedHeldBack) {
    StateHarness h(Timestamp::now());
    h.fakes.sampler->holdSamples = true;
    AppState& s = h.start();
    s.updateAgentNotifyRules([](AgentNotifyRules& r) {
        r.finished = true;
        r.needsApproval = true;
        r.approvalDelay = 15;
        r.onlyWhenAway = true;
    });
    // The agent runs in a terminal: its ancestry is known from the last sample.
    const auto terminal = test::ownRecord(4000, "gnome-terminal-server");
    const auto agent = test::ownRecord(4242, "claude", 4000);
    s.updateSessions(test::sampleOf({terminal, agent}));
    auto& posted = h.fakes.notifications->posted;

    // Received at the round's time R, due at R + 15: the rounds at R + 14
    // and R + 16 fall on either side.
    notify(h, {"--agent", "claude-code", "--pid", "4242"}, hookFixture("claude-code-permission.json"));
    round(h);
    EXPECT_TRUE(posted.empty()) << "parked for the delay";
    quietRounds(h, 14);
    EXPECT_TRUE(posted.empty()) << "one round short of the delay";
    quietRounds(h, AppState::eventPeriod);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].category, Category::agentApproval);
    EXPECT_TRUE(posted[0].id.starts_with("agent-approval-")) << posted[0].id;
    EXPECT_EQ(posted[0].agentPID, 4242);
    EXPECT_EQ(posted[0].title, "Claude Code needs your approval");

    // The terminal in front: a finished turn is held back, yet it counts.
    h.fakes.desktop->bringForward(4000, "org.gnome.Terminal");
    notify(h, {"--agent", "claude-code", "--pid", "4242"}, hookFixture("claude-code-stop.json"));
    round(h);
    EXPECT_EQ(posted.size(), 1u);
    // Away again, one round later: inside the 10 s repeat window, still dropped.
    h.fakes.desktop->bringForward(std::nullopt);
    notify(h, {"--agent", "claude-code", "--pid", "4242"}, hookFixture("claude-code-stop.json"));
    round(h);
    EXPECT_EQ(posted.size(), 1u) << "the 10 s repeat window";
    // The idle notice after a finished turn is held back too.
    quietRounds(h, 20);
    notify(h, {"--agent", "claude-code", "--pid", "4242"}, hookFixture("claude-code-idle.json"));
    round(h);
    EXPECT_EQ(posted.size(), 1u) << "waiting within 600 s of a finish";
    // A finished turn past the repeat window is posted.
    notify(h, {"--agent", "claude-code", "--pid", "4242"}, hookFixture("claude-code-stop.json"));
    round(h);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].category, Category::agentFinished);
    EXPECT_TRUE(posted[1].id.starts_with("agent-finished-"));
}

// The state on the live sampler, with a short grace and the MCP server on.
AppState& startWithMCP(StateHarness& h) {
    test::useLiveSampler(h);
    AppState& s = h.start();
    s.mutateSettings([](HavlornSettings& v) { v.gracePeriod = 1; });
    s.setMCPEnabled(true);
    return s;
}

// Events that found the inbox full are told once, by the round that drains
// the inbox, while agent notifications are on.
TEST(AppStateEventsLive, EventsTheInboxCouldNotKeepAreToldOnce) {
    StateHarness h(Timestamp::now());
    h.fakes.sampler->holdSamples = true;
    AppState& s = h.start();
    s.updateAgentNotifyRules([](AgentNotifyRules& r) { r.finished = true; });
    const AgentEventInbox inbox(h.appSupport());
    int n = 0;
    const auto next = [&] {
        return AgentEvent("E" + std::to_string(n++), Timestamp::now(), "Codex", AgentEventKind::finished);
    };
    while (!inbox.looksFull())
        inbox.append(next());
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW(inbox.append(next()), AgentEventInbox::Full);

    auto& posted = h.fakes.notifications->posted;
    const auto told = [&] {
        return std::count_if(posted.begin(), posted.end(),
                             [](const auto& p) { return p.title == AgentNotifyCopy::lostTitle(); });
    };
    round(h);
    ASSERT_EQ(told(), 1);
    const auto it = std::find_if(posted.begin(), posted.end(),
                                 [](const auto& p) { return p.title == AgentNotifyCopy::lostTitle(); });
    EXPECT_EQ(it->body, "3 agent events came while Havlorn's inbox was full and were not kept.");

    inbox.append(next());
    round(h);
    EXPECT_EQ(told(), 1) << "told once";
}

TEST(AppStateMCPLive, AConfirmedRequestThroughTheRealServerStopsTheProcess) {
    StateHarness h(Timestamp::now());
    AppState& s = startWithMCP(h);
    test::LiveTree tree("exec sleep 300");
    ASSERT_TRUE(test::treeHas(tree.root(), 1));

    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"request_quit","arguments":{"pid":)" +
        std::to_string(tree.root()) + "}}}\n";
    test::ChildProcess server({HAVLORN_CLI_PATH, "mcp"}, (h.dir / "mcp.log").string(), h.toolEnvironment(),
                              call);
    ASSERT_EQ(server.wait(60), 0) << test::readFileOrEmpty((h.dir / "mcp.log").string());
    ASSERT_EQ(MCPQuitInbox(h.appSupport()).pending().size(), 1u)
        << test::readFileOrEmpty((h.dir / "mcp.log").string());

    // A pass sees the process, then the poll takes the request; a request
    // that came while a pass was listing waits for the next one.
    bool passing = false;
    ASSERT_TRUE(h.until([&] {
        if (s.mcpPrompt()) return true;
        if (!passing) {
            passing = true;
            [](AppState& state, bool& running) -> Task {
                co_await state.refresh();
                running = false;
            }(s, passing);
        }
        return false;
    }));
    EXPECT_EQ(s.mcpPrompt()->title, "PID " + std::to_string(tree.root()));
    ASSERT_TRUE(s.mcpPrompt()->target);
    EXPECT_EQ(s.mcpPrompt()->target->pid, tree.root());

    s.confirmMCPPrompt();
    const std::string key = "mcp:" + std::to_string(tree.root());
    ASSERT_TRUE(h.until([&] { return s.killing().contains(key); }));
    ASSERT_TRUE(h.until([&] { return s.killing().empty(); }));
    EXPECT_TRUE(h.until([&] { return tree.groupGone(); }));
    ASSERT_TRUE(h.until([&] { return MCPQuitInbox(h.appSupport()).pending().empty(); }));
    const auto bytes = readWholeFile(MCPQuitInbox(h.appSupport()).url()).value_or("");
    EXPECT_NE(bytes.find("\"confirmed\""), std::string::npos) << bytes;
    const auto entries = KillLog(h.appSupport()).entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].trigger, KillLogEntry::Trigger::mcp);
    EXPECT_EQ(entries[0].origin, "MCP");
    EXPECT_EQ(entries[0].pid, tree.root());
    bool confirmedLine = false;
    for (const auto& e : MCPRequestLog(h.appSupport()).entries(Timestamp::now()))
        confirmedLine = confirmedLine || (e.summary == "pid " + std::to_string(tree.root()) &&
                                          e.result == "confirmed in the app");
    EXPECT_TRUE(confirmedLine);
}

// A free loopback port: bound, read and let go.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A listener on the loopback port that says nothing.
std::string listenerScript(std::uint16_t port) {
    return "exec /usr/bin/python3 -c 'import socket,time\n"
           "s=socket.socket()\n"
           "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
           "s.bind((\"127.0.0.1\"," +
           std::to_string(port) + "))\ns.listen()\ntime.sleep(300)'";
}

// Passes until the listener on the port is listed as this process.
bool listed(StateHarness& h, std::uint16_t port, pid_t pid) {
    AppState& s = *h.state;
    return h.until([&] {
        bool passed = false;
        [](AppState& state, bool& done) -> Task {
            co_await state.refresh();
            done = true;
        }(s, passed);
        if (!h.until([&] { return passed; })) return false;
        for (const auto& server : s.servers())
            if (server.pid == pid &&
                std::find(server.ports.begin(), server.ports.end(), port) != server.ports.end())
                return true;
        return false;
    });
}

// The real `havlorn mcp` asks for whatever listens on the port to be stopped.
void requestPort(const StateHarness& h, std::uint16_t port, int id) {
    const std::string call =
        R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
        R"(,"method":"tools/call","params":{"name":"request_quit","arguments":{"port":)" +
        std::to_string(port) + "}}}\n";
    test::ChildProcess server({HAVLORN_CLI_PATH, "mcp"}, (h.dir / "mcp.log").string(), h.toolEnvironment(),
                              call);
    ASSERT_EQ(server.wait(60), 0) << test::readFileOrEmpty((h.dir / "mcp.log").string());
}

// Polls until the request is the prompt: a poll still reading the inbox from
// before the request came skips the next ask, and the clock stands still.
bool taken(StateHarness& h) {
    return h.until([&] {
        h.state->answerMCPInbox();
        return h.state->mcpPrompt().has_value();
    });
}

TEST(AppStateMCPLive, APortRequestStopsTheLoopbackListenerItNamedAndNoOther) {
    StateHarness h(Timestamp::now());
    AppState& s = startWithMCP(h);

    const std::uint16_t port = freePort();
    test::LiveTree first(listenerScript(port));
    ASSERT_TRUE(listed(h, port, first.root()));
    requestPort(h, port, 1);
    ASSERT_TRUE(taken(h));
    EXPECT_EQ(s.mcpPrompt()->title, "python3 on port " + std::to_string(port));
    ASSERT_TRUE(s.mcpPrompt()->target);
    EXPECT_EQ(s.mcpPrompt()->target->pid, first.root());
    s.confirmMCPPrompt();
    ASSERT_TRUE(h.until([&] { return first.groupGone(); }));
    ASSERT_TRUE(h.until([&] { return KillLog(h.appSupport()).entries().size() == 1; }));
    EXPECT_EQ(KillLog(h.appSupport()).entries()[0].pid, first.root());
    // The assistant asked and the user confirmed: logged as such, and the
    // answer's line names the port as the request's did.
    EXPECT_EQ(KillLog(h.appSupport()).entries()[0].trigger, KillLogEntry::Trigger::mcp);
    ASSERT_TRUE(h.until([&] { return MCPRequestLog(h.appSupport()).entries(Timestamp::now()).size() == 2; }));
    std::vector<std::string> results;
    for (const auto& e : MCPRequestLog(h.appSupport()).entries(Timestamp::now())) {
        EXPECT_EQ(e.summary, "port " + std::to_string(port)) << e.result;
        results.push_back(e.result);
    }
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].starts_with("needs confirmation ")) << results[0];
    EXPECT_EQ(results[1], "confirmed in the app");

    // Bound to the listener that was there when asked; another one took the
    // port before the answer: it is left alone.
    test::LiveTree second(listenerScript(port));
    ASSERT_TRUE(listed(h, port, second.root()));
    requestPort(h, port, 2);
    ASSERT_TRUE(taken(h)) << readWholeFile(MCPQuitInbox(h.appSupport()).url()).value_or("");
    ASSERT_EQ(s.mcpPrompt()->target->pid, second.root());
    ::kill(-second.root(), SIGKILL);
    ASSERT_TRUE(h.until([&] { return second.groupGone(); }));
    test::LiveTree third(listenerScript(port));
    ASSERT_TRUE(listed(h, port, third.root()));
    s.confirmMCPPrompt();
    ASSERT_TRUE(h.until([&] { return s.toast() && s.toast()->message == AppState::nothingMatches; }))
        << (s.toast() ? s.toast()->message : "no toast");
    EXPECT_TRUE(s.toast()->isError);
    EXPECT_TRUE(s.killing().empty());
    EXPECT_FALSE(third.groupGone());
    EXPECT_EQ(KillLog(h.appSupport()).entries().size(), 1u);
}

// The stop an assistant asked for ends the listener, but its heir still
// listens: the toast says who holds the port, as an error, and the kill log
// records the port as held.
TEST(AppStateMCPLive, AStopWhosePortLivesOnSaysWhoHoldsIt) {
    StateHarness h(Timestamp::now());
    AppState& s = startWithMCP(h);

    const std::string files = (h.dir / "hands-on").string();
    test::LiveTree tree("exec /usr/bin/python3 '" + std::string(HAVLORN_FIXTURES_DIR) +
                        "/net/hands_on.py' '" + files + "'");
    std::uint16_t port = 0;
    ASSERT_TRUE(h.until([&] {
        return (port = static_cast<std::uint16_t>(
                    std::atoi(test::readFileOrEmpty(files + ".port").c_str()))) > 0;
    }));
    ASSERT_TRUE(listed(h, port, tree.root()));
    requestPort(h, port, 1);
    ASSERT_TRUE(taken(h));
    s.confirmMCPPrompt();
    ASSERT_TRUE(h.until([&] { return tree.rootEnded() && s.killing().empty() && s.toast(); }));
    pid_t heir = 0;
    ASSERT_TRUE(
        h.until([&] { return (heir = std::atoi(test::readFileOrEmpty(files + ".heir").c_str())) > 0; }));
    EXPECT_EQ(s.toast()->message, "Stopped it, but port " + std::to_string(port) +
                                      " is still held by python3 (pid " + std::to_string(heir) + ").");
    EXPECT_TRUE(s.toast()->isError);
    const auto entries = KillLog(h.appSupport()).entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pid, tree.root());
    EXPECT_EQ(entries[0].result, "partly stopped");
    EXPECT_EQ(entries[0].heldPorts, (std::vector<PortHolder>{{port, heir, "python3"}}));
}

} // namespace
} // namespace havlorn
