// The agent-tool alerts and tree quits, port probes, local models, Docker and
// the widget feed: the steps of the refresh pass after the reaps, and the
// actions of their sections.
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/PlanUsage.h"

#include "HavlornCore/control/AgentToolText.h"
#include "HavlornCore/control/RunawayCPUWatchdog.h"
#include "HavlornCore/docker/DockerClient.h"
#include "HavlornCore/ports/PortProbe.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/WidgetFeed.h"

#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <unordered_set>

namespace havlorn {

namespace {

// In seconds: after a warning at 5000 s the next can come at 8600 s at the earliest, however full
// the table stays in between.
constexpr double kTableWarningGap = 3600;
// Share of a limit at which the warning starts: 3200 of 4000 processes is 0.8 and warns, 3199 does
// not.
constexpr double kTableWarningFill = 0.8;

// Gives a whole number a decimal part, so 5000 becomes "5000.0". Text that already holds a point,
// an exponent, or the letters of inf or nan is left as it is.
std::string secondsText(Timestamp t) {
    std::string s = text::formatShortest(t.secondsSince1970());
    if (s.find_first_of(".eni") == std::string::npos) s += ".0";
    return s;
}

} // namespace

// Qt's default locale as language and territory, for example en_US.
std::string AppState::localeID() const { return QLocale().name().toStdString(); }

// ---- tool alerts ------------------------------------------------------------------

Task AppState::raiseToolAlerts(const Sample& sample) {
    // The fields are set before the first alert because the table check below reads processTable()
    // back from the state. The sample comes in by reference and is read again after awaits, so the
    // caller has to keep it alive until this coroutine ends.
    setDiskWriters(sample.activeWriters);
    setTopWriters(sample.topWriters);
    setStorms(sample.activeStorms);
    setProcessTable(sample.processTable);
    setPortRows(sample.portRows);
    setWrongServers(sample.wrongServers);

    // With autoQuitLeftBehind on, the reaper run is awaited inside the loop, so the next writer's
    // alert is posted after the run for the one before it has ended.
    for (const auto& alert : sample.diskWriteAlerts) {
        notifications().postAgentToolAlert(
            alert.name + " is writing " + AgentToolText::byteText(alert.bytesPerMinute) + " a minute",
            AgentToolText::detailText(alert, time().now()), "disk-" + alert.identity.description());
        if (settings().diskWrites.autoQuitLeftBehind)
            co_await runReaper(ReapTrigger::runaway(alert.identity, true), std::string("Disk writes"));
    }
    for (const auto& storm : sample.stormAlerts)
        notifications().postAgentToolAlert(
            storm.name + " is spawning hundreds of processes",
            AgentToolText::stormDetailText(storm, sample.processTable, localeID()),
            "storm-" + storm.identity.description());
    // Two limits can fill up, the system's and the user's. 1000 processes of 32768 is a share of
    // 0.03, but 3400 of a user limit of 4000 is 0.85, and the larger share decides.
    if (const auto& table = processTable()) {
        // A limit of 0 gives a share of 0, not a division by zero, so an unknown limit cannot
        // raise the warning.
        const double a =
            table->maxProc > 0 ? static_cast<double>(table->total) / static_cast<double>(table->maxProc) : 0;
        const double b = table->maxPerUser > 0
                             ? static_cast<double>(table->user) / static_cast<double>(table->maxPerUser)
                             : 0;
        const Timestamp now = time().now();
        if (std::max(a, b) >= kTableWarningFill && now - tableWarnedAt() >= kTableWarningGap) {
            // The same instant goes into the gap check and into the alert's key, so two warnings
            // an hour apart carry different keys.
            setTableWarnedAt(now);
            notifications().postAgentToolAlert(
                AgentToolText::processTableText(table->total, table->user, table->maxProc, table->maxPerUser),
                "New processes may fail to start soon. Check the Overview for the parent with the most "
                "children.",
                "table-" + secondsText(now));
        }
    }
    if (settings().reaper.runawayCPU)
        for (const auto& hog : sample.runawayCPU) {
            // A fresh map with one entry per process: the reaper takes it by move, and it should
            // hold this process's reading alone.
            std::map<ProcessIdentity, double> cpu;
            cpu.emplace(hog.identity, hog.cpuPercent);
            co_await runReaper(ReapTrigger::runaway(hog.identity, false),
                               std::string(RunawayCPUWatchdog::logRule), std::move(cpu));
        }
    // Comes after the awaited reaper runs, so the poll looks at the servers the state holds by
    // then.
    pollLocalModelsIfDue();
}

void AppState::requestTreeQuit(ProcessIdentity identity, std::string title, std::string detail,
                               std::string rule) {
    // One question at a time: while another prompt or a kill-all plan is open, the request is
    // dropped, not queued.
    if (treeQuitPrompt() || killAllPlan() || sessionPrompt()) return;
    setTreeQuitPrompt(TreeQuitPrompt{identity, std::move(title), std::move(detail), std::move(rule)});
}

void AppState::confirmTreeQuit() {
    if (!treeQuitPrompt()) return;
    // A copy, because the next line empties the field these values come from. The prompt is closed
    // first, so it goes away even when stops are refused just below.
    const TreeQuitPrompt prompt = *treeQuitPrompt();
    setTreeQuitPrompt(std::nullopt);
    if (stopsRefused()) return;
    // The log entry names an origin when the process belongs to a ghost, and the first ghost that
    // lists it decides. Otherwise the origin stays empty and the kill goes ahead without it.
    std::optional<std::string> origin;
    for (const auto& g : ghosts())
        if (std::find(g.members.begin(), g.members.end(), prompt.identity) != g.members.end()) {
            origin = g.origin.label();
            break;
        }
    // The row is marked as being killed before killTree starts, and the request carries the same
    // key, so that mark and request can be matched.
    const std::string key = "tree:" + prompt.identity.description();
    mutateKilling([&](auto& keys) { keys.insert(key); });
    killTree({prompt.identity,
              false,
              false,
              {},
              std::nullopt,
              origin,
              std::nullopt,
              KillLogEntry::Trigger::alert,
              prompt.rule,
              key});
}

// ---- port probes ------------------------------------------------------------------

Task AppState::probePorts() {
    // Stamped at the start of the round, before the first await, so the time the probes take does
    // not count.
    setLastProbe(time().now());
    // Targets are copied out of servers(), because that list can be replaced while this coroutine
    // waits.
    struct Target {
        ProcessIdentity identity;
        std::uint16_t port;
        std::string name;
    };
    std::vector<Target> targets;
    std::unordered_set<ProcessIdentity> withFramework;
    // A server listening on two ports gives two targets. Those of other users, or without a known
    // process, are not probed.
    for (const auto& s : servers()) {
        if (!s.ownedByCurrentUser || !s.identity) continue;
        if (s.framework) withFramework.insert(*s.identity);
        for (const auto port : s.ports)
            targets.push_back({*s.identity, port, s.name});
    }
    auto typical = sampler().typicalDevPorts();
    const std::set<std::uint16_t> devPorts = co_await await(scope_, std::move(typical));

    // Each probe is its own job on the probe pool and captures its port by value, so no job refers
    // back to the targets.
    std::vector<QFuture<PortProbe::Outcome>> probes;
    probes.reserve(targets.size());
    for (const auto& t : targets)
        probes.push_back(QtConcurrent::run(&probePool_, [port = t.port, stop = stopToken()] {
            // A quit ends the round: probes not yet started do not connect.
            return stop.stop_requested() ? PortProbe::Outcome::unreachable : PortProbe::probe(port);
        }));
    // Pairs a probe's index with its outcome. The index leads back to the target, so the order in
    // which the probes end does not matter.
    std::vector<std::pair<std::size_t, PortProbe::Outcome>> finished;
    finished.reserve(targets.size());
    co_await whenAll(scope_, std::move(probes), [&](std::size_t i, QFuture<PortProbe::Outcome>& f) {
        finished.emplace_back(i, f.result());
    });
    const auto& nonHTTP = PortProbe::nonHTTPNames();
    for (const auto& [i, outcome] : finished) {
        const Target& t = targets[i];
        // The framework is known per process, the usual ports per number: a framework server on
        // 3000 and 9229 is expected to answer HTTP on both, while a name in nonHTTP is not, even
        // on a usual port.
        const bool expectsHTTP =
            !nonHTTP.contains(t.name) && (withFramework.contains(t.identity) || devPorts.contains(t.port));
        mutateHealth([&](PortHealthTracker& h) { h.record(outcome, t.identity, t.port, expectsHTTP); });
    }
    // Read from servers() again, since processes may have come or gone while the probes ran.
    // Unlike the targets, this set takes in the servers of other users too.
    std::unordered_set<ProcessIdentity> alive;
    for (const auto& s : servers())
        if (s.identity) alive.insert(*s.identity);
    mutateHealth([&](PortHealthTracker& h) { h.forget(alive); });
}

// ---- local models -----------------------------------------------------------------

void AppState::pollLocalModelsIfDue() {
    const auto& rules = settings().localModels;
    // Both lists are emptied when the feature is off, so no model from an earlier poll stays on
    // show.
    if (!rules.enabled) {
        setLocalModels({});
        setLocalModelServers({});
        return;
    }
    // Ports of the user's own servers. A provider counts as running when its port is among them,
    // which takes no request to find out.
    std::set<std::uint16_t> ports;
    for (const auto& s : servers())
        if (s.ownedByCurrentUser) ports.insert(s.ports.begin(), s.ports.end());
    std::vector<LocalModelProvider> running;
    for (const auto provider : {LocalModelProvider::ollama, LocalModelProvider::lmStudio})
        if (ports.contains(modelClient_.ports().port(provider))) running.push_back(provider);
    // Set on each call, while the list of models follows the slower interval below.
    setLocalModelServers(running);
    if (running.empty()) {
        setLocalModels({});
        return;
    }
    const double interval = popoverOpen() ? modelPollOpen : modelPollClosed;
    // Too early for another request: the models of the last poll stay as they are.
    if (time().now() - modelsPolledAt() < interval) return;
    // Stamped before the poll starts, so a pass that comes while the answer is outstanding has to
    // wait out the interval as well.
    setModelsPolledAt(time().now());
    pollLocalModels(std::move(running));
}

Task AppState::pollLocalModels(std::vector<LocalModelProvider> providers) {
    // One request at a time, off the GUI thread; each bounded by the client.
    auto asked = QtConcurrent::run(&ioPool_, [client = modelClient_, providers] {
        // A provider that gives no list adds nothing, and the models of the others are still
        // returned.
        std::vector<LoadedModel> all;
        for (const auto p : providers)
            if (auto models = client.loaded(p)) all.insert(all.end(), models->begin(), models->end());
        return all;
    });
    const std::vector<LoadedModel> loaded = co_await await(scope_, std::move(asked));
    std::vector<TrackedModel> tracked;
    mutateModelTracker([&](LocalModelTracker& t) { tracked = t.update(loaded, time().now()); });
    // Has to come before the loop: toUnload is given localModels(), so it would otherwise decide
    // on the previous poll's list.
    setLocalModels(tracked);
    for (const auto& m : LocalModelTracker::toUnload(localModels(), settings().localModels, time().now()))
        co_await unloadLocalModel(m.model);
}

// Takes the model by value, since the coroutine goes on after its caller has returned and a
// reference could be gone by then.
Task AppState::unloadLocalModel(LoadedModel model) {
    if (!canUnload(model.provider)) co_return;
    const std::string id = model.id();
    // The id stays in the set while a request is under way, so a second click or the automatic
    // unload does not send another for the same model.
    if (unloadingModels().contains(id)) co_return;
    mutateUnloadingModels([&](auto& ids) { ids.insert(id); });
    auto unload =
        QtConcurrent::run(&ioPool_, [client = modelClient_, model] { return client.unload(model); });
    const bool confirmed = co_await await(scope_, std::move(unload));
    // Freed before the answer is judged, so a failed unload can be tried again at once.
    mutateUnloadingModels([&](auto& ids) { ids.erase(id); });
    if (!confirmed) {
        showToast("Couldn't unload " + model.name + ". " + label(model.provider) + " didn't answer.", true);
        co_return;
    }
    // The list is read after the await, as a poll may have replaced it meanwhile, and the entry is
    // found by id. Taking it out here spares the row from waiting for the next poll.
    auto models = localModels();
    std::erase_if(models, [&](const TrackedModel& t) { return t.id() == id; });
    setLocalModels(std::move(models));
    showToast(AgentToolText::unloadedModelText(model), false);
}

// The task is not awaited: the caller gets control back while the request runs, and the result
// shows as a toast.
void AppState::unloadModel(const LoadedModel& model) { unloadLocalModel(model); }

void AppState::unloadIdleModels() {
    std::vector<LoadedModel> idle;
    for (const auto& t : LocalModelTracker::idle(localModels(), settings().localModels, time().now()))
        if (canUnload(t.model.provider)) idle.push_back(t.model);
    // The lambda has no captures on purpose. They would live in the lambda object, which is gone
    // at the end of this statement, while parameters are kept in the coroutine's own frame until
    // the last model is done.
    [](AppState* self, std::vector<LoadedModel> models) -> Task {
        for (auto& m : models)
            co_await self->unloadLocalModel(m);
    }(this, std::move(idle));
}

// ---- Docker -----------------------------------------------------------------------

void AppState::refreshDocker() { runDockerRefresh(); }

Task AppState::runDockerRefresh() {
    // An engine that trickles its answer ends by the lane's limit, and reads
    // as not running.
    auto read = dockerRefreshLane_.run([env = services_.dockerEnvironment, home = paths().home,
                                        timeout = services_.dockerTimeout, stop = stopToken(),
                                        limit = dockerRefreshLane_.limit()] {
        // Stays empty when no client is found. An empty snapshot is what turns into "not running"
        // after the await.
        std::optional<DockerSnapshot> snapshot;
        if (const auto client = DockerClient::discover(env, home, timeout))
            snapshot = client->bounded(DockerCallLimits::in(limit), stop).snapshot();
        return snapshot;
    });
    const std::optional<DockerSnapshot> snapshot = co_await await(scope_, std::move(read));
    // Without a snapshot the groups are emptied too, so no rows of an engine that has gone remain.
    setDockerRunning(snapshot.has_value());
    setDockerGroups(snapshot ? snapshot->groups : std::vector<DockerGroup>{});
}

void AppState::stopDockerGroup(std::vector<DockerContainer> containers, std::string key) {
    // One stop per group at a time: the key is freed when the job has returned.
    if (dockerBusy().contains(key)) return;
    mutateDockerBusy([&](auto& keys) { keys.insert(key); });
    // The engine gives each container its grace before it exits: the rows
    // say so meanwhile.
    mutateDockerStopping([&](auto& ids) {
        for (const auto& c : containers)
            ids.insert(c.id);
    });
    // The moves come last, since the ids and the key are still needed above.
    runDockerStop(std::move(containers), std::move(key));
}

Task AppState::runDockerStop(std::vector<DockerContainer> containers, std::string key) {
    // Each stop waits for the container to exit: the engine's 10 s and a
    // margin. The lane's job writes the log lines itself, so a quit in the
    // middle still logs what was stopped.
    auto job =
        dockerLane_.run([env = services_.dockerEnvironment, home = paths().home, containers, log = killLog_,
                         stop = stopToken(), timeout = services_.dockerTimeout, writes = ownWrites_] {
            const auto client = DockerClient::discover(env, home, timeout);
            // Asked once for the whole group. Without it no container is asked to stop, yet each
            // still gets its log entry, marked as failed.
            std::optional<std::string> version;
            if (client) try {
                    version = client->apiVersion();
                } catch (const std::exception&) {
                }
            std::vector<KillLogEntry> entries;
            std::size_t failures = 0;
            for (const auto& c : containers) {
                bool stopped = false;
                // Exceptions are caught per container, so one that fails does not keep the rest
                // from being stopped: of three where the second throws, two are stopped, failures
                // is 1 and three entries are logged. Once a quit is requested, those left are not
                // asked and count as failed.
                if (version && !stop.stop_requested()) try {
                        client->stop(c.id, *version);
                        stopped = true;
                    } catch (const std::exception&) {
                    }
                if (!stopped) ++failures;
                KillLogEntry e;
                // Taken after the stop has returned, so the entry bears the time at which it
                // ended.
                e.time = Timestamp::now();
                e.command = "docker stop " + c.name;
                e.origin = c.composeProject;
                e.signal = "docker stop";
                e.result = std::string(stopped ? KillLogEntry::resultStopped : KillLogEntry::resultFailed);
                e.trigger = KillLogEntry::Trigger::manual;
                entries.push_back(std::move(e));
            }
            // The outcome is still shown.
            writes->attempt(KillLog::fileName, [&] { log.append(entries); });
            return failures;
        });
    // The toast names the failures alone: with one of three failed it speaks of 1 container, and
    // the two that did stop are in the log.
    const std::size_t failures = co_await await(scope_, std::move(job));
    mutateDockerBusy([&](auto& keys) { keys.erase(key); });
    if (failures == 0)
        showToast("Stopped " + text::counted(std::int64_t(containers.size()), "container") + ".", false);
    else
        showToast("Couldn't stop " + text::counted(std::int64_t(failures), "container") + ".", true);
    setDockerChecked(time().now());
    co_await reloadFreedTotals();
    // Awaited before the ids leave the stopping set. Cleared earlier, a stopped container would
    // show its former status until the new list came.
    co_await runDockerRefresh();
    // A container still listed after its stop failed: its own status again.
    mutateDockerStopping([&](auto& ids) {
        for (const auto& c : containers)
            ids.erase(c.id);
    });
}

// Takes in the servers of all users, unlike the set in pollLocalModelsIfDue(). A port held by two
// servers appears once.
std::set<std::uint16_t> AppState::serverPorts() const {
    std::set<std::uint16_t> ports;
    for (const auto& s : servers())
        ports.insert(s.ports.begin(), s.ports.end());
    return ports;
}

// ---- widget feed ------------------------------------------------------------------

WidgetSnapshot AppState::widgetSnapshot() const {
    WidgetSnapshot s;
    s.takenAt = time().now();
    // Count, bytes and ports come from one pass over the ghosts, so the three figures agree with
    // each other.
    const auto left = GhostTotals::of(ghosts());
    s.ghosts = static_cast<std::int64_t>(left.count);
    s.ghostBytes = left.bytes;
    s.ghostPorts = left.ports;
    s.agents = static_cast<std::int64_t>(sessions().size());
    // One name per session, so two sessions of the same agent give it twice and the list is as
    // long as the agents count.
    for (const auto& session : sessions())
        s.agentNames.push_back(session.agent);
    s.working = static_cast<std::int64_t>(workingSessions().size());
    const auto& memory = monitor_->memory();
    s.memoryUsed = memory.used;
    s.memoryTotal = memory.total;
    s.freedThisWeek = freedThisWeek();
    s.freedProcesses = freedProcessesThisWeek();
    s.plan = planUsage_->widgetPlan();
    return s;
}

void AppState::writeWidgetSnapshot() { writeWidgetFeed(widgetSnapshot()); }

Task AppState::writeWidgetFeed(WidgetSnapshot snapshot) {
    // One write in flight; a pass that finds one running skips its snapshot.
    if (widgetWriting_) co_return;
    // A plain flag is enough, as there is no await between the check and this line. It is cleared
    // after the write has been awaited.
    widgetWriting_ = true;
    auto write = QtConcurrent::run(
        &ioPool_, [feed = widgetFeed_, snapshot, now = time().now()] { feed->write(snapshot, now); });
    co_await await(scope_, std::move(write));
    widgetWriting_ = false;
}

} // namespace havlorn
