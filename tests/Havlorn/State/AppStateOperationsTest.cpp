// The operations on fakes: assistants' requests through the real inbox files,
// ended sessions and guesses, tool alerts, the widget feed file and Docker
// stops with no engine. The refresh loop is held so only the test feeds the
// state.
#include "Havlorn/State/support/StateHarness.h"

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/control/KillLogSummary.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/mcp/MCPHeartbeat.h"
#include "HavlornLogic/mcp/MCPQuitInbox.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"
#include "HavlornLogic/shared-files/FileStamp.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/widget-feed/WidgetFeed.h"
#include "common/HeldSocket.h"

#include <QSemaphore>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using test::StateHarness;
using Category = NotificationPort::Category;

// Builds the session row that belongs to `root`. It copies both halves of the identity, pid and
// start time, so the session matches the record used in samples, ghost origins and
// `endedSessions`. `cpu` stays empty unless a test is about busy and quiet turns.
AgentSession sessionOf(const ProcessRecord& root, std::string agent,
                       std::optional<double> cpu = std::nullopt) {
    AgentSession s;
    s.pid = root.identity.pid;
    s.startTime = root.identity.startTime;
    // `startTime` counts microseconds, so it is divided by 1e6 to give seconds: 1900000000000000
    // becomes 1900000000.
    s.start = Timestamp::fromSecondsSince1970(static_cast<double>(root.identity.startTime) / 1e6);
    s.agent = std::move(agent);
    s.project = "api";
    s.cpuPercent = cpu;
    return s;
}

// A pending request with no target yet: the caller fills in the one field that fits `kind`
// (`sessionPID`, `pid` or `port`) before queueing it.
MCPQuitRequest request(std::string id, std::string kind) {
    MCPQuitRequest r;
    r.id = std::move(id);
    r.time = test::kHarnessStart;
    r.kind = std::move(kind);
    r.status = "pending";
    return r;
}

// Reads the status straight from the inbox file, because a request that has been answered is no
// longer among `pending()` while its entry stays in the file. A missing file, text that does not
// parse and an unknown id all give nullopt, so a caller inside `until` simply tries again.
std::optional<std::string> statusOf(const StateHarness& h, const std::string& id) {
    const auto path = MCPQuitInbox(h.appSupport()).url();
    const auto bytes = readWholeFile(path);
    if (!bytes) return std::nullopt;
    const auto doc = json::parse(*bytes);
    if (!doc) return std::nullopt;
    for (const auto& r : *doc) {
        const auto request = MCPQuitRequest::fromJson(r);
        if (request.id == id) return request.status;
    }
    return std::nullopt;
}

// Two confirmations compete here. The session request waits for its plan while the user opens kill
// all; when the plan arrives there is no room to show it, so the request gives way without being
// answered and can be taken again later.
TEST(AppStateMCP, ASessionRequestStaysPendingWhileKillAllIsUp) {
    StateHarness h;
    const auto root = test::ownRecord(900, "codex");
    AppState& s = h.startHeld();
    s.setMCPEnabled(true);
    s.setSessions({sessionOf(root, "Codex")});
    // A ghost for `prepareKillAll` to plan for; the session itself is not one.
    s.setGhosts({test::ghostOf(test::ownRecord(901, "node"))});
    auto r = request("r1", "session");
    r.sessionPID = 900;
    MCPQuitInbox(h.appSupport()).enqueue(r);
    // Held before the poll, so that the plan cannot arrive before kill all is opened; the test
    // depends on that order.
    h.fakes.sampler->holdPlans = true;
    h.fakes.sampler->plan.rootPID = 900;
    h.fakes.sampler->plan.agent = "Codex";

    s.answerMCPInbox();
    // Waits until the plan has been asked for and is parked in the sampler. Before that point
    // `releasePlan` would have nothing to let go.
    ASSERT_TRUE(h.until([&] { return h.fakes.sampler->heldPlans() == 1; }));
    ASSERT_TRUE(s.mcpPrompt());
    EXPECT_TRUE(s.mcpPrompt()->awaitingSessionPlan);
    EXPECT_EQ(s.mcpPrompt()->title, "Codex");
    // The kill-all confirmation opens before the plan is made.
    s.prepareKillAll();
    ASSERT_TRUE(s.killAllPlan());
    h.fakes.sampler->releasePlan();
    ASSERT_TRUE(h.until([&] { return !s.mcpPrompt(); })) << "the request must not hang unseen";
    EXPECT_FALSE(s.sessionPrompt());
    // Giving way is not an answer: the file still says pending, which is what lets the next poll
    // find the request.
    EXPECT_EQ(statusOf(h, "r1"), "pending");

    // Once the confirmation is gone, a later pass takes it again.
    s.cancelKillAll();
    // The second plan is to come through by itself, so holding is switched off before the poll
    // that asks for it.
    h.fakes.sampler->holdPlans = false;
    s.answerMCPInbox();
    ASSERT_TRUE(h.until([&] { return s.sessionPrompt().has_value(); }));
    EXPECT_TRUE(s.sessionPrompt()->fromMCP);
    ASSERT_TRUE(s.mcpPrompt());
    EXPECT_EQ(s.sessionPrompt()->note, "An assistant asked Havlorn to quit this session.");

    // Its cancel denies the request.
    s.dismissMCPPrompt();
    EXPECT_FALSE(s.mcpPrompt());
    // The prompt closes at once, but the answer reaches the file later, so the status is waited
    // for and not read directly.
    ASSERT_TRUE(h.until([&] { return statusOf(h, "r1") == "denied"; }));
}

// A prompt is bound to a pid together with its start time, and the check is made again on
// confirmation. The pid alone would let the answer fall on whatever process has since been given
// the same number.
TEST(AppStateMCP, ABoundTargetThatWasReplacedIsRefused) {
    StateHarness h;
    AppState& s = h.startHeld();
    s.setMCPEnabled(true);
    const auto before = test::ownRecord(4300, "node");
    // Puts 4300 in the state's table before the poll. Without it the request would be left to wait
    // for another pass and the prompt would have no target to bind.
    s.updateSessions(test::sampleOf({before}));
    auto r = request("r2", "pid");
    r.pid = 4300;
    MCPQuitInbox(h.appSupport()).enqueue(r);
    s.answerMCPInbox();
    ASSERT_TRUE(h.until([&] { return s.mcpPrompt().has_value(); }));
    EXPECT_EQ(s.mcpPrompt()->title, "PID 4300");
    EXPECT_EQ(s.mcpPrompt()->target, before.identity);

    // The pid now names another process: same number, later start.
    const auto after = test::ownRecord(4300, "node", 1, 60);
    // Changed in the sampler and not through `updateSessions`: the state's own table still lists
    // the old process, so the refusal has to come from a fresh look made after the confirmation.
    h.fakes.sampler->snapshot = ProcessSnapshot(test::kHarnessStart, {after});
    s.confirmMCPPrompt();
    const std::string refusal = "Havlorn left it alone: nothing of yours matches.";
    ASSERT_TRUE(h.until([&] { return s.toast() && s.toast()->message == refusal; }));
    EXPECT_TRUE(s.toast()->isError);
    EXPECT_TRUE(s.killing().empty());
    // One confirmation leaves two log lines, first the user's answer and then what the app made of
    // it. They are waited for together because the toast may show before the second is written.
    ASSERT_TRUE(
        h.until([&] { return MCPRequestLog(h.appSupport()).entries(test::kHarnessStart).size() == 2; }));
    const auto lines = MCPRequestLog(h.appSupport()).entries(test::kHarnessStart);
    EXPECT_EQ(lines[0].summary, "pid 4300");
    EXPECT_EQ(lines[0].result, "confirmed in the app");
    EXPECT_EQ(lines[1].summary, "refused");
    EXPECT_EQ(lines[1].result, refusal);
    // The inbox keeps the user's answer even though nothing was stopped. This differs from a
    // session that had already ended when its prompt was made, whose request is marked refused.
    EXPECT_EQ(statusOf(h, "r2"), "confirmed");
}

// A pid missing from the table may belong to a process younger than the last pass, so the first
// poll leaves the request alone and a later one decides.
TEST(AppStateMCP, APidTheLastPassDidNotListWaitsOneMorePass) {
    StateHarness h;
    AppState& s = h.startHeld();
    s.setMCPEnabled(true);
    // Runs one poll to its end: the pool finishes reading the files, then `settle` lets the result
    // arrive on the test's thread. In this order an absent prompt means the poll chose not to show
    // one, not that it was still running.
    const auto poll = [&] {
        s.answerMCPInbox();
        h.state->ioPool().waitForDone();
        ManualTimekeeper::settle();
    };
    // Started after the pass listed the table, asked for before its poll.
    s.updateSessions(test::sampleOf({}));
    auto fresh = request("r5", "pid");
    fresh.pid = 4400;
    MCPQuitInbox(h.appSupport()).enqueue(fresh);
    poll();
    EXPECT_FALSE(s.mcpPrompt());
    // The next pass lists it: the prompt binds it.
    const auto record = test::ownRecord(4400, "node");
    s.updateSessions(test::sampleOf({record}));
    poll();
    ASSERT_TRUE(s.mcpPrompt());
    EXPECT_EQ(s.mcpPrompt()->title, "PID 4400");
    EXPECT_EQ(s.mcpPrompt()->target, record.identity);
    // Clears the way for the next request, as one prompt is up at a time.
    s.dismissMCPPrompt();

    // A pid no pass lists is shown after that one wait, bound to nothing.
    auto gone = request("r6", "pid");
    gone.pid = 4500;
    MCPQuitInbox(h.appSupport()).enqueue(gone);
    poll();
    EXPECT_FALSE(s.mcpPrompt());
    // No new table was fed in between, so it is the second poll that ends the wait. The prompt
    // then has an empty target, since there is no start time to tie the pid to.
    poll();
    ASSERT_TRUE(s.mcpPrompt());
    EXPECT_EQ(s.mcpPrompt()->title, "PID 4500");
    EXPECT_FALSE(s.mcpPrompt()->target);
}

// Compares file stamps to tell a rewrite from a file left alone, which the content by itself would
// not show if the same time were written twice.
TEST(AppStateMCP, TheHeartbeatIsRewrittenOnlyOnceItAges) {
    StateHarness h;
    AppState& s = h.startHeld();
    const auto file = MCPHeartbeat::url(h.appSupport());
    // The first poll writes the heartbeat although `setMCPEnabled` has not been called yet.
    s.answerMCPInbox();
    ASSERT_TRUE(h.until([&] { return FileStamp::of(file).has_value(); }));
    const auto first = FileStamp::of(file); // a replace gives a new inode

    // A pass 10 s on writes nothing; the prompt of a queued request shows
    // that its round of the files is over.
    s.setMCPEnabled(true);
    auto r = request("r4", "port");
    r.port = 5000;
    MCPQuitInbox(h.appSupport()).enqueue(r);
    h.fakes.time->advance(10);
    s.answerMCPInbox();
    ASSERT_TRUE(h.until([&] { return s.mcpPrompt().has_value(); }));
    EXPECT_EQ(FileStamp::of(file), first);

    // Once the stamp is rewriteAfter old, the next pass writes it, once.
    h.fakes.time->advance(MCPHeartbeat::rewriteAfter - 10);
    s.answerMCPInbox();
    ASSERT_TRUE(h.until([&] { return FileStamp::of(file) != first; }));
    // The content is the time of the rewrite, start plus `rewriteAfter`, and not the time of the
    // poll at 10 seconds that was skipped.
    EXPECT_EQ(readWholeFile(file),
              R"({"time":")" + (test::kHarnessStart + MCPHeartbeat::rewriteAfter).iso8601() + R"("})");
}

// The wording is checked by calling `makeMCPPrompt` directly, with no inbox or poll involved; the
// ended session at the end goes the whole way through the file.
TEST(AppStateMCP, PromptTextsOfPortsPidsAndEndedSessions) {
    StateHarness h;
    AppState& s = h.startHeld();
    DevServer vite;
    vite.identity = ProcessIdentity{3100, 1};
    vite.pid = 3100;
    vite.ports = {3000};
    vite.name = "node";
    vite.framework = "Vite";
    vite.ownedByCurrentUser = true;
    DevServer foreign = vite;
    foreign.identity = ProcessIdentity{3200, 1};
    foreign.ports = {4000};
    // With no framework the title falls back to the process name: "python3 on port 4000" where the
    // first server reads "Vite on port 3000".
    foreign.framework.reset();
    foreign.name = "python3";
    foreign.ownedByCurrentUser = false;
    s.setServers({vite, foreign});
    struct Case {
        std::optional<std::int64_t> port;
        std::optional<std::int32_t> pid;
        std::string title;
        std::string detail;
        std::optional<ProcessIdentity> target;
        std::optional<std::string> note = std::nullopt;
    };
    // The assistant's note is text from outside, so a value such as `token=abc123` is masked
    // before it is shown, and a note of blanks adds no line. Port 70000 is beyond 65535 and must
    // be shown as asked with no target; cut to 16 bits it would turn into 4464. Another user's
    // server keeps its target but its detail says whose it is.
    const std::vector<Case> cases = {
        {3000, std::nullopt, "Vite on port 3000", "An assistant asked to stop the server listening here.",
         vite.identity},
        {3000, std::nullopt, "Vite on port 3000",
         "An assistant asked to stop the server listening here.\nThe assistant's note: stale server, "
         "token=\u2022\u2022\u2022",
         vite.identity, "stale server, token=abc123"},
        {3000, std::nullopt, "Vite on port 3000", "An assistant asked to stop the server listening here.",
         vite.identity, "  "},
        {4000, std::nullopt, "python3 on port 4000", "Owned by another user.", foreign.identity},
        {5000, std::nullopt, "Port 5000", "An assistant asked what is listening here to be stopped.",
         std::nullopt},
        {70000, std::nullopt, "Port 70000", "An assistant asked what is listening here to be stopped.",
         std::nullopt},
        {std::nullopt, 77, "PID 77", "An assistant asked to stop this process.", std::nullopt},
        {std::nullopt, 77, "PID 77", "An assistant asked to stop this process.\nThe assistant's note: hung",
         std::nullopt, "hung"},
    };
    for (const auto& c : cases) {
        auto r = request("x", "port");
        r.port = c.port;
        r.pid = c.pid;
        r.note = c.note;
        if (c.pid) r.kind = "pid";
        const auto p = s.makeMCPPrompt(r);
        EXPECT_EQ(p.title, c.title);
        EXPECT_EQ(p.detail, c.detail) << c.title;
        EXPECT_EQ(p.target, c.target) << c.title;
    }

    // A session request for a session that is gone: refused on confirmation.
    s.setMCPEnabled(true);
    // No session was ever set in this test, so 999 matches none and the prompt says so without
    // asking for a plan.
    auto ended = request("r3", "session");
    ended.sessionPID = 999;
    MCPQuitInbox(h.appSupport()).enqueue(ended);
    s.answerMCPInbox();
    ASSERT_TRUE(h.until([&] { return s.mcpPrompt().has_value(); }));
    EXPECT_EQ(s.mcpPrompt()->title, "That session already ended");
    EXPECT_EQ(s.mcpPrompt()->detail, "Nothing will be stopped.");
    EXPECT_FALSE(s.mcpPrompt()->awaitingSessionPlan);
    s.confirmMCPPrompt();
    EXPECT_EQ(s.toast(), (Toast{"That session already ended. Nothing was stopped.", true}));
    ASSERT_TRUE(h.until([&] { return statusOf(h, "r3") == "refused"; }));
}

// The same ending is played twice, once with a terminal in front and once with nothing in front,
// so that `onlyWhenAway` is the one thing that decides whether a notice is posted.
TEST(AppStateSessionsEnded, LeftoversAreTheExactGhostsAndAwayHoldsBack) {
    StateHarness h;
    AppState& s = h.startHeld();
    s.updateAgentNotifyRules([](AgentNotifyRules& r) {
        r.finished = true;
        r.onlyWhenAway = true;
    });
    const auto root = test::ownRecord(500, "codex");
    const auto session = sessionOf(root, "Codex");
    // First pass: the session is seen.
    s.setSessions({session});
    s.updateSessions(test::sampleOf({root}));

    // `a` and `b` are tied to this very session by its root identity. `likely` names the same
    // agent on weaker grounds and must stay out of the notice, because the identities listed there
    // are offered as this session's leftovers.
    auto a = test::ghostOf(test::ownRecord(601, "node"), Origin::exact("Codex", root.identity));
    a.footprint = 100'000'000;
    auto likely = test::ghostOf(test::ownRecord(602, "node"), Origin::likely("Codex", "environment"));
    auto b = test::ghostOf(test::ownRecord(603, "vite"), Origin::exact("Codex", root.identity));
    b.footprint = 50'000'000;
    s.setGhosts({a, likely, b});
    s.setSessions({});
    // The session is gone from the list and named in `endedSessions`; the sample has to carry the
    // identity, since the list can no longer supply it.
    Sample ended = test::sampleOf({});
    ended.endedSessions = {root.identity};

    // A terminal in front: nothing posted.
    h.fakes.desktop->bringForward(4000, "org.gnome.Terminal");
    s.updateSessions(ended);
    EXPECT_EQ(h.fakes.notifications->count("agent"), 0);

    // Nothing in front (Wayland alone): posted.
    s.setSessions({session});
    s.updateSessions(test::sampleOf({root}));
    s.setSessions({});
    h.fakes.desktop->bringForward(std::nullopt);
    s.updateSessions(ended);
    ASSERT_EQ(h.fakes.notifications->count("agent"), 1);
    const auto& posted = h.fakes.notifications->posted.back();
    EXPECT_EQ(posted.id, "agent-ended-" + root.identity.description());
    EXPECT_EQ(posted.category, Category::agentLeftovers);
    EXPECT_EQ(posted.leftovers, (std::vector<ProcessIdentity>{a.root.identity, b.root.identity}));
    EXPECT_EQ(posted.title, "Codex finished");
    // 100,000,000 + 50,000,000 bytes divided by 1,048,576 is 143.05, written as 143.1. Counting
    // the likely ghost as well would make the figure larger.
    EXPECT_NE(posted.body.find("(143.1 MB)"), std::string::npos)
        << "as the ghost rows write it: " << posted.body;
}

// A guess comes from CPU use alone: a session that was busy and then stays quiet for `idleAfter`
// is taken to have finished. It is made once per quiet spell, and not for agents whose hooks
// report the end themselves.
TEST(AppStateSessionsEnded, AQuietSessionWithoutHooksGetsAGuessWithItsSeconds) {
    StateHarness h;
    AppState& s = h.startHeld();
    s.updateAgentNotifyRules([](AgentNotifyRules& r) {
        r.finished = true;
        r.idleGuess = true;
        r.onlyWhenAway = false;
        r.idleAfter = 60;
    });
    const auto root = test::ownRecord(510, "aider");
    s.setSessions({sessionOf(root, "Aider", 50)});
    s.updateSessions(test::sampleOf({root}));
    // Quiet for idleAfter: it has just turned idle.
    h.fakes.time->advance(61);
    // Quiet at 61 seconds, just past the 60 of `idleAfter`. The busy reading before it matters, as
    // the guess is about turning idle and not about being idle.
    s.setSessions({sessionOf(root, "Aider", 0)});
    s.updateSessions(test::sampleOf({root}, test::kHarnessStart + 61));
    ASSERT_EQ(h.fakes.notifications->count("agent"), 1);
    const auto& guess = h.fakes.notifications->posted.back();
    // The id ends in the second of the guess, start 1900000000 plus 61, so a later quiet spell of
    // the same session would get a different id.
    EXPECT_EQ(guess.id, "agent-guess-" + sessionOf(root, "Aider").id() + "-1900000061.0");
    EXPECT_EQ(guess.agentPID, 510);
    EXPECT_EQ(guess.category, Category::agentFinished);
    // Still quiet: no second guess.
    h.fakes.time->advance(61);
    s.updateSessions(test::sampleOf({root}, test::kHarnessStart + 122));
    EXPECT_EQ(h.fakes.notifications->count("agent"), 1);

    // A hooked agent gets none.
    s.setHookedAgents({"Aider"});
    s.setSessions({sessionOf(root, "Aider", 50)});
    s.updateSessions(test::sampleOf({root}));
    h.fakes.time->advance(122);
    s.setSessions({sessionOf(root, "Aider", 0)});
    s.updateSessions(test::sampleOf({root}));
    s.updateSessions(test::sampleOf({root}));
    EXPECT_EQ(h.fakes.notifications->count("agent"), 1);
}

TEST(AppStateToolAlerts, TheTableWarnsFromEightyPercentOncePerHour) {
    StateHarness h;
    AppState& s = h.startHeld();
    struct Case {
        ProcessTableFill fill;
        // Seconds to advance before this case, counted from the case before it and not from the
        // start.
        double after;
        bool warns;
    };
    // The fuller of the two limits counts, and a `maxPerUser` of 0 means there is none. 79.9% is
    // silent and 80% warns at second 0; 90% at second 60 falls within the hour. The fourth case
    // comes at 60 + 3540 = 3600, exactly an hour after the warning, and warns again. In the last
    // the whole table is at 1%, but 270 of the user's 300 is 90%.
    const std::vector<Case> cases = {
        {{.total = 799, .user = 1, .maxProc = 1000, .maxPerUser = 0}, 0, false},
        {{.total = 800, .user = 1, .maxProc = 1000, .maxPerUser = 0}, 0, true},
        {{.total = 900, .user = 1, .maxProc = 1000, .maxPerUser = 0}, 60, false},
        {{.total = 4000, .user = 1, .maxProc = 5000, .maxPerUser = 0}, 3540, true},
        {{.total = 10, .user = 270, .maxProc = 1000, .maxPerUser = 300}, 3600, true},
    };
    int warnings = 0;
    for (const auto& c : cases) {
        h.fakes.time->advance(c.after);
        Sample sample = test::sampleOf({});
        sample.processTable = c.fill;
        bool done = false;
        // The lambda captures nothing and takes the sample by value, because a coroutine keeps its
        // parameters but not the captures of a temporary lambda. `done` is a reference, so the
        // wait below must finish before this turn of the loop ends.
        [](AppState& state, Sample sample, bool& done) -> Task {
            co_await state.raiseToolAlerts(sample);
            done = true;
        }(s, sample, done);
        ASSERT_TRUE(h.until([&] { return done; }));
        if (c.warns) ++warnings;
        // The count is cumulative, so a silent case also proves that no late notice came from an
        // earlier one.
        EXPECT_EQ(h.fakes.notifications->count("tool"), warnings) << c.fill.total << "/" << c.fill.maxProc;
    }
    const auto& last = h.fakes.notifications->posted.back();
    EXPECT_EQ(last.title, "The process table is 90% full");
    // `tableWarnedAt` is the time of the last warning, 7200 seconds after the start. It is a whole
    // second, hence the ".0" added by hand to match the id.
    EXPECT_EQ(last.id, "table-" + text::formatShortest(s.tableWarnedAt().secondsSince1970()) + ".0");
}

// A tree quit does not open over a session prompt, nor does it replace another tree quit: {7, 8}
// leaves {5, 6} in place, so the user's answer goes to the process that was shown.
TEST(AppStateToolAlerts, TreeQuitPromptsOneAtATime) {
    StateHarness h;
    AppState& s = h.startHeld();
    s.setSessionPrompt(SessionPrompt{});
    s.requestTreeQuit({5, 6}, "t", "d", "Disk writes");
    EXPECT_FALSE(s.treeQuitPrompt());
    s.setSessionPrompt(std::nullopt);
    s.requestTreeQuit({5, 6}, "t", "d", "Disk writes");
    s.requestTreeQuit({7, 8}, "u", "e", "Process storm");
    ASSERT_TRUE(s.treeQuitPrompt());
    EXPECT_EQ(s.treeQuitPrompt()->identity, (ProcessIdentity{5, 6}));
}

// Checks the snapshot in memory first, then that the same values can be read back from the folder
// the widget uses.
TEST(AppStateWidgetFeed, TheSnapshotReachesTheGroupFolder) {
    StateHarness h;
    AppState& s = h.startHeld();
    s.setGhosts({test::ghostOf(test::ownRecord(700, "vite"), Origin::orphanedDevServer(), {5173}),
                 test::ghostOf(test::ownRecord(701, "vite"), Origin::orphanedDevServer(), {5173}),
                 test::ghostOf(test::ownRecord(702, "node"), Origin::orphanedDevServer(), {3000})});
    const auto root = test::ownRecord(710, "claude");
    s.setSessions({sessionOf(root, "Claude Code"), sessionOf(test::ownRecord(711, "claude"), "Claude Code")});
    const auto snapshot = s.widgetSnapshot();
    EXPECT_EQ(snapshot.ghosts, 3);
    // Each ghost from the helper has a footprint of 1 MiB, so three make 3,145,728 bytes.
    EXPECT_EQ(snapshot.ghostBytes, 3u << 20);
    // Ports are sorted and listed once, although two ghosts share 5173 and 3000 was added last.
    // Agent names below do keep their repeats, one for each session.
    EXPECT_EQ(snapshot.ghostPorts, (std::vector<std::uint16_t>{3000, 5173}));
    EXPECT_EQ(snapshot.agents, 2);
    EXPECT_EQ(snapshot.agentNames, (std::vector<std::string>{"Claude Code", "Claude Code"}));
    EXPECT_EQ(snapshot.memoryTotal, s.monitor().memory().total);
    EXPECT_FALSE(snapshot.plan);
    s.writeWidgetSnapshot();
    const auto folder = h.dir / "group";
    // The stamp follows the snapshot within the same job: wait for both.
    ASSERT_TRUE(h.until([&] {
        return WidgetFeed::read(folder).has_value() &&
               std::filesystem::exists(folder / WidgetFeed::reloadFileName);
    }));
    EXPECT_EQ(WidgetFeed::read(folder)->ghostPorts, snapshot.ghostPorts);
}

TEST(AppStateDocker, WithNoEngineEveryContainerIsLoggedFailedAndCountsForNothing) {
    StateHarness h;
    // Points at a socket in the test's own folder, so no Docker engine running on the machine is
    // reached.
    h.fakes.services().dockerEnvironment["DOCKER_HOST"] = "unix://" + (h.dir / "docker.sock").string();
    h.fakes.services().dockerTimeout = 120; // only bounds the held stop
    AppState& s = h.startHeld();
    // An engine that never answers keeps the first stop under way while the
    // second is asked; it then goes, and every container fails.
    test::HeldSocket engine(h.dir / "docker.sock");
    DockerContainer web;
    web.id = std::string(64, 'a');
    web.name = "web";
    web.composeProject = "shop";
    DockerContainer db = web;
    db.id = std::string(64, 'b');
    db.name = "db";
    // Without a project of its own `db` is logged with no origin, even though it was stopped as
    // part of the group "shop".
    db.composeProject.reset();
    s.stopDockerGroup({web, db}, "shop");
    // The group is still busy, so this call adds nothing: the log ends with two entries and not
    // four.
    s.stopDockerGroup({web, db}, "shop");
    // Both sets are filled before the call returns, the busy one by group and the stopping one by
    // container id, so the screen can react before the engine does.
    EXPECT_EQ(s.dockerBusy(), (state::Keys{"shop"}));
    EXPECT_EQ(s.dockerStopping(), (state::Keys{web.id, db.id}));
    engine.release();
    ASSERT_TRUE(h.until([&] { return s.dockerBusy().empty(); }));
    // The rows say "Stopping…" until the list read after the stop is in.
    ASSERT_TRUE(h.until([&] { return s.dockerStopping().empty(); }));
    EXPECT_EQ(s.dockerRunning(), std::optional<bool>(false));
    EXPECT_EQ(s.toast(), (Toast{"Couldn't stop 2 containers.", true}));
    const auto entries = KillLog(h.appSupport()).entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].command, "docker stop web");
    EXPECT_EQ(entries[0].origin, "shop");
    EXPECT_EQ(entries[1].origin, std::nullopt);
    for (const auto& e : entries) {
        EXPECT_EQ(e.result, "failed");
        EXPECT_EQ(e.signal, "docker stop");
        // A container stop signals no process from here, so the entry has no pid and records 0.
        EXPECT_EQ(e.pid, 0);
    }
    // Failed entries stay in the log for the user to see but must not raise the number of kills.
    EXPECT_EQ(KillLogTotals::compute(entries).kills, 0);
}

TEST(AppStateDocker, ARefreshDoesNotWaitForTheShortWorkPool) {
    StateHarness h;
    h.fakes.services().dockerEnvironment["DOCKER_HOST"] = "unix://" + (h.dir / "no-docker.sock").string();
    AppState& s = h.startHeld();
    // Every worker of the pool busy: a discovery that may wait seconds must not queue there.
    QSemaphore release;
    auto& pool = s.ioPool();
    std::vector<QFuture<void>> holds;
    // The semaphore starts at zero, so each job blocks its worker; with as many jobs as threads,
    // anything else queued on the pool would wait behind them.
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        holds.push_back(QtConcurrent::run(&pool, [&release] { release.acquire(); }));
    s.refreshDocker();
    // The result is kept and asserted after the release. A failed ASSERT here would leave the test
    // with workers still blocked on a semaphore that is being destroyed.
    const bool answered = test::waitUntil([&] { return s.dockerRunning().has_value(); }, 20'000);
    release.release(pool.maxThreadCount());
    pool.waitForDone();
    ASSERT_TRUE(answered);
    EXPECT_EQ(s.dockerRunning(), std::optional<bool>(false));
}

} // namespace
} // namespace havlorn
