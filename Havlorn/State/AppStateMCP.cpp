// Requests of assistants through the MCP server: the heartbeat, the prompt
// of the first pending request, its answers and carry-out after fresh
// checks, the session prompt's answers and the request log. The inbox, log
// and heartbeat files are shared with the tool (each takes a lock the tool
// may hold), so they are read and written on the I/O pool, one at a time.
#include "Havlorn/State/AppState.h"

#include "HavlornCore/ghosts/GhostClassifier.h"
#include "HavlornLogic/foundation/SecretMasker.h"
#include "HavlornLogic/mcp/MCPHeartbeat.h"
#include "HavlornLogic/mcp/MCPQuitInbox.h"
#include "HavlornLogic/mcp/MCPServer.h"
#include "HavlornLogic/sessions/AgentSessionBuilder.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace havlorn {

namespace {

constexpr const char* kTool = "request_quit";
constexpr const char* kEndedRefusal = "That session already ended. Nothing was stopped.";
constexpr const char* kSystemRefusal =
    "Havlorn left it alone. System processes, other users and protected processes stay.";

bool inPortRange(const std::optional<std::int64_t>& port) { return port && *port >= 0 && *port <= 65535; }

const DevServer* serverOnPort(const std::vector<DevServer>& servers,
                              const std::optional<std::int64_t>& port) {
    if (!inPortRange(port)) return nullptr;
    const auto p = static_cast<std::uint16_t>(*port);
    for (const auto& s : servers)
        if (std::find(s.ports.begin(), s.ports.end(), p) != s.ports.end()) return &s;
    return nullptr;
}

// A request names what listens on its port when it gives a port and no pid,
// or asks by port; else it names its pid.
bool namesPort(const MCPQuitRequest& request) {
    return request.port && (!request.pid || request.kind == "port");
}

// The answer's log line names the target as the request's own line did.
std::string targetOf(const MCPQuitRequest& request) {
    return MCPServer::targetSummary(request.pid, request.port, request.sessionPID);
}

} // namespace

template <typename F> auto AppState::mcpFileJob(F job) -> QFuture<std::invoke_result_t<F>> {
    auto future = QtConcurrent::run(&ioPool_, [previous = mcpLast_, job = std::move(job)]() mutable {
        previous.waitForFinished();
        return job();
    });
    mcpLast_ = QFuture<void>(future);
    return future;
}

// ---- heartbeat and poll ------------------------------------------------------------

void AppState::answerMCPInbox() { pollMCPInbox(); }

Task AppState::pollMCPInbox() {
    // One round of the files at a time; a pass that finds one running skips.
    if (mcpPolling_) co_return;
    mcpPolling_ = true;
    const bool mayTake = settings().mcp.enabled && !mcpPrompt() && !sessionPrompt() && !killAllPlan();
    const Timestamp now = time().now();
    // The stamp only needs to stay fresh for the tool: most passes write nothing.
    const bool stamp = MCPHeartbeat::isDue(mcpStampedAt_, now);
    if (!stamp && !mayTake) {
        mcpPolling_ = false;
        co_return;
    }
    struct Round {
        bool stamped = false;
        std::vector<MCPQuitRequest> pending;
    };
    auto round = mcpFileJob([dir = paths().appSupport, now, stamp, mayTake, writes = ownWrites_] {
        Round r;
        // Tried again on the next pass.
        if (stamp)
            r.stamped = writes->attempt(MCPHeartbeat::fileName, [&] { MCPHeartbeat::write(dir, now); });
        if (mayTake) r.pending = MCPQuitInbox(dir).pending();
        return r;
    });
    Round result = co_await await(scope_, std::move(round));
    mcpPolling_ = false;
    if (result.stamped) mcpStampedAt_ = now;
    const std::vector<MCPQuitRequest> pending = std::move(result.pending);
    // The prompts may have changed while the files were read.
    if (pending.empty() || !settings().mcp.enabled || mcpPrompt() || sessionPrompt() || killAllPlan())
        co_return;
    const MCPQuitRequest& request = pending.front();
    // A process started after this pass listed the table has no record yet:
    // its request waits one more pass, so that the prompt can bind it.
    const bool byPID = request.kind != "session" && request.pid && !namesPort(request);
    if (byPID && !(*lastSnapshot_)[*request.pid] && mcpLookedAgainFor_ != request.id) {
        mcpLookedAgainFor_ = request.id;
        co_return;
    }
    if (request.kind != "session") {
        setMcpPrompt(makeMCPPrompt(request));
        co_return;
    }
    const auto session =
        request.sessionPID ? std::find_if(sessions().begin(), sessions().end(),
                                          [&](const AgentSession& s) { return s.pid == *request.sessionPID; })
                           : sessions().end();
    if (session == sessions().end()) {
        setMcpPrompt(MCPPrompt{request, endedSessionTitle, "Nothing will be stopped.", std::nullopt, false});
        co_return;
    }
    setMcpPrompt(MCPPrompt{request, session->agent, request.note.value_or(""),
                           ProcessIdentity{session->pid, session->startTime}, true});
    requestSessionQuit(*session, sessionQuitNote(request), true);
}

namespace {

// The assistant's own words follow what was asked, masked once more (a file
// written by an older tool may hold them plain).
std::string withNote(std::string detail, const std::optional<std::string>& note) {
    if (!note) return detail;
    const std::string masked = SecretMasker::maskFreeText(*note);
    if (masked.find_first_not_of(" \t\r\n") == std::string::npos) return detail;
    return detail + "\nThe assistant's note: " + masked;
}

} // namespace

MCPPrompt AppState::makeMCPPrompt(const MCPQuitRequest& request) const {
    MCPPrompt prompt;
    prompt.request = request;
    // The process the prompt names is bound now: the carry-out stops only that
    // very process, never a reused pid or a server that replaced it.
    if (namesPort(request)) {
        const std::string port = std::to_string(*request.port);
        if (const DevServer* server = serverOnPort(servers(), request.port)) {
            prompt.title = server->framework.value_or(server->name) + " on port " + port;
            prompt.detail = server->ownedByCurrentUser
                                ? "An assistant asked to stop the server listening here."
                                : server->protection.value_or(ProtectionReason::otherUser()).label() + ".";
            prompt.target = server->identity;
            prompt.detail = withNote(std::move(prompt.detail), request.note);
            return prompt;
        }
        prompt.title = "Port " + port;
        prompt.detail = "An assistant asked what is listening here to be stopped.";
    }
    const std::int32_t pid = request.pid.value_or(0);
    const Ghost* ghost = nullptr;
    std::optional<ProcessIdentity> member;
    for (const auto& g : ghosts()) {
        const auto m = std::find_if(g.members.begin(), g.members.end(),
                                    [&](const ProcessIdentity& id) { return id.pid == pid; });
        if (m != g.members.end()) {
            ghost = &g;
            member = *m;
            break;
        }
    }
    if (request.pid) {
        if (member)
            prompt.target = member;
        else if (const ProcessRecord* r = (*lastSnapshot_)[pid]; r && r->uid == services_.uid)
            prompt.target = r->identity;
    }
    if (!prompt.title.empty()) { // the port form without a server
        prompt.detail = withNote(std::move(prompt.detail), request.note);
        return prompt;
    }
    if (ghost) {
        prompt.title = GhostClassifier::summary(ghost->root);
        prompt.detail = "An assistant asked to stop this ghost.";
    } else {
        prompt.title = "PID " + std::to_string(pid);
        prompt.detail = "An assistant asked to stop this process.";
    }
    prompt.detail = withNote(std::move(prompt.detail), request.note);
    return prompt;
}

// ---- answers ------------------------------------------------------------------------

void AppState::resolveMCP(const MCPQuitRequest& request, std::optional<std::string> status,
                          std::string summary, std::string result) {
    // Queued on the pool; each failure is noted on its own. A resolve that
    // failed leaves the request pending, to be shown again later.
    mcpFileJob([dir = paths().appSupport, id = request.id, status = std::move(status),
                entry = MCPLogEntry{time().now(), kTool, std::move(summary), std::move(result)},
                writes = ownWrites_] {
        if (status) writes->attempt(MCPQuitInbox::fileName, [&] { MCPQuitInbox(dir).resolve(id, *status); });
        writes->attempt(MCPRequestLog::fileName, [&] { MCPRequestLog(dir).append(entry); });
    });
}

void AppState::refuseMCP(const std::string& text) {
    showToast(text, true);
    resolveMCP({}, std::nullopt, "refused", text);
}

void AppState::confirmMCPPrompt() {
    if (!mcpPrompt()) return;
    const MCPPrompt prompt = *mcpPrompt();
    setMcpPrompt(std::nullopt);
    if (prompt.request.kind == "session") {
        // Only an ended session's request is confirmed here.
        resolveMCP(prompt.request, "refused", "refused", kEndedRefusal);
        showToast(kEndedRefusal, true);
        return;
    }
    resolveMCP(prompt.request, "confirmed", targetOf(prompt.request), "confirmed in the app");
    carryOutMCPRequest(prompt);
}

Task AppState::carryOutMCPRequest(MCPPrompt prompt) {
    const MCPQuitRequest& request = prompt.request;
    if (rulesLoader_.mustRefuseStopping()) {
        refuseMCP(ProtectedRulesLoader::refusalMessage());
        co_return;
    }
    const ProcessSnapshot fresh = co_await await(scope_, sampler().freshSnapshot());
    if (request.kind == "port")
        if (const DevServer* server = serverOnPort(servers(), request.port)) {
            if (!server->ownedByCurrentUser || server->protection || !server->identity) {
                refuseMCP(
                    "Havlorn left it alone: " +
                    (server->protection ? server->protection->label() : std::string("it can't be stopped")) +
                    ".");
                co_return;
            }
            // Another server took the port since the prompt was made.
            if (!prompt.target || *server->identity != *prompt.target) {
                refuseMCP(nothingMatches);
                co_return;
            }
            stopServer(*server, false, KillLogEntry::Trigger::mcp);
            co_return;
        }
    const ProcessRecord* record = request.pid ? fresh[*request.pid] : nullptr;
    if (!prompt.target || !record || record->uid != services_.uid || record->identity != *prompt.target) {
        refuseMCP(nothingMatches);
        co_return;
    }
    TrackedProcess tracked;
    tracked.pid = record->identity.pid;
    tracked.ppid = record->ppid;
    tracked.uid = record->uid;
    tracked.name = record->name;
    tracked.path = record->path;
    tracked.commandLine = record->commandLine();
    tracked.startTime = record->identity.startTime;
    tracked.start =
        Timestamp::fromSecondsSince1970(static_cast<double>(record->identity.startTime) / 1'000'000);
    if (AgentSessionBuilder::isSystem(tracked) ||
        rules().list().reason(ProtectionSubject(*record, {}, std::nullopt), protectionContext())) {
        refuseMCP(kSystemRefusal);
        co_return;
    }
    const std::string key = "mcp:" + std::to_string(record->identity.pid);
    mutateKilling([&](auto& keys) { keys.insert(key); });
    KillParams p;
    p.identity = record->identity;
    p.origin = "MCP";
    p.trigger = KillLogEntry::Trigger::mcp;
    p.rowKey = key;
    co_await killTree(std::move(p));
}

void AppState::denyMCPPrompt() {
    if (!mcpPrompt()) return;
    const MCPQuitRequest request = mcpPrompt()->request;
    setMcpPrompt(std::nullopt);
    setSessionPrompt(std::nullopt);
    resolveMCP(request, "denied", targetOf(request), "denied in the app");
}

void AppState::confirmSessionQuit() {
    if (!sessionPrompt() || !sessionPrompt()->plan.canQuit()) return;
    const SessionPrompt prompt = *sessionPrompt();
    setSessionPrompt(std::nullopt);
    auto trigger = KillLogEntry::Trigger::manual;
    if (prompt.fromMCP) {
        trigger = KillLogEntry::Trigger::mcp;
        if (mcpPrompt()) {
            const MCPQuitRequest request = mcpPrompt()->request;
            setMcpPrompt(std::nullopt);
            resolveMCP(request, "confirmed", targetOf(request), "confirmed in the app");
        }
    }
    mutateKilling([&](auto& keys) { keys.insert("session:" + std::to_string(prompt.plan.rootPID)); });
    quitSession(prompt.plan, ProcessIdentity{prompt.plan.rootPID, prompt.startTime}, trigger);
}

void AppState::cancelSessionQuit() {
    setSessionPrompt(std::nullopt);
    if (mcpPrompt()) denyMCPPrompt();
}

void AppState::dismissMCPPrompt() { cancelSessionQuit(); }

QFuture<std::vector<MCPLogEntry>> AppState::mcpLogEntries(int limit) {
    return mcpFileJob([dir = paths().appSupport, now = time().now(), limit] {
        auto entries = MCPRequestLog(dir).entries(now);
        const auto keep = static_cast<std::size_t>(std::max(limit, 0));
        if (entries.size() > keep)
            entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(keep));
        return entries;
    });
}

} // namespace havlorn
