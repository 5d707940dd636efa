// `havlorn reap`: quits the ghosts the reaper rules allow, from the tool.
//   reap [--dry-run] [--quiet] [--agent NAME]
//       ghosts of the rules' minimum age; with --agent, those that agent left,
//       of any age
//   reap --session PID --after-exit [--agent NAME] [--wait SECONDS] [--dry-run] [--quiet]
//       Claude Code's SessionEnd hook: records the session's tree, detaches,
//       waits (bounded) for the session to end plus the session grace, then
//       quits what it left.
//   reap --after-exit [--agent NAME] …
//       the same for the process that ran the tool (a wrapper that then execs
//       the agent in its place).
// Without --dry-run the first week after the application's first run is a
// dry run; with no first-run file every reap from the tool is a dry run, and
// so is every reap while settings.json is there but cannot be read (its
// defaults would drop the user's "keep dry run").
// --quiet prints nothing, always exits 0 (hooks must never fail) and does the
// reap in the background. What a reap did not do, and why, goes to reap.log;
// a reap in the foreground that cannot write it says so and exits 1.
// Names from processes and files go to the terminal escaped.
#include "cli/Command.h"

#include "HavlornCore/control/linux/ProcessLimits.h"
#include "HavlornCore/devservices/RepoResolver.h"
#include "HavlornCore/ghosts/GhostScanner.h"
#include "HavlornCore/ports/SocketScanner.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/protection/HavlornPrograms.h"
#include "HavlornCore/protection/ProtectedRulesLoader.h"
#include "HavlornCore/reaper/AgentFilter.h"
#include "HavlornCore/reaper/ReapLog.h"
#include "HavlornCore/reaper/Reaper.h"
#include "HavlornCore/reaper/SessionExit.h"
#include "HavlornCore/reaper/SessionTree.h"
#include "HavlornCore/settings/JSONStore.h"
#include "HavlornCore/settings/SettingsFile.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/ProgramFiles.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace havlorn::cli {
namespace {

namespace fs = std::filesystem;

// How long a waiter given a session waits for it to end: the hook may fire
// while the agent goes on (a cleared conversation), and then its children are
// no ghosts anyway.
constexpr double kSessionWaitLimit = 300.0;
// A wrapper starts its waiter with the agent, which may run for days.
constexpr double kLongestWait = 7 * 86400.0;
// How often a waiter looks at the session's tree again, so that what the
// session starts after the first look is recorded before the session ends;
// less often once the wait has become a long one.
constexpr double kTreeLookEvery = 2.0;
constexpr double kTreeLookEveryLater = 10.0;

constexpr const char* kUsage =
    "usage: havlorn reap [--dry-run] [--quiet] [--agent NAME]\n"
    "       havlorn reap [--session PID] --after-exit [--agent NAME] [--wait SECONDS] [--dry-run] [--quiet]\n"
    "  Quits left-behind processes as the reaper rules allow and logs each one.\n"
    "  --dry-run           only list and log what would be quit, and why the rest is left\n"
    "  --agent NAME        what that agent left behind (Codex, Gemini CLI, Cursor…), of any age\n"
    "  --session PID --after-exit\n"
    "                      record that agent session's processes, then wait in the background\n"
    "                      (at most 300 s) for it to end and quit what it left behind after\n"
    "                      the session grace\n"
    "  --after-exit        the same for the process that runs this command (at most 7 days)\n"
    "  --wait SECONDS      wait at most this long for the session to end\n"
    "  --quiet             print nothing, always exit 0, and reap in the background\n"
    "  Until Havlorn has run for a week (or the reaper's dry-run switch is set to off),\n"
    "  whenever Havlorn has never been started, and while settings.json cannot be read,\n"
    "  every reap from here is a dry run.\n"
    "  What a reap left undone, and why, is written to reap.log in Havlorn's folder.\n";

struct Options {
    bool dryRun = false;
    bool quiet = false;
    bool afterExit = false;
    std::optional<std::string> agent;
    std::optional<std::int32_t> session;
    std::optional<double> wait;
};

struct Parsed {
    std::optional<Options> options;
    std::string problem;
};

Parsed parse(const std::vector<std::string>& args) {
    Options o;
    const auto fail = [](std::string problem) { return Parsed{std::nullopt, std::move(problem)}; };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--dry-run") {
            o.dryRun = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--after-exit") {
            o.afterExit = true;
        } else if (a == "--agent") {
            if (!hasValue || args[i + 1].empty()) return fail("--agent needs an agent's name");
            o.agent = args[++i];
        } else if (a == "--session") {
            if (!hasValue) return fail("--session needs a process id");
            const std::string& v = args[++i];
            std::int32_t pid = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), pid);
            if (ec != std::errc() || p != v.data() + v.size() || pid <= 0)
                return fail("--session needs a process id, not '" + v + "'");
            if (const auto limit = ProcessLimits::pidMax(); limit && pid >= *limit)
                return fail("--session " + v + " cannot be a process: process ids here are below " +
                            text::formatInt(*limit));
            o.session = pid;
        } else if (a == "--wait") {
            if (!hasValue) return fail("--wait needs a number of seconds");
            const std::string& v = args[++i];
            double seconds = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
            if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(seconds) || seconds < 0 ||
                seconds > kLongestWait)
                return fail("--wait needs a number of seconds from 0 to " +
                            text::formatInt(static_cast<std::int64_t>(kLongestWait)) + ", not '" + v + "'");
            o.wait = seconds;
        } else {
            return fail("unknown argument '" + a + "'");
        }
    }
    if (o.session && !o.afterExit) return fail("--session goes with --after-exit");
    if (o.wait && !o.afterExit) return fail("--wait goes with --after-exit");
    return {o, {}};
}

std::string sessionText(const ProcessIdentity& id) { return "session " + id.description(); }

// What to reap now.
struct Request {
    ReapTrigger trigger = ReapTrigger::cli();
    bool dryRun = true;
    std::optional<std::set<std::string>> agents; // --agent: the agents it names
    std::string agentText;                       // --agent as given
    Timestamp notAfter;                          // ghosts born later are not this reap's
    // A wrapper's session: the processes that carry its tag are the root's.
    std::optional<std::string> tag;
    std::optional<AncestorEntry> tagRoot;
};

class ReapRun {
  public:
    ReapRun()
        : appSupport_(JSONStore::defaultDirectory()), store_(appSupport_), settingsFile_(store_),
          sockets_(static_cast<std::uint32_t>(::getuid())),
          scanner_(GhostScanner::loadEngine(programFiles::runningProgram()), store_), protection_(store_),
          repos_(folders::homeDirectory().string()), log_(appSupport_) {
        readRules();
        context_.currentUID = static_cast<std::uint32_t>(::getuid());
        context_.ownPID = static_cast<std::int32_t>(::getpid());
        context_.ownPrograms = HavlornPrograms::forRunningProgram();
    }

    // settings.json and protected.json as they are now: read again right
    // before anything is stopped, so a rule added meanwhile holds.
    void readRules() {
        auto reading = settingsFile_.read();
        settings_ = std::move(reading.settings);
        settingsNotice_ = reading.notice();
        protection_.load();
    }

    const HavlornSettings& settings() const { return settings_; }
    // "settings.json cannot be read (…)" while it cannot; empty otherwise.
    const std::string& settingsNotice() const { return settingsNotice_; }
    const fs::path& appSupport() const { return appSupport_; }
    const ProtectedRulesLoader& protection() const { return protection_; }
    const GhostScanner& scanner() const { return scanner_; }
    const ReapLog& log() const { return log_; }

    // Settings that cannot be read say nothing of the user's dry-run choice.
    bool dryRun(bool forced, Timestamp now) const {
        return forced || !settingsNotice_.empty() ||
               settings_.reaper.isDryRun(settingsFile_.firstRunDate(), now);
    }

    // Records the chains of a look at a session's tree, as a scan of that
    // look would, so they hold after the session has gone.
    void record(const ProcessSnapshot& tree) {
        scanner_.recorder().observe(tree, scanner_.engine(), &scanner_.cache());
    }

    ReapOutcome reap(const Request& request);

  private:
    GhostReport ghosts(const ProcessSnapshot& snapshot);
    // The recorded chain of the identity passes through `session`.
    bool descendsFrom(const ProcessIdentity& identity, const ProcessIdentity& session) const;

    fs::path appSupport_;
    JSONStore store_;
    SettingsFile settingsFile_;
    HavlornSettings settings_;
    std::string settingsNotice_;
    ProcessEnumerator enumerator_;
    SocketScanner sockets_;
    GhostScanner scanner_;
    ProtectedRulesLoader protection_;
    RepoResolver repos_;
    ProtectionContext context_;
    ReapLog log_;
};

// Ghosts of the snapshot with their ports and repositories (so the user's
// port and repository rules protect them here too).
GhostReport ReapRun::ghosts(const ProcessSnapshot& snapshot) {
    auto report = scanner_.scan(snapshot, protection_.list(), context_, settings_.ghostMinimumAge);
    std::unordered_map<std::int32_t, std::vector<std::uint16_t>> ports;
    for (const auto& l : sockets_.scan(snapshot))
        ports[l.identity.pid] = l.ports;
    for (auto& g : report.ghosts) {
        g.ports = g.memberPorts(ports);
        if (g.root.cwd) g.repo = repos_.resolve(*g.root.cwd, snapshot.takenAt);
    }
    return report;
}

bool ReapRun::descendsFrom(const ProcessIdentity& identity, const ProcessIdentity& session) const {
    const auto chain = scanner_.recorder().chain(identity);
    return chain && std::any_of(chain->begin(), chain->end(),
                                [&](const AncestorEntry& e) { return e.identity() == session; });
}

ReapOutcome ReapRun::reap(const Request& request) {
    ReapOutcome out;
    out.result.trigger = request.trigger;
    out.result.dryRun = request.dryRun;
    out.settingsNotice = settingsNotice_;
    scanner_.reloadAncestryIfChanged(); // chains the application recorded meanwhile
    const auto snapshot = enumerator_.snapshot(Timestamp::now(), /*details=*/true);
    if (request.tag && request.tagRoot)
        scanner_.recorder().merge(SessionTree::taggedChains(snapshot, *request.tag, *request.tagRoot,
                                                            scanner_.recorder(), context_.ownPID));
    const auto now = Timestamp::now();
    const std::optional<double> minimumAge = request.agents ? std::optional(0.0) : std::nullopt;
    const bool sessionEnd = request.trigger.kind == ReapTrigger::Kind::sessionEnd;
    const auto notAfter =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, request.notAfter.microsSince1970()));

    // Session end: the ghosts whose recorded chain passes through the ended
    // session, grouped by the agent root their origin names (the session
    // process itself, or an agent it ran).
    std::map<ProcessIdentity, std::vector<Ghost>> picked;
    auto report = ghosts(snapshot);
    for (const auto& p : report.protectedMatches) {
        if (sessionEnd && !descendsFrom(p.record.identity, request.trigger.identity)) continue;
        out.left.push_back(
            {p.record.pid(), GhostClassifier::summary(p.record), "", "protected: " + p.reason.label()});
    }
    for (auto& g : report.ghosts) {
        if (g.root.identity.startTime > notAfter) continue; // started after this reap was asked for
        const auto leave = [&](std::string why) {
            out.left.push_back({g.root.pid(), g.label, g.origin.label(), std::move(why)});
        };
        if (sessionEnd &&
            !(g.origin.isExact() && (g.origin.session() == request.trigger.identity ||
                                     descendsFrom(g.root.identity, request.trigger.identity)))) {
            ++out.otherSessions;
            continue;
        }
        if (request.agents && !AgentFilter::names(g.origin, *request.agents)) {
            leave("its origin is not " + request.agentText);
            continue;
        }
        if (!sessionEnd) {
            if (auto why = settings_.reaper.whyLeft(g, request.trigger, now, minimumAge)) {
                leave(settings_.reaper.leftText(*why, g, now, minimumAge));
                continue;
            }
        }
        if (request.dryRun) {
            // What the tree killer would refuse at its first check.
            const ProtectionSubject subject(g.root, g.ports, g.repo ? g.repo->repoPath() : std::nullopt);
            if (auto reason = protection_.list().reason(subject, context_, ProtectionCheck{})) {
                leave("protected: " + reason->label());
                continue;
            }
        }
        const ProcessIdentity group = sessionEnd ? g.origin.session() : ProcessIdentity{};
        picked[group].push_back(std::move(g));
    }

    for (auto& [group, list] : picked) {
        Reaper reaper(TreeKiller::system(protection_.list(), context_, appSupport_), KillLog(appSupport_),
                      KillOptions(settings_.gracePeriod));
        Reaper::Run run;
        run.ghosts = std::move(list);
        run.snapshot = &snapshot;
        run.trigger = sessionEnd ? ReapTrigger::sessionEnd(group) : request.trigger;
        run.rules = settings_.reaper;
        run.dryRun = request.dryRun;
        run.now = now;
        run.minimumAgeOverride = minimumAge;
        run.logAs = KillLogEntry::Trigger::cli;
        auto part = reaper.run(run);
        for (auto& g : part.ghosts)
            out.result.ghosts.push_back(std::move(g));
        for (auto& r : part.reports)
            out.result.reports.push_back(std::move(r));
    }
    return out;
}

std::string statusText(const KillReport& report) {
    const std::string leftRunning =
        report.leftRunning.empty() ? std::string() : "; left running: " + report.leftRunningText();
    switch (report.status.kind()) {
    case KillReport::Status::Kind::done:
        return "stopped" + leftRunning;
    case KillReport::Status::Kind::partial:
        return (report.heldPorts.empty() ? "partly stopped" : "partly stopped: " + report.heldPortsText()) +
               leftRunning;
    case KillReport::Status::Kind::refused:
        break;
    }
    return "refused";
}

void print(const ReapOutcome& outcome) {
    const ReapResult& result = outcome.result;
    if (result.ghosts.empty()) {
        std::cout << (result.dryRun ? "Nothing would be reaped.\n" : "Nothing to reap.\n");
    } else {
        std::cout << (result.dryRun ? "Would reap (dry run, logged):\n" : "Reaped:\n");
        for (std::size_t i = 0; i < result.ghosts.size(); ++i) {
            const Ghost& g = result.ghosts[i];
            std::string line = "  " + text::formatInt(g.root.pid()) + "  " + text::terminalSafe(g.label) +
                               "  (" + text::terminalSafe(g.origin.label()) + ")";
            if (!result.dryRun && i < result.reports.size())
                line += ": " + text::terminalSafe(statusText(result.reports[i]));
            std::cout << line << "\n";
        }
        if (result.dryRun)
            std::cout << "Would free " << ByteCountFormatter::memoryString(result.wouldFree()) << ".\n";
        else
            std::cout << "Stopped " << result.caught() << " of " << result.ghosts.size() << ", freed "
                      << ByteCountFormatter::memoryString(result.freedBytes()) << ".\n";
    }
    if (!outcome.left.empty()) {
        std::cout << "Left alone:\n";
        for (const auto& l : outcome.left)
            std::cout << "  " << text::formatInt(l.pid) << "  " << text::terminalSafe(l.label)
                      << (l.origin.empty() ? "" : "  (" + text::terminalSafe(l.origin) + ")") << ": "
                      << text::terminalSafe(l.why) << "\n";
    }
}

// The agents --agent names, or a note why it names none.
std::optional<std::set<std::string>> agentsFor(const ReapRun& live, const std::string& wanted,
                                               std::string& problem) {
    auto agents = AgentFilter::agentsNamed(live.scanner().engine().set(), wanted);
    if (!agents.empty()) return agents;
    std::string known;
    for (const auto& name : AgentFilter::allAgents(live.scanner().engine().set()))
        known += (known.empty() ? "" : ", ") + name;
    problem = "no agent is called '" + wanted + "' (known: " + known + ")";
    return std::nullopt;
}

// The background half of a session-end reap, in the detached child: the tree
// was recorded before the hook returned.
void afterExit(const Options& o, const std::string& subject, std::int32_t pid, const SessionTree& first,
               Timestamp started) {
    ReapRun live;
    const auto note = [&](const std::string& text) { live.log().note("reap " + subject + ": " + text); };
    Request request;
    if (o.agent) {
        std::string problem;
        request.agents = agentsFor(live, *o.agent, problem);
        if (!request.agents) return note(problem);
        request.agentText = *o.agent;
    }

    // The session's root: for a pid given by a hook, the agent or IDE at or
    // above it; for the tool's own parent, that process, which a wrapper
    // turns into the agent.
    ProcessIdentity root;
    std::optional<ProcessRecord> rootSeen; // its latest record: the agent it became
    const bool running = first.session.has_value();
    if (running) {
        live.record(first.snapshot);
        root = *first.session;
        if (o.session)
            if (auto agent = live.scanner().agentRoot(pid, first.snapshot)) root = agent->identity;
        if (const ProcessRecord* seen = first.snapshot[root.pid]) rootSeen = *seen;
    } else {
        const auto recorded = SessionTree::recordedRoot(live.scanner().recorder().allRecords(), pid, started);
        if (!recorded)
            return note("the session had ended before the reap started, and no recorded ancestry names "
                        "process " +
                        text::formatInt(pid) + "; nothing to reap");
        root = *recorded;
    }

    const fs::path waiters = live.appSupport() / "reap-waiters";
    SessionExit::removeStaleLocks(waiters);
    auto lock = SessionExit::tryLock(waiters, root);
    if (!lock) return note("another waiter already handles " + sessionText(root));

    if (running) {
        const auto reader = makeProcessTableReader(ProcessTableConfig::forCurrentUser());
        const double limit = o.wait.value_or(o.session ? kSessionWaitLimit : kLongestWait);
        const auto begin = std::chrono::steady_clock::now();
        const auto end = begin + std::chrono::duration<double>(limit);
        for (;;) {
            const auto at = std::chrono::steady_clock::now();
            const double left = std::chrono::duration<double>(end - at).count();
            if (left <= 0)
                return note("gave up: " + sessionText(root) + " was still running after " +
                            text::formatInt(static_cast<std::int64_t>(limit)) + " s");
            const double every = std::chrono::duration<double>(at - begin).count() < kSessionWaitLimit
                                     ? kTreeLookEvery
                                     : kTreeLookEveryLater;
            if (SessionExit::waitForExit(root, std::min(left, every)) == SessionExit::Wait::exited) break;
            const auto tree =
                SessionTree::capture(*reader, SessionExit::children, root.pid, Timestamp::now());
            if (tree.session != root) continue;
            live.record(tree.snapshot);
            if (const ProcessRecord* seen = tree.snapshot[root.pid]) rootSeen = *seen;
        }
    }

    if (const char* tag = std::getenv(std::string(SessionTree::tagVariable).c_str()); tag && *tag) {
        // The root as the agent it became, else as the agent the wrapper names.
        std::optional<AgentRootMatch> match;
        if (rootSeen) match = live.scanner().cache().agentRoot(*rootSeen);
        if (!match || match->kind == SignatureSet::AgentRoot::Kind::terminal)
            match = AgentRootMatch{"", o.agent.value_or("Agent"), SignatureSet::AgentRoot::Kind::agent};
        request.tag = tag;
        request.tagRoot = AncestorEntry{root.pid, root.startTime, rootSeen ? rootSeen->name : "", match};
    }

    live.readRules();
    const double grace = live.settings().reaper.sessionGrace;
    if (std::isfinite(grace) && grace > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(grace, 86400.0)));

    live.readRules();
    request.trigger = ReapTrigger::sessionEnd(root);
    request.dryRun = live.dryRun(o.dryRun, Timestamp::now());
    request.notAfter = Timestamp::now();
    if (!request.dryRun && live.protection().mustRefuseStopping())
        return note(ProtectedRulesLoader::refusalMessage());
    note(ReapLog::summary(live.reap(request)));
}

// The foreground half ends here, at once: the hook returns, and no exit
// handler keeps this process (whose recorded tree the waiter may still scan)
// around.
[[noreturn]] void leaveToTheWaiter() {
    std::cout.flush();
    ::_exit(kExitOK);
}

int sessionEnd(const Options& o) {
    const Timestamp started = Timestamp::now();
    // First, before anything slow: the agent may exit the moment the hook returns.
    const std::int32_t pid = o.session ? *o.session : static_cast<std::int32_t>(::getppid());
    const auto reader = makeProcessTableReader(ProcessTableConfig::forCurrentUser());
    const SessionTree first = SessionTree::capture(*reader, SessionExit::children, pid, started);
    const std::string subject = o.session ? "--session " + text::formatInt(pid) : "--after-exit";

    if (!o.quiet) {
        std::cout << "Waiting in the background for process " << pid
                  << " to end; what its session leaves is reaped after the session grace (see reap.log).\n"
                  << std::flush;
        // The waiter reads the file again before it reaps; a fix meanwhile holds.
        if (const auto reading = SettingsFile(JSONStore(JSONStore::defaultDirectory())).read();
            reading.unreadable())
            std::cerr << "havlorn reap: " << text::terminalSafe(ReapLog::settingsRefusal(reading.notice()))
                      << " unless it is fixed first.\n";
    }
    if (!SessionExit::detach()) leaveToTheWaiter();
    try {
        afterExit(o, subject, pid, first, started);
    } catch (const std::exception& e) {
        ReapLog(JSONStore::defaultDirectory()).note("reap " + subject + ": " + e.what());
    }
    return kExitOK;
}

// A reap of what is there now: in the foreground, or with --quiet in the
// background once the time it was asked for is noted.
int reapNow(const Options& o) {
    const Timestamp started = Timestamp::now();
    const std::string subject = o.agent ? "--agent " + *o.agent : "";
    // A line lost in the foreground is said once, and the reap then fails.
    bool logLost = false;
    const auto logLine = [&](const std::string& text) {
        const ReapLog log(JSONStore::defaultDirectory());
        const auto lost = log.note("reap" + (subject.empty() ? "" : " " + subject) + ": " + text);
        if (!lost || o.quiet || logLost) return;
        logLost = true;
        std::cerr << "havlorn reap: " << text::terminalSafe(log.path().string())
                  << " could not be written: " << text::terminalSafe(*lost) << "\n";
    };
    if (o.quiet && !SessionExit::detach()) leaveToTheWaiter();
    try {
        ReapRun live;
        Request request;
        request.notAfter = started;
        if (o.agent) {
            std::string problem;
            request.agents = agentsFor(live, *o.agent, problem);
            if (!request.agents) {
                logLine(problem);
                if (o.quiet) return kExitOK;
                std::cerr << "havlorn reap: " << text::terminalSafe(problem) << "\n" << kUsage;
                return kExitUsage;
            }
            request.agentText = *o.agent;
        }
        request.dryRun = live.dryRun(o.dryRun, Timestamp::now());
        if (!o.quiet && !live.settingsNotice().empty())
            std::cerr << "havlorn reap: "
                      << text::terminalSafe(ReapLog::settingsRefusal(live.settingsNotice())) << ".\n";
        if (!request.dryRun && live.protection().mustRefuseStopping()) {
            logLine(ProtectedRulesLoader::refusalMessage());
            if (!o.quiet) std::cerr << ProtectedRulesLoader::refusalMessage() << "\n";
            return o.quiet ? kExitOK : kExitFailure;
        }
        const auto outcome = live.reap(request);
        if (!o.quiet) print(outcome);
        std::cout.flush();
        logLine(ReapLog::summary(outcome));
        return logLost || (!o.quiet && !std::cout) ? kExitFailure : kExitOK;
    } catch (const std::exception& e) {
        logLine(e.what());
        if (o.quiet) return kExitOK;
        std::cerr << "havlorn reap: " << text::terminalSafe(e.what()) << "\n";
        return kExitFailure;
    }
}

int runReap(const std::vector<std::string>& args) {
    const bool quiet = std::find(args.begin(), args.end(), "--quiet") != args.end();
    const auto parsed = parse(args);
    if (!parsed.options) {
        if (quiet) {
            // A hook's typo must not fail the agent, but it is not silent.
            ReapLog(JSONStore::defaultDirectory()).note("reap: " + parsed.problem);
            return kExitOK;
        }
        std::cerr << "havlorn reap: " << text::terminalSafe(parsed.problem) << "\n" << kUsage;
        return kExitUsage;
    }
    try {
        return parsed.options->afterExit ? sessionEnd(*parsed.options) : reapNow(*parsed.options);
    } catch (const std::exception& e) {
        if (quiet) return kExitOK;
        std::cerr << "havlorn reap: " << text::terminalSafe(e.what()) << "\n";
        return kExitFailure;
    }
}

const CommandRegistrar registrar({"reap", "quit left-behind processes as the reaper rules allow", &runReap,
                                  kUsage});

} // namespace
} // namespace havlorn::cli
