// Agent sessions after each pass, the agent-event loop, clean-ups of what an
// ended session left, session quit requests and the hooked agents.
#include "Havlorn/State/AppState.h"

#include "HavlornCore/integrations/CodexNotifyInstaller.h"
#include "HavlornCore/integrations/HookInstaller.h"
#include "HavlornCore/process/AgentHost.h"
#include "HavlornLogic/agent-events/AgentEventInbox.h"
#include "HavlornLogic/agent-events/AgentEventParser.h"
#include "HavlornLogic/agent-events/AgentNotifyCopy.h"
#include "HavlornLogic/foundation/Text.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace havlorn {

namespace {

// Seconds since 1970 as the notification ids carry them: shortest digits, a
// whole value with ".0".
std::string secondsText(Timestamp t) {
    // 1700000000 becomes "1700000000.0", while 1700000000.25 stays as it is. The search also finds
    // the e of an exponent and the letters of "inf" and "nan", which must not get a ".0" either.
    std::string s = text::formatShortest(t.secondsSince1970());
    if (s.find_first_of(".eni") == std::string::npos) s += ".0";
    return s;
}

} // namespace

// ---- sessions after a pass -----------------------------------------------------

void AppState::updateSessions(const Sample& sample) {
    // The caller keeps its sample here, so the snapshot is copied into the shared pointer.
    updateSessions(sample, std::make_shared<const ProcessSnapshot>(sample.snapshot));
}

void AppState::updateSessions(Sample&& sample) {
    // The pass's own sample: its process table moves instead of being copied.
    auto snapshot = std::make_shared<const ProcessSnapshot>(std::move(sample.snapshot));
    // sample.snapshot has been moved from at this point. The overload called here must take the
    // process table from its second argument and may read the other fields of the sample.
    updateSessions(sample, std::move(snapshot));
}

// Expects publish() to have set sessions() and ghosts() from the same sample. It feeds the idle
// tracker, swaps in the new session map, reports ended sessions with what they left, and last
// posts guesses for sessions that turned idle.
void AppState::updateSessions(const Sample& sample, std::shared_ptr<const ProcessSnapshot> snapshot) {
    const Timestamp now = time().now();
    const AgentNotifyRules rules = settings().agentNotify;
    // Replaced before any notice is considered, because shouldNotify() looks up a process's
    // ancestors in this snapshot.
    lastSnapshot_ = std::move(snapshot);

    std::vector<SessionIdleTracker::Sample> samples;
    samples.reserve(sessions().size());
    for (const auto& s : sessions())
        samples.push_back({s.id(), s.cpuPercent});
    std::vector<std::string> turnedIdle;
    // The tracker is updated whatever the notification switches say, so its record has no gaps
    // when the user turns the guesses on later.
    mutateIdleTracker([&](SessionIdleTracker& t) { turnedIdle = t.update(samples, now, rules.idleAfter); });

    updateKeepAwake();

    // Keyed by pid and start time together, so a new process that got an old pid counts as a
    // different session.
    std::map<ProcessIdentity, AgentSession> current;
    for (const auto& s : sessions())
        current.insert_or_assign(ProcessIdentity{s.pid, s.startTime}, s);
    // A session that ended is no longer among the current ones. Its project, agent and start time
    // come from the previous pass's map, which the exchange hands over while storing the new one.
    const auto old = std::exchange(previousSessions_, std::move(current));

    for (const auto& root : sample.endedSessions) {
        // Comes before the switch is checked, so the notifier is told of the ended pid even when
        // finished notices are off.
        notifier_.cancel(root.pid);
        if (!rules.finished) continue;
        const auto found = old.find(root);
        // A session missing from the previous pass's map has no details to report, so it gets no
        // notice.
        if (found == old.end()) continue;
        const AgentSession& ended = found->second;
        if (rules.onlyWhenAway && AgentHost::isFrontmost(std::nullopt, {}, desktop().frontmostPID(),
                                                         desktop().frontmostDesktopID()))
            continue;
        std::vector<ProcessIdentity> leftovers;
        std::uint64_t bytes = 0;
        // Counts the ghosts whose origin is exact and names this very session; an inexact origin
        // is left out. With two such ghosts of 200 MB and 50 MB, the notice reports 2 leftovers
        // and 250 MB, and its category changes from agentFinished to agentLeftovers.
        for (const auto& g : ghosts())
            if (g.origin.isExact() && g.origin.session() == root) {
                leftovers.push_back(g.root.identity);
                bytes += g.footprint;
            }
        const auto body = AgentNotifyCopy::endedBody(ended.project, now - ended.start,
                                                     static_cast<std::int64_t>(leftovers.size()), bytes);
        notifications().post(AgentNotifyCopy::finishedTitle(ended.agent), body,
                             leftovers.empty() ? NotificationPort::Category::agentFinished
                                               : NotificationPort::Category::agentLeftovers,
                             std::nullopt, leftovers, "agent-ended-" + root.description());
    }

    // A guess needs both switches: with finished notices off, idleGuess alone posts nothing.
    if (!rules.finished || !rules.idleGuess) return;
    for (const auto& id : turnedIdle) {
        const auto it = std::find_if(sessions().begin(), sessions().end(),
                                     [&](const AgentSession& s) { return s.id() == id; });
        if (it == sessions().end()) continue;
        // An agent with an installed hook reports its own turns through the event inbox, so a
        // guess could tell the user the same thing twice.
        if (hookedAgents().contains(it->agent)) continue;
        if (!shouldNotify(it->pid)) continue;
        // The snapshot time in the id sets a later guess about the same session apart from this
        // one.
        notifications().post(AgentNotifyCopy::guessTitle(it->agent),
                             AgentNotifyCopy::guessBody(it->project, rules.idleAfter),
                             NotificationPort::Category::agentFinished, it->pid, {},
                             "agent-guess-" + id + "-" + secondsText(lastSnapshot_->takenAt));
    }
}

// ---- the agent-event loop ------------------------------------------------------

void AppState::startEventLoop() { eventLoop_ = runEventLoop(); }

// Sleeps first, then waits for the whole poll, so this loop does not start a round while its last
// one is running.
Task AppState::runEventLoop() {
    for (;;) {
        co_await await(scope_, time().sleep(eventPeriod));
        co_await pollAgentEvents();
    }
}

Task AppState::pollAgentEvents() {
    // An idle round is one stat of the inbox; only a non-empty inbox is
    // locked, read and emptied, on the I/O pool. A round still draining (a
    // slow home folder) is not doubled.
    const AgentEventInbox inbox(paths().appSupport);
    // The flag is set before the await, since other calls can run on this thread while the drain
    // is pending. A second call then skips the drain but still goes on to the due events below.
    if (!eventsPolling_ && inbox.hasEvents()) {
        eventsPolling_ = true;
        struct Drained {
            std::vector<AgentEvent> events;
            std::uint64_t lost = 0;
        };
        // The inbox and the time are captured by value, so the worker uses nothing of AppState
        // while it drains.
        auto drained = QtConcurrent::run(&ioPool_, [inbox, now = time().now()] {
            Drained d;
            d.events = inbox.drain(now, &d.lost);
            return d;
        });
        const Drained result = co_await await(scope_, std::move(drained));
        const std::vector<AgentEvent>& events = result.events;
        eventsPolling_ = false;
        // Read again after the await: the drain may have taken a while, and ages and due times
        // must count from now.
        const Timestamp now = time().now();
        // Events a burst could not fit in the inbox are told, not lost unseen.
        if (result.lost > 0 && settings().agentNotify.anyOn())
            notifications().postPlain(AgentNotifyCopy::lostTitle(), AgentNotifyCopy::lostBody(result.lost),
                                      "agent-events-lost-" + secondsText(now));
        for (const auto& event : events)
            for (const auto& e : notifier_.receive(event, settings().agentNotify, now))
                postAgentNotification(e, now);
    }
    // Runs in every round, even when the inbox was empty, so an event the notifier held back can
    // fall due without a new one arriving.
    const Timestamp now = time().now();
    // The callback goes through a QPointer, which turns null when the object is destroyed; the
    // answer is then false.
    QPointer<AppState> self(this);
    const auto due = notifier_.due(now, settings().agentNotify,
                                   [self](const AgentEvent& e) { return self && self->stillWaiting(e); });
    for (const auto& e : due)
        postAgentNotification(e, now);
}

// Names the project from the matching session when it has one, otherwise from the last folder of
// the event's cwd. Nothing is posted while shouldNotify() holds the notice back.
void AppState::postAgentNotification(const AgentEvent& event, Timestamp now) {
    if (!shouldNotify(event.pid)) return;
    const auto session = sessionFor(event);
    std::optional<std::string> project;
    if (session && session->project)
        project = session->project;
    else if (event.cwd) {
        std::filesystem::path cwd(*event.cwd);
        // A trailing slash leaves a path without a file name: "/srv/app/" is cut to "/srv/app",
        // which gives "app". The root folder still has no name after this, so the project stays
        // unset.
        if (!cwd.has_filename()) cwd = cwd.parent_path();
        if (!cwd.filename().empty()) project = cwd.filename().string();
    }
    // The event's own pid wins. The session's pid stands in when the event carries none, which can
    // happen when the session was found by its folder.
    std::optional<std::int32_t> agentPID = event.pid;
    if (!agentPID && session) agentPID = session->pid;
    using Category = NotificationPort::Category;
    switch (event.kind) {
    case AgentEventKind::finished: {
        std::optional<double> open;
        // Without a session the start is unknown, so the text is made without a duration.
        if (session) open = now - session->start;
        notifications().post(AgentNotifyCopy::finishedTitle(event.agent),
                             AgentNotifyCopy::turnBody(project, open), Category::agentFinished, agentPID, {},
                             "agent-finished-" + event.id);
        return;
    }
    case AgentEventKind::needsApproval:
        notifications().post(AgentNotifyCopy::approvalTitle(event.agent),
                             AgentNotifyCopy::approvalBody(project, event.message, now - event.time),
                             Category::agentApproval, agentPID, {}, "agent-approval-" + event.id);
        return;
    case AgentEventKind::waiting:
        notifications().post(AgentNotifyCopy::waitingTitle(event.agent),
                             AgentNotifyCopy::waitingBody(project, event.message), Category::agentFinished,
                             agentPID, {}, "agent-waiting-" + event.id);
        return;
    }
}

// Matches the pid against all sessions and their children before trying the folder, so a process
// started by the agent still leads to its session. The folder match also needs the same agent, and
// with two such sessions in one folder the first in the list is taken.
std::optional<AgentSession> AppState::sessionFor(const AgentEvent& event) const {
    if (event.pid)
        for (const auto& s : sessions()) {
            if (s.pid == *event.pid) return s;
            for (const auto& c : s.children)
                if (c.pid == *event.pid) return s;
        }
    if (event.cwd)
        for (const auto& s : sessions())
            if (s.cwd && *s.cwd == *event.cwd && s.agent == event.agent) return s;
    return std::nullopt;
}

// With onlyWhenAway off the answer is always yes. Otherwise the agent's pid and its ancestors are
// compared with what is in front, because the window usually belongs to a terminal or editor above
// the agent.
bool AppState::shouldNotify(std::optional<std::int32_t> agentPID) const {
    if (!settings().agentNotify.onlyWhenAway) return true;
    // Without a frontmost application (Wayland alone, no display) nothing is
    // known to be in front, and nothing is held back.
    std::vector<std::int32_t> ancestors;
    if (agentPID) ancestors = AgentHost::ancestors(*agentPID, *lastSnapshot_, 64);
    const DesktopProbe& probe = *services_.desktop;
    return !AgentHost::isFrontmost(agentPID, ancestors, probe.frontmostPID(), probe.frontmostDesktopID());
}

bool AppState::stillWaiting(const AgentEvent& event) const {
    if (!event.pid) return shouldNotify(std::nullopt);
    // A pid with neither a session nor ancestors in the last snapshot is taken as gone, so its
    // event no longer waits. Without a pid this cannot be checked, and the frontmost test alone
    // decides.
    if (!sessionFor(event) && AgentHost::ancestors(*event.pid, *lastSnapshot_, 64).empty()) return false;
    return shouldNotify(event.pid);
}

// ---- clean up what an ended session left -----------------------------------------

void AppState::cleanUpLeftovers(const std::vector<ProcessIdentity>& leftovers) {
    for (const auto& g : ghosts()) {
        // The identities come from a notification that may be old. Matching them against the
        // present ghosts skips what has gone since, and an empty list cleans up nothing.
        if (std::find(leftovers.begin(), leftovers.end(), g.root.identity) == leftovers.end()) continue;
        cleanUpGhost(g);
    }
}

// Takes the ghost by value: the coroutine keeps its own copy while it is suspended, even if a new
// pass replaces the list it came from.
Task AppState::cleanUpGhost(Ghost ghost) {
    if (stopsRefused()) co_return;
    const std::string key = ghost.root.identity.description();
    // Marked before the stop begins. The same key goes along as rowKey, so the stop and the mark
    // name the same row.
    mutateKilling([&](auto& keys) { keys.insert(key); });
    KillParams p;
    p.identity = ghost.root.identity;
    p.ports = ghost.ports;
    if (ghost.repo) {
        p.repoPath = ghost.repo->repoPath();
        p.repo = ghost.repo->folderName();
    }
    p.origin = ghost.origin.label();
    p.trigger = KillLogEntry::Trigger::alert;
    p.rule = std::string(AgentNotifyCopy::cleanUpRule);
    p.rowKey = key;
    co_await killTree(std::move(p));
}

// ---- session quit requests and hooks ---------------------------------------------

void AppState::requestSessionQuit(const AgentSession& session, std::optional<std::string> note,
                                  bool fromMCP) {
    // A request made while another question is open is dropped and not kept for later.
    if (sessionPrompt() || killAllPlan()) return;
    planSessionQuit(session, std::move(note), fromMCP);
}

// Builds the set anew on each call, so an agent whose hook was removed drops out and
// updateSessions() may guess for it again. Without a bundled CLI path the set is empty.
void AppState::refreshHookedAgents() {
    state::Keys hooked;
    if (const auto cli = bundledCLIPath()) {
        if (HookInstaller(HookInstaller::defaultSettingsURL(), *cli, HookInstaller::Purpose::notify)
                .isInstalled())
            hooked.insert(std::string(AgentEventParser::claudeCodeName));
        if (CodexNotifyInstaller(CodexNotifyInstaller::defaultConfigURL(), *cli).isInstalled())
            hooked.insert(std::string(AgentEventParser::codexName));
    }
    setHookedAgents(std::move(hooked));
}

} // namespace havlorn
