// The session and server views against real peers: a python web server in
// a linked git worktree stopped from its row, another user's listener shown
// locked, a session of real processes quit from the Agents tab, an
// assistant's request made through the real `havlorn mcp` answered in the
// popover both ways, an idle model unloaded from a loopback stand-in for
// Ollama, and a terminal that cannot start told in a toast.
#include "Havlorn/Model/RowKitModel.h"
#include "Havlorn/State/support/LiveTrees.h"
#include "Havlorn/Views/Agents/AgentPages.h"
#include "Havlorn/Views/Agents/AgentTabs.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/Agents/SessionSheetViews.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/PromptSlotView.h"
#include "Havlorn/Views/TabSectionView.h"
#include "Havlorn/Views/Vitals/PopoverVitalsTab.h"
#include "Havlorn/Views/support/PopoverHarness.h"

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ScriptedSocketServer.h"
#include "HavlornLogic/foundation/SecretMasker.h"
#include "HavlornLogic/mcp/MCPQuitInbox.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"
#include "common/PrivateUser.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

using namespace havlorn;
using namespace havlorn::test;

namespace {

namespace fs = std::filesystem;

// Starts the coroutine that `start` makes and keeps the harness's loop turning until it has
// finished. The result is false when the harness stops waiting first, so callers assert it or try
// again.
template <typename Start> bool runToEnd(StateHarness& h, Start start) {
    bool done = false;
    // Captures nothing on purpose. The closure is a temporary that is gone after this statement,
    // while a suspended coroutine lives on; `start` is moved into the coroutine's own frame as a
    // parameter, where a capture would dangle.
    [](Start start, bool& done) -> Task {
        co_await start();
        done = true;
    }(std::move(start), done);
    return h.until([&] { return done; });
}

// Picks a loopback port by binding to port 0, which makes the kernel choose an unused one, and
// reading the choice back with getsockname. The socket is closed again so that the caller's own
// server can bind the number.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // The kernel reports the port in network byte order; callers print it and compare it as a
    // plain number.
    return ntohs(address.sin_port);
}

// Python's own web server on the loopback port; extra words are ignored.
std::string webServer(std::uint16_t port, const std::string& extra = "") {
    // The port is sys.argv[1]. Later words are never read by the script but stay visible in the
    // process's command line, which is where the first test plants its token. The script uses
    // double quotes only, since the shell gets it inside single quotes.
    return "/usr/bin/python3 -c 'import sys,http.server as h\n"
           "h.ThreadingHTTPServer((\"127.0.0.1\",int(sys.argv[1])),h.SimpleHTTPRequestHandler).serve_forever("
           ")' " +
           std::to_string(port) + " " + extra;
}

// Runs git through a shell inside `dir`. Only the first "git " is added here, so a chain has to
// repeat it, as in "init ... && git commit ...". Author and committer are given because a commit
// needs both, and HOME points into the test folder so that no personal git configuration takes
// part.
void git(const fs::path& dir, const std::string& args) {
    const auto [code, out] =
        ChildProcess::run({"/bin/sh", "-c", "cd '" + dir.string() + "' && git " + args}, 120,
                          {{"GIT_AUTHOR_NAME", "t"},
                           {"GIT_AUTHOR_EMAIL", "t@t"},
                           {"GIT_COMMITTER_NAME", "t"},
                           {"GIT_COMMITTER_EMAIL", "t@t"},
                           {"HOME", dir.string()}});
    // A fatal assertion returns from this helper only; the calling test carries on with the
    // failure recorded.
    ASSERT_EQ(code, 0) << args << ": " << out;
}

// Refreshes until the server on the port is listed; it, or nothing.
// The server on `port`, with its owner unless `withOwner` is false: a process
// that started after a pass listed the table and was listening by the time
// the pass read the sockets is an owner the pass cannot name; the next does.
std::optional<DevServer> listed(StateHarness& h, std::uint16_t port, bool withOwner = true) {
    AppState& s = *h.state;
    std::optional<DevServer> found;
    // Each round is a whole refresh followed by a fresh look at the list, so a server that starts
    // slowly is found in a later round.
    h.until([&] {
        if (!runToEnd(h, [&] { return s.refresh(); })) return false;
        // Forgets the previous round's match, so a server that has left the list is not returned
        // from an older pass.
        found.reset();
        for (const auto& server : s.servers())
            if (std::find(server.ports.begin(), server.ports.end(), port) != server.ports.end())
                found = server;
        return found && (!withOwner || found->identity);
    });
    return found;
}

// One connection attempt on loopback. It succeeds only once something listens there, so callers
// poll it to learn that a server is up without going through the app.
bool accepting(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The live sampler with the test agent's signature: a copy of the shell
// under its name is a session root.
void useLiveSamplerWithTestAgent(StateHarness& h) {
    const auto appSupport = h.appSupport();
    const auto home = h.dir.path().string();
    // The folder paths are captured by value, so the factory does not depend on this function's
    // locals whenever the executor runs it.
    h.fakes.services().sampler = std::make_unique<SamplerExecutor>([appSupport, home] {
        auto config = Sampler::live(appSupport, home, std::nullopt);
        // Only the signatures are swapped for the fixture's; the rest of the configuration stays
        // that of the live sampler.
        config.engine = SignatureEngine::fromData(
            readWholeFile(fs::path(HAVLORN_FIXTURES_DIR) / "ghosts" / "live-signatures.json").value_or(""));
        return std::make_unique<Sampler>(std::move(config));
    });
    // The assignment above destroyed the executor that was there before, so the harness's pointer
    // to the fake is cleared as well.
    h.fakes.sampler = nullptr;
}

// Brings the popover to a tab as a user does, with a click on the tab bar. Events are settled
// first so that the item has its place before it is clicked. Focus then goes to the view itself,
// because the tests go on to press Escape and Return there.
void openOn(PopoverView& view, PopoverTab tab) {
    view.show();
    settleViews();
    QTest::mouseClick(view.tabBar()->item(tab), Qt::LeftButton);
    view.setFocus();
    settleViews();
}

} // namespace

TEST(SessionViewsLive, aWorktreeServerIsNamedProbedCopiedMaskedAndStoppedFromItsRow) {
    StateHarness h(Timestamp::now());
    useLiveSampler(h);
    AppState& state = h.start();
    state.mutateSettings([](HavlornSettings& v) {
        v.gracePeriod = 1;
        v.onboardingDone = true;
    });
    const fs::path repo = h.dir / "shop";
    fs::create_directories(repo);
    // The empty commit is needed: a new worktree branch has to start from an existing commit.
    git(repo, "init -q -b main && git commit -q --allow-empty -m start");
    // The path is relative to the repository, so the worktree lands beside `shop`, at the folder
    // the server is started in below.
    git(repo, "worktree add -q -b feature-x ../feature-x");
    const auto port = freePort();
    // `exec` puts Python in the shell's place, so the tree's root pid is the server's own. The
    // kill log entry is compared with that pid at the end.
    LiveTree tree("cd '" + (h.dir / "feature-x").string() + "' && exec " +
                  webServer(port, "--token s3cret-token-value"));

    const auto server = listed(h, port);
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->canKill());
    AppStatePopoverOps ops(state);
    ProjectsPage page(state, ops);
    page.show();
    settleViews();
    auto* row = page.row(server->id);
    ASSERT_NE(row, nullptr);
    // The row is named after the worktree's folder, here the same word as its branch, and only the
    // help text leads back to the main repository, `shop`.
    EXPECT_EQ(row->model().nameLine, ServerRowModel::NameLine::repo);
    EXPECT_EQ(row->model().name, "feature-x");
    EXPECT_EQ(row->model().branch, "feature-x");
    EXPECT_EQ(row->model().nameHelp, "Worktree of shop");

    // Health comes from a separate probe, not from the refresh that listed the server. The row
    // already on the page has to pick it up.
    ASSERT_TRUE(runToEnd(h, [&] { return state.probePorts(); }));
    settleViews();
    EXPECT_EQ(row->model().health, PortHealthTracker::Health::responding);

    row->run(ServerRowModel::MenuAction::copyCommand);
    // Fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(h.shell.calls.empty());
    const auto copied = h.shell.calls.back();
    EXPECT_TRUE(copied.starts_with("clipboard:")) << copied;
    EXPECT_EQ(copied.find("s3cret-token-value"), std::string::npos) << copied;
    // The flag itself must survive with the mask in place of its value; dropping the whole
    // argument would pass the check above but not this one.
    EXPECT_NE(copied.find("--token " + std::string(SecretMasker::maskText)), std::string::npos) << copied;

    row->run(ServerRowModel::MenuAction::kill);
    // The id is in killing() only while the stop runs. The test waits to see it there before it
    // looks for the spinner, and afterwards waits for the set to empty and the toast to appear.
    ASSERT_TRUE(h.until([&] { return state.killing().contains(server->id); }));
    settleViews();
    EXPECT_EQ(row->model().stopSlot, ServerRowModel::StopSlot::spinner);
    ASSERT_TRUE(h.until([&] { return state.killing().empty() && state.toast(); }));
    EXPECT_TRUE(h.until([&] { return tree.groupGone(); }));
    const auto entries = KillLog(h.appSupport()).entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pid, tree.root());
}

TEST(SessionViewsLive, anotherUsersListenerIsLockedWithoutAMenu) {
    StateHarness h(Timestamp::now());
    useLiveSampler(h);
    const auto port = freePort();
    // setpriv changes the user and then becomes the web server, so the listener really runs under
    // another uid. That takes the privilege to change ids.
    LiveTree tree("exec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " + webServer(port));
    // Other users' listeners are scanned once a minute: listening before the first pass.
    ASSERT_TRUE(h.until([&] { return accepting(port); }));
    AppState& state = h.start();
    // Passing false accepts a server without an identity: waiting for the owner of another user's
    // process could use up the whole wait.
    const auto server = listed(h, port, false);
    ASSERT_TRUE(server);
    EXPECT_FALSE(server->ownedByCurrentUser);
    AppStatePopoverOps ops(state);
    ProjectsPage page(state, ops);
    page.show();
    settleViews();
    auto* row = page.row(server->id);
    ASSERT_NE(row, nullptr);
    // A locked server keeps its row, but the lock takes the place of the stop control, the menu is
    // empty and the row is drawn at half strength.
    EXPECT_EQ(row->model().stopSlot, ServerRowModel::StopSlot::lock);
    ASSERT_TRUE(row->model().lockReason);
    EXPECT_EQ(lockShortLabel(row->model().lockReason->kind()), "Another user");
    EXPECT_TRUE(row->model().menu.empty());
    EXPECT_EQ(row->model().opacity, 0.5);
}

TEST(SessionViewsLive, aSessionQuitFromTheAgentsTabEndsTheRootAndItsServer) {
    StateHarness h(Timestamp::now());
    useLiveSamplerWithTestAgent(h);
    AppState& state = h.start();
    state.mutateSettings([](HavlornSettings& v) {
        v.gracePeriod = 1;
        v.onboardingDone = true;
    });
    const auto port = freePort();
    const auto agent = h.dir / "bin" / "ghosttestagent";
    fs::create_directories(agent.parent_path());
    // copy_file carries the permission bits over, so the copy can be executed like the shell it
    // came from.
    fs::copy_file("/bin/sh", agent);
    const auto script = h.dir / "agent.sh";
    // The server runs in the background and `wait` keeps the shell alive above it; without `wait`
    // the session's root would exit at once. The temporary stream is closed at the end of the
    // statement, so the script is complete before it is run.
    std::ofstream(script) << webServer(port) << " &\nwait\n";
    LiveTree tree("exec '" + agent.string() + "' '" + script.string() + "'");
    ASSERT_TRUE(listed(h, port));
    // Being listed as a server does not yet mean being attached to a session, so refreshing goes
    // on until the root is there with at least one child.
    ASSERT_TRUE(h.until([&] {
        if (!runToEnd(h, [&] { return state.refresh(); })) return false;
        return !state.sessions().empty() && state.sessions()[0].pid == tree.root() &&
               !state.sessions()[0].children.empty();
    }));
    // Held as a copy, because later refreshes may replace the list.
    const AgentSession session = state.sessions()[0];

    AppStatePopoverOps ops(state);
    PopoverView view(state, ops);
    openOn(view, PopoverTab::agents);
    auto* tab = dynamic_cast<AgentsTabView*>(view.section()->content());
    ASSERT_NE(tab, nullptr);
    auto* row = tab->row(PopoverController::sessionKey(session));
    ASSERT_NE(row, nullptr);
    // The button does not quit anything by itself. It raises a prompt in the state, and the
    // popover shows that prompt as a sheet in its slot.
    QTest::mouseClick(row->findChild<QAbstractButton*>("quitSessionButton"), Qt::LeftButton);
    ASSERT_TRUE(h.until([&] { return state.sessionPrompt().has_value(); }));
    settleViews();
    auto* sheet = dynamic_cast<SessionQuitSheet*>(view.promptSlot()->sheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->model().canQuit);
    ASSERT_EQ(sheet->model().stopped.size(), 2u) << "the root and its server";
    EXPECT_EQ(sheet->model().stopped[1].trailing, ":" + std::to_string(port));

    // The main window's row shows its spinner while the quit runs.
    AgentsPage page(state, ops);
    page.show();
    settleViews();
    // The spinner may come and go between two polls, so it is caught from the change signal and
    // remembered. `probe` is the context of both the connection and the timer; being declared
    // last, it is destroyed first and ends them before the locals they refer to are gone.
    bool spun = false;
    QObject probe;
    QObject::connect(&state, &AppState::changed, &probe, [&](StateField f) {
        // A session's key in killing() is made from its root pid: for pid 4321 it is
        // "session:4321".
        if (f == StateField::killing && state.killing().contains("session:" + std::to_string(tree.root())))
            QTimer::singleShot(0, &probe, [&] {
                // Looked up one turn of the event loop later, when the page has had its own chance
                // to handle the same change. `spun ||` keeps an earlier sighting when a later look
                // finds no spinner.
                if (auto* r = page.row(session.id()))
                    spun = spun || r->model().trailing == SessionRowModel::Trailing::spinner;
            });
    });
    press(&view, Qt::Key_Return);
    ASSERT_TRUE(h.until([&] { return state.killing().empty() && state.toast(); }));
    EXPECT_TRUE(h.until([&] { return tree.groupGone(); }));
    EXPECT_TRUE(state.toast()->message.starts_with("Quit the ")) << state.toast()->message;
    EXPECT_TRUE(spun);
}

TEST(SessionViewsLive, anAssistantsRequestIsDeniedWithEscapeAndConfirmedWithReturn) {
    StateHarness h(Timestamp::now());
    useLiveSampler(h);
    AppState& state = h.start();
    state.mutateSettings([](HavlornSettings& v) {
        v.gracePeriod = 1;
        v.onboardingDone = true;
    });
    state.setMCPEnabled(true);
    AppStatePopoverOps ops(state);
    PopoverView view(state, ops);
    openOn(view, PopoverTab::overview);
    LiveTree tree("exec sleep 300");
    ASSERT_TRUE(treeHas(tree.root(), 1));
    // One JSON-RPC message on one line; the newline ends it, as MCP requires over standard input.
    // The pid goes in as a bare number, and the three braces close `arguments`, `params` and the
    // message.
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"request_quit","arguments":{"pid":)" +
        std::to_string(tree.root()) + "}}}\n";
    // Sends one request through the real program and returns with its sheet open in the popover.
    // The program has to exit with 0 before the app looks, so the request is already filed when
    // the refresh runs.
    const auto ask = [&] {
        ChildProcess server({HAVLORN_CLI_PATH, "mcp"}, (h.dir / "mcp.log").string(), h.toolEnvironment(),
                            call);
        ASSERT_EQ(server.wait(60), 0) << readFileOrEmpty((h.dir / "mcp.log").string());
        ASSERT_TRUE(runToEnd(h, [&] { return state.refresh(); }));
        ASSERT_TRUE(h.until([&] { return state.mcpPrompt().has_value(); }));
        settleViews();
        ASSERT_NE(dynamic_cast<MCPConfirmSheet*>(view.promptSlot()->sheet()), nullptr);
    };

    ask();
    press(&view, Qt::Key_Escape);
    // An answered request is no longer pending. The prompt must be gone too and the process still
    // running, and the inbox file must hold the answer that the assistant can read.
    ASSERT_TRUE(h.until([&] { return MCPQuitInbox(h.appSupport()).pending().empty(); }));
    EXPECT_FALSE(state.mcpPrompt());
    EXPECT_FALSE(tree.rootEnded());
    const auto inbox = readWholeFile(MCPQuitInbox(h.appSupport()).url()).value_or("");
    EXPECT_NE(inbox.find("\"denied\""), std::string::npos) << inbox;
    // The log line may land after the inbox answer.
    EXPECT_TRUE(h.until([&] {
        for (const auto& e : MCPRequestLog(h.appSupport()).entries(Timestamp::now()))
            if (e.result == "denied in the app") return true;
        return false;
    }));

    // The same request made a second time raises a new sheet, so an earlier denial does not settle
    // later ones. This time Return ends the whole group.
    ask();
    press(&view, Qt::Key_Return);
    EXPECT_TRUE(h.until([&] { return tree.groupGone(); }));
}

namespace {

// An Ollama that holds one model and answers unloads.
struct OllamaStandIn {
    std::unique_ptr<ScriptedSocketServer> server =
        ScriptedSocketServer::tcp("127.0.0.1", [](int fd, const std::string& request) {
            if (request.starts_with("POST /api/generate")) {
                ScriptedSocketServer::sendAll(
                    fd, ScriptedSocketServer::httpReply(
                            200, R"({"model":"llama3:8b","done":true,"done_reason":"unload"})"));
                return;
            }
            ScriptedSocketServer::sendAll(
                fd, ScriptedSocketServer::httpReply(
                        200, R"({"models":[{"name":"llama3:8b","model":"llama3:8b","size":4661224676,)"
                             R"("size_vram":4661224676,"expires_at":"2030-01-01T10:00:00Z"}]})"));
        });
    // Counts from the recorded requests, so a second unload sent by mistake would show as 2.
    int unloads() const {
        int n = 0;
        for (const auto& r : server->requests())
            n += r.starts_with("POST /api/generate") ? 1 : 0;
        return n;
    }
};

} // namespace

TEST(SessionViewsLive, anIdleModelOnAStandInIsUnloadedWithOneRequest) {
    StateHarness h;
    OllamaStandIn ollama;
    h.fakes.services().modelPorts = LocalModelPorts{ollama.server->port(), freePort()};
    AppState& state = h.startHeld();
    state.mutateSettings([](HavlornSettings& v) {
        v.localModels.idleAfter = 600;
        v.onboardingDone = true;
    });
    DevServer server;
    server.identity = ProcessIdentity{201, 1};
    server.pid = 201;
    server.id = "201@1";
    server.ports = {ollama.server->port()};
    server.name = "ollama";
    server.ownedByCurrentUser = true;
    state.setServers({server});
    state.pollLocalModelsIfDue();
    ASSERT_TRUE(h.until([&] { return state.localModels().size() == 1; }));
    // Moves the fake clock by exactly the idleAfter set above, 600, which is already enough for
    // the model to count as idle.
    h.fakes.time->advance(600);
    AppStatePopoverOps ops(state);
    PopoverView view(state, ops);
    openOn(view, PopoverTab::memory);
    auto* body = dynamic_cast<PopoverVitalsTab*>(view.section()->content());
    // The memory tools sit below the vitals in the same tab, so they are reached through it; a
    // body of another type leaves `tab` null for the assertion.
    auto* tab = body ? body->below<MemoryToolsTabView>() : nullptr;
    ASSERT_NE(tab, nullptr);
    tab->section()->update();
    settleViews();
    auto* banner = tab->findChild<QWidget*>("idleModelsBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_NE(tab->findChild<QWidget*>("unloadIdleModels"), nullptr) << "an Ollama model can be unloaded";
    bool found = false;
    for (auto* label : banner->findChildren<QLabel*>())
        found = found || label->text() == "1 model loaded but idle";
    EXPECT_TRUE(found);

    auto* unload = tab->findChild<QAbstractButton*>("unloadModel");
    ASSERT_NE(unload, nullptr);
    QTest::mouseClick(unload, Qt::LeftButton);
    settleViews();
    if (!state.unloadingModels().empty()) {
        unload = tab->findChild<QAbstractButton*>("unloadModel");
        ASSERT_NE(unload, nullptr);
        EXPECT_FALSE(unload->isEnabled()) << "disabled while it unloads";
        QTest::mouseClick(unload, Qt::LeftButton);
    }
    ASSERT_TRUE(h.until([&] { return state.unloadingModels().empty(); }));
    // Holds on both paths: one request, whether or not the second click took place.
    EXPECT_EQ(ollama.unloads(), 1);
}

TEST(SessionViewsLive, aTerminalThatCannotStartIsToldInAToast) {
    StateHarness h;
    AppState& state = h.startHeld();
    AppStatePopoverOps ops(state);
    ops.setTerminalProgram("/nonexistent/x-terminal-emulator");
    // The folder exists, so only the program can fail. The toast is checked without turning the
    // event loop, so the failure has to be reported before openTerminal returns.
    ops.openTerminal(h.dir.path().string());
    ASSERT_TRUE(state.toast());
    EXPECT_TRUE(state.toast()->isError);
    EXPECT_EQ(state.toast()->message, "Couldn't open a terminal.");
}
