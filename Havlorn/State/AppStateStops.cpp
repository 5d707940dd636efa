// Stopping servers, ghosts, trees and sessions; kill all; row detail; the
// reaper; the kill-log reads.
#include "Havlorn/State/AppState.h"

#include "HavlornLogic/agent-events/AgentNotifyCopy.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace {

// The two values a kill's parameters take from a repository. Without one both stay empty, and the
// log line then names no repository.
struct RepoFields {
    std::optional<std::string> repoPath;
    std::optional<std::string> label;
};

RepoFields repoFields(const std::optional<RepoStatus>& repo) {
    if (!repo) return {};
    return {repo->repoPath(), repo->folderName()};
}

// Tells a process that had already ended from the other refusals. Callers leave such a result out
// of the kill log, since nothing was stopped; a refusal for another reason is still logged.
bool goneRefusal(const KillReport& report) {
    const auto& refusal = report.status.refusal();
    return report.status.kind() == KillReport::Status::Kind::refused && refusal &&
           refusal->kind() == SkipReason::Kind::gone;
}

// One kill and its log line, on a kill-pool thread: a kill that ends while
// the application quits is still logged.
// A log that cannot be written does not undo the stop; the state says so.
KillReport killAndLog(const TreeKiller& killer, const ProcessSnapshot& snapshot,
                      const AppState::KillParams& p, const KillOptions& options, const KillLog& log,
                      OwnFileWrites& writes) {
    // The snapshot was taken before the kill, so the root's record can still be read from it
    // afterwards, when the process itself has ended. The identity is compared as well as the pid:
    // if the pid belongs to another process, no line is written under the wrong name.
    KillReport report = killer.kill(p.identity, snapshot, p.ports, p.repoPath, options);
    const ProcessRecord* root = snapshot[p.identity.pid];
    if (root && root->identity == p.identity && !goneRefusal(report))
        writes.attempt(KillLog::fileName, [&] {
            log.append(KillLogEntry::from(report, *root, p.origin, p.repo, p.trigger, Timestamp::now(),
                                          p.repoPath, p.rule));
        });
    return report;
}

} // namespace

double AppState::clampedGrace(double seconds) {
    // Needed before the clamp: NaN compares false with both bounds and would come out unchanged.
    // Infinity also gets the default here, not the upper bound.
    if (!std::isfinite(seconds)) return KillOptions::defaultGracePeriod;
    return std::clamp(seconds, KillOptions::gracePeriodRange.lowerBound,
                      KillOptions::gracePeriodRange.upperBound);
}

// Asking has a side effect: a refusal shows its toast, so callers just return. runReaper() asks
// the loader directly because it has to stay silent.
bool AppState::stopsRefused() {
    if (!rulesLoader_.mustRefuseStopping()) return false;
    showToast(ProtectedRulesLoader::refusalMessage(), true);
    return true;
}

// ---- single stops ----------------------------------------------------------------

void AppState::stopServer(const DevServer& server, bool force, KillLogEntry::Trigger trigger) {
    // These cases end without a message. The identity must be there, because the code below
    // dereferences it.
    if (!server.ownedByCurrentUser || server.protection || !server.identity) return;
    if (killing().contains(server.id)) return;
    if (stopsRefused()) return;
    const auto repo = repoFields(server.repo);
    std::optional<std::string> origin;
    // A server that belongs to a ghost is logged with that ghost's origin; the first ghost listing
    // the process wins. Any other server is logged without one.
    for (const auto& g : ghosts())
        if (std::find(g.members.begin(), g.members.end(), *server.identity) != g.members.end()) {
            origin = g.origin.label();
            break;
        }
    // Marked before the task starts, so a second request for the same row is turned away while
    // this one waits. killTree() erases the key it gets as the last parameter, so that must be
    // this same id or the row would stay marked.
    mutateKilling([&](auto& keys) { keys.insert(server.id); });
    killTree({*server.identity, force, false, server.ports, repo.repoPath, origin, repo.label, trigger,
              std::nullopt, server.id});
}

void AppState::killGhost(const Ghost& ghost, bool force) {
    // The key is built from the root's identity, not from its pid alone. killAll() uses the same
    // text for its progress rows.
    const std::string key = ghost.root.identity.description();
    if (killing().contains(key)) return;
    if (stopsRefused()) return;
    const auto repo = repoFields(ghost.repo);
    mutateKilling([&](auto& keys) { keys.insert(key); });
    killTree({ghost.root.identity, force, false, ghost.ports, repo.repoPath, ghost.origin.label(), repo.label,
              KillLogEntry::Trigger::manual, std::nullopt, key});
}

// The parameters come by value because the task goes on after the caller has returned.
Task AppState::killTree(KillParams params) {
    auto snapshot =
        std::make_shared<const ProcessSnapshot>(co_await await(scope_, sampler().freshSnapshot()));
    // Rules, context and grace are read after the snapshot has arrived, so a protection added
    // during that wait still counts for this stop.
    const TreeKiller killer = services_.killerFactory(rules().list(), protectionContext());
    const KillOptions options(clampedGrace(settings().gracePeriod), params.force, params.sessionQuit);
    // The worker holds copies and shared pointers and does not capture the state object. The
    // snapshot therefore lives until the kill and its log line are finished, even if this task is
    // no longer there to wait for them.
    auto kill = QtConcurrent::run(&killPool_,
                                  [killer, snapshot, params, options, log = killLog_, writes = ownWrites_] {
                                      return killAndLog(killer, *snapshot, params, options, log, *writes);
                                  });
    const KillReport report = co_await await(scope_, std::move(kill));
    // The row is released once the report is in, before the toast and the reloads, so it can be
    // acted on again even if those take a while.
    mutateKilling([&](auto& keys) { keys.erase(params.rowKey); });
    const auto summary = killSummary(report, params.ports);
    showToast(summary.message, summary.isError);
    // killAndLog() writes its line before it returns, so the totals read here already include this
    // stop.
    co_await reloadFreedTotals();
    co_await refresh();
}

Task AppState::killFromAlert(ProcessIdentity identity) {
    if (stopsRefused()) co_return;
    auto snapshot =
        std::make_shared<const ProcessSnapshot>(co_await await(scope_, sampler().freshSnapshot()));
    const ProcessRecord* record = (*snapshot)[identity.pid];
    // Time passes between an alert and the answer to it. A process that ended, or a pid that now
    // belongs to another one, ends the task quietly.
    if (!record || record->identity != identity) co_return;
    const TreeKiller killer = services_.killerFactory(rules().list(), protectionContext());
    const KillOptions options(clampedGrace(settings().gracePeriod), false, false);
    // Only identity and trigger are filled in. There is no row to release, and no ports are handed
    // to the killer.
    KillParams params;
    params.identity = identity;
    params.trigger = KillLogEntry::Trigger::alert;
    auto kill = QtConcurrent::run(&killPool_,
                                  [killer, snapshot, params, options, log = killLog_, writes = ownWrites_] {
                                      return killAndLog(killer, *snapshot, params, options, log, *writes);
                                  });
    // The report is not shown in a toast; the kill log and the refresh carry the result.
    co_await await(scope_, std::move(kill));
    co_await reloadFreedTotals();
    co_await refresh();
}

// ---- sessions --------------------------------------------------------------------

Task AppState::planSessionQuit(AgentSession session, std::optional<std::string> note, bool fromMCP) {
    // Only builds the plan and puts it up for confirmation. Nothing is stopped here; that is left
    // to quitSession().
    auto planned = sampler().quitPlan(session, rules().list(), protectionContext());
    const SessionQuitPlan plan = co_await await(scope_, std::move(planned));
    if (fromMCP) {
        // The assistant's request was answered or dismissed meanwhile.
        if (!mcpPrompt() || !mcpPrompt()->awaitingSessionPlan ||
            mcpPrompt()->request.sessionPID != session.pid)
            co_return;
        // Another confirmation took the screen meanwhile: the request is let go
        // unanswered, stays pending in the inbox, and a later pass takes it again.
        if (sessionPrompt() || killAllPlan()) {
            setMcpPrompt(std::nullopt);
            co_return;
        }
    }
    setSessionPrompt(SessionPrompt{plan, session.startTime, std::move(note), fromMCP});
}

Task AppState::quitSession(SessionQuitPlan plan, ProcessIdentity root, KillLogEntry::Trigger trigger) {
    const std::string key = "session:" + std::to_string(plan.rootPID);
    // The loader is asked first so that the row's mark can be removed on this way out; without
    // that the session would go on looking as if it were being stopped. stopsRefused() is then
    // called just for its toast.
    if (rulesLoader_.mustRefuseStopping()) {
        mutateKilling([&](auto& keys) { keys.erase(key); });
        stopsRefused();
        co_return;
    }
    auto snapshot =
        std::make_shared<const ProcessSnapshot>(co_await await(scope_, sampler().freshSnapshot()));
    const TreeKiller killer = services_.killerFactory(rules().list(), protectionContext());
    const KillOptions options(clampedGrace(settings().gracePeriod), false, true);
    std::vector<KillReport> reports;
    // Members are stopped one at a time: each report is awaited before the next kill starts, in
    // the order killRoots() gives. All of them share one snapshot and one killer.
    for (const auto& member : plan.killRoots()) {
        KillParams p;
        p.origin = plan.agent;
        p.trigger = trigger;
        p.ports = member.ports;
        // The root is pinned by the identity the caller passed in. The other members carry only a
        // pid and a start time, so theirs is looked up in the snapshot.
        if (member.pid == plan.rootPID) {
            p.identity = root;
        } else {
            // Only the very process the plan saw: a reused pid is another one.
            const ProcessRecord* record = (*snapshot)[member.pid];
            // A member passed over here leaves no report, so it neither adds to the freed bytes
            // nor turns the toast into an error.
            if (!record || record->identity.startTime != member.startTime) continue;
            p.identity = record->identity;
        }
        auto kill = QtConcurrent::run(&killPool_,
                                      [killer, snapshot, p, options, log = killLog_, writes = ownWrites_] {
                                          return killAndLog(killer, *snapshot, p, options, log, *writes);
                                      });
        reports.push_back(co_await await(scope_, std::move(kill)));
    }
    mutateKilling([&](auto& keys) { keys.erase(key); });

    std::uint64_t freed = 0;
    bool error = false;
    // Gathers the sentences about held ports and processes left running, each with its own leading
    // space, so the text can be added as it is after the part about what was freed.
    std::string held;
    for (const auto& r : reports) {
        freed += r.freedBytes;
        // One member that was refused or only partly stopped is enough to show the whole result as
        // an error.
        error = error || r.status.kind() != KillReport::Status::Kind::done;
        if (!r.heldPorts.empty()) held += " " + r.heldPortsSentence();
        if (!r.leftRunning.empty()) held += " " + r.leftRunningSentence();
    }
    const auto skipped = std::count_if(plan.members.begin(), plan.members.end(),
                                       [](const QuitMember& m) { return !m.included; });
    // A port something still listens on was not freed.
    auto ports = plan.ports();
    // With planned ports 3000 and 5173, and one report that still finds 3000 held, only 5173 is
    // named as freed.
    std::erase_if(ports, [&](std::uint16_t port) {
        return std::any_of(reports.begin(), reports.end(),
                           [&](const KillReport& r) { return r.stillHeld(port); });
    });
    std::string portList;
    for (std::size_t i = 0; i < ports.size(); ++i)
        portList += (i ? ", " : "") + std::to_string(ports[i]);
    std::string message = "Quit the " + plan.agent + " session.";
    // Four outcomes: bytes and ports, bytes alone, ports alone, or neither, in which case the
    // first sentence stands by itself.
    if (freed > 0 && !ports.empty())
        message += " Freed " + AgentNotifyCopy::bytes(freed) + " and ports " + portList + ".";
    else if (freed > 0)
        message += " Freed " + AgentNotifyCopy::bytes(freed) + ".";
    else if (!ports.empty())
        message += " Freed ports " + portList + ".";
    message += held;
    if (skipped > 0)
        message += " " + text::counted(skipped, "protected process", "protected processes") + " left alone.";
    showToast(message, error);
    co_await reloadFreedTotals();
    co_await refresh();
}

// ---- kill all ------------------------------------------------------------------

void AppState::prepareKillAll() {
    // A plan that is already open is kept, so a second request cannot swap the list under a
    // confirmation. While a plan exists, runReaper() also turns back.
    if (ghosts().empty() || killAllPlan()) return;
    setKillAllProgress({});
    setKillAllPlan(KillAllPlan{ghosts(), protectedGhosts()});
}

void AppState::cancelKillAll() {
    // A run in progress cannot be cancelled from here; runKillAll() clears the plan and the
    // progress itself when it ends.
    if (killAllRunning()) return;
    setKillAllPlan(std::nullopt);
    setKillAllProgress({});
}

void AppState::killAll(bool automate) {
    if (!killAllPlan() || killAllRunning()) return;
    if (stopsRefused()) return;
    // Comes after the refusal check, so a run that never starts leaves the reaper's settings
    // alone.
    if (automate) automateReaper();
    setKillAllRunning(true);
    // A copy of the confirmed list, not the current ghosts(), which a refresh may have changed
    // since the plan was opened.
    const auto ghosts = killAllPlan()->ghosts;
    mutateKillAllProgress([&](auto& progress) {
        // Each row shows as being stopped from the start, including those whose batch has yet to
        // begin.
        for (const auto& g : ghosts)
            progress[g.root.identity.description()] = RowProgress::killing();
    });
    // Rules, context and grace as they stand now; later changes don't reach the run.
    runKillAll(ghosts, services_.killerFactory(rules().list(), protectionContext()),
               KillOptions(clampedGrace(settings().gracePeriod), false, false));
}

Task AppState::runKillAll(std::vector<Ghost> ghosts, TreeKiller killer, KillOptions options) {
    auto snapshot =
        std::make_shared<const ProcessSnapshot>(co_await await(scope_, sampler().freshSnapshot()));
    int caught = 0;
    int reportsCount = 0;
    std::uint64_t freed = 0;
    std::string leftRunning;
    // Kills within a batch may run side by side, and the next batch waits for the whole of this
    // one. If killBatch were 4, ten ghosts would be taken as 0 to 3, 4 to 7 and 8 to 9.
    for (std::size_t start = 0; start < ghosts.size(); start += killBatch) {
        const std::size_t end = std::min(ghosts.size(), start + killBatch);
        std::vector<QFuture<KillReport>> batch;
        for (std::size_t i = start; i < end; ++i) {
            const Ghost& g = ghosts[i];
            KillParams p;
            p.identity = g.root.identity;
            p.ports = g.ports;
            p.origin = g.origin.label();
            if (g.repo) {
                p.repo = g.repo->folderName();
                p.repoPath = g.repo->repoPath();
            }
            p.trigger = KillLogEntry::Trigger::killAll;
            // A root the fresh snapshot lost is logged from the ghost's record.
            const ProcessRecord* fresh = (*snapshot)[p.identity.pid];
            // Decides which record the log line uses. killAndLog() would write nothing for a root
            // missing from the snapshot, so the kill and its logging are written out here with the
            // stored record as the fallback.
            const bool seen = fresh && fresh->identity == p.identity;
            const ProcessRecord storedRoot = g.root;
            batch.push_back(QtConcurrent::run(&killPool_, [killer, snapshot, p, options, log = killLog_, seen,
                                                           storedRoot, writes = ownWrites_] {
                KillReport report = killer.kill(p.identity, *snapshot, p.ports, p.repoPath, options);
                if (!goneRefusal(report))
                    writes->attempt(KillLog::fileName, [&] {
                        log.append(
                            KillLogEntry::from(report, seen ? *(*snapshot)[p.identity.pid] : storedRoot,
                                               p.origin, p.repo, p.trigger, Timestamp::now(), p.repoPath));
                    });
                return report;
            }));
        }
        // The index counts within the batch, so start is added and captured by value: with start 8
        // and index 1 the report belongs to ghost 9. The function is a named local, which keeps it
        // and the counters it refers to alive in the task while whenAll() is awaited.
        const std::function<void(std::size_t, QFuture<KillReport>&)> onEach =
            [&, start](std::size_t i, QFuture<KillReport>& f) {
                const KillReport report = f.result();
                const Ghost& g = ghosts[start + i];
                ++reportsCount;
                freed += report.freedBytes;
                if (!report.leftRunning.empty()) leftRunning += " " + report.leftRunningSentence();
                const bool done = report.status.kind() == KillReport::Status::Kind::done;
                if (done) ++caught;
                // The row's key must be built just as killAll() built it, or the result would land
                // in a new entry and the row would stay on "killing".
                mutateKillAllProgress([&](auto& progress) {
                    progress[g.root.identity.description()] =
                        done ? RowProgress::done()
                             : RowProgress::failed(killSummary(report, g.ports).message);
                });
            };
        co_await whenAll(scope_, std::move(batch), onEach);
    }
    // Partial and refused results both count as failed: 7 reports with 5 done leave 2, and the
    // toast becomes an error.
    const int failed = reportsCount - caught;
    std::string text = "Havlorn caught " + text::counted(caught, "ghost");
    if (freed > 0) text += " and freed " + ByteCountFormatter::memoryString(freed);
    text += failed > 0 ? ". " + std::to_string(failed) + " couldn't be stopped." : ".";
    showToast(text + leftRunning, failed > 0);
    // Cleared only after the last batch. Up to here the flag holds off cancelKillAll() and a
    // second killAll(), and the plan holds off the reaper.
    setKillAllRunning(false);
    setKillAllPlan(std::nullopt);
    setKillAllProgress({});
    co_await reloadFreedTotals();
    co_await refresh();
}

// ---- row detail ----------------------------------------------------------------

void AppState::toggleRowDetail(const std::string& key, std::vector<ProcessIdentity> members) {
    // Each toggle gets a new number, including one that closes the row. A loop still waiting with
    // an older number sees the difference and ends, so no handle to it is needed.
    const std::uint64_t generation = ++detailGeneration_;
    setRowUsage(std::nullopt);
    if (expandedRowID() == key) {
        setExpandedRowID(std::nullopt);
        return;
    }
    setExpandedRowID(key);
    detailLoop(generation, key, std::move(members), services_.uid);
}

Task AppState::detailLoop(std::uint64_t generation, std::string key, std::vector<ProcessIdentity> members,
                          std::uint32_t uid) {
    co_await await(scope_, sampler().resetDetail());
    // The first sample only lays down the counters.
    auto first = sampler().detailUsage(members, uid);
    co_await await(scope_, std::move(first));
    for (;;) {
        // The number and the row are checked again after each wait, since the user may have closed
        // or switched the row meanwhile. Without the check after sampling, the old row's usage
        // could appear under the new one.
        if (generation != detailGeneration_) co_return;
        co_await await(scope_, time().sleep(openPeriod));
        if (generation != detailGeneration_ || expandedRowID() != key) co_return;
        auto next = sampler().detailUsage(members, uid);
        const auto usage = co_await await(scope_, std::move(next));
        if (generation != detailGeneration_ || expandedRowID() != key) co_return;
        setRowUsage(usage);
    }
}

// ---- kill-log reads --------------------------------------------------------------

QFuture<KillLogTotals> AppState::killTotals(Timestamp since) {
    // The file is read on the I/O pool. The worker has its own copy of the log object and does not
    // capture the state.
    return QtConcurrent::run(&ioPool_,
                             [log = killLog_, since] { return KillLogTotals::compute(log.entries(since)); });
}

QFuture<std::vector<KillLogEntry>> AppState::killLogEntries() {
    return QtConcurrent::run(&ioPool_, [log = killLog_] {
        auto entries = log.entries();
        // Turned round so that the last entry of the log comes first in the list.
        std::reverse(entries.begin(), entries.end());
        return entries;
    });
}

QFuture<DryRunReview> AppState::dryRunReview(Timestamp now) {
    // Looks back over the same span that dryRun() uses for the first week.
    return QtConcurrent::run(
        &ioPool_, [log = killLog_, now] { return DryRunReview::compute(log.entries(now - week)); });
}

Task AppState::clearAncestry() { co_await await(scope_, sampler().clearAncestry()); }

// ---- reaper ----------------------------------------------------------------------

bool AppState::dryRun() const {
    // The defaults in force say nothing of the user's "keep dry run".
    if (settingsUnreadable()) return true;
    // Tests whether an override is set, not what it says, so an explicit false is honoured and
    // does not fall through to the first-week rule.
    if (settings().reaper.dryRunOverride) return *settings().reaper.dryRunOverride;
    if (!firstRunDate_) return true;
    // The dry run ends at exactly one week. A first-run date later than the current time gives a
    // negative difference, which also counts as within the week.
    return time().now() - *firstRunDate_ < week;
}

Task AppState::runReaper(ReapTrigger trigger, std::optional<std::string> logRule,
                         std::map<ProcessIdentity, double> cpuPercent) {
    if (reapRunning() || killAllPlan()) co_return;
    // Nothing stops while the rules cannot be read; an automatic run says nothing.
    if (rulesLoader_.mustRefuseStopping()) co_return;
    // Set before the first wait, so a second trigger that arrives during the snapshot turns back
    // at the top. Each return below this point has to clear it, or no later run would start.
    setReapRunning(true);
    auto snapshot =
        std::make_shared<const ProcessSnapshot>(co_await await(scope_, sampler().freshSnapshot()));
    const bool dry = dryRun();
    std::vector<Ghost> candidates;
    // In a dry run, ghosts reported earlier are left out, so the same one is not announced on each
    // pass. A real run takes them all, including those a dry run has already named.
    for (const auto& g : ghosts())
        if (!dry || !dryRunReported().contains(g.root.identity)) candidates.push_back(g);
    const Reaper reaper(services_.killerFactory(rules().list(), protectionContext()), killLog_,
                        KillOptions(clampedGrace(settings().gracePeriod), false, false));
    Reaper::Run run;
    run.ghosts = std::move(candidates);
    run.trigger = trigger;
    run.rules = settings().reaper;
    run.dryRun = dry;
    run.now = time().now();
    run.rule = std::move(logRule);
    run.cpuPercent = std::move(cpuPercent);
    // The reaper logs each kill itself, on the kill pool.
    auto reap = QtConcurrent::run(&killPool_, [reaper, run, snapshot] {
        // The captured run is const inside the lambda, so a copy takes the raw snapshot pointer.
        // The captured shared pointer keeps that snapshot alive until reaper.run() returns.
        Reaper::Run r = run;
        r.snapshot = snapshot.get();
        return reaper.run(r);
    });
    const ReapResult result = co_await await(scope_, std::move(reap));
    // A run that found nothing ends without a notification or a refresh, and must release the flag
    // here.
    if (result.ghosts.empty()) {
        setReapRunning(false);
        co_return;
    }
    // Remembered by identity, so a new process that happens to get the same pid is still reported.
    if (dry)
        mutateDryRunReported([&](auto& reported) {
            for (const auto& g : result.ghosts)
                reported.insert(g.root.identity);
        });
    notifications().postReapResult(result);
    co_await reloadFreedTotals();
    // A dry run stops nothing, so the lists need no refresh. The flag is released after the
    // reloads, which keeps another run from starting in between.
    if (!dry) co_await refresh();
    setReapRunning(false);
}

} // namespace havlorn
