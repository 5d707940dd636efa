/*
 * Turns one pass over the process table into a Sample: ports, ghost classification, details for
 * the few processes that need them, then servers, sessions, watchdogs and summaries. The steps run
 * in a fixed order, since each reads what earlier ones left in the table or in the Sample; the
 * table itself is moved out last. Between passes the sampler keeps the ancestry recorder, the
 * match cache, the active alerts, the kill-log entries and the times of its slower scans. The
 * detail view, the quit plan and fresh snapshots take tables of their own, apart from the tick.
 */
#include "Havlorn/State/Sampler.h"

#include "HavlornCore/control/KillLogSummary.h"
#include "HavlornCore/ghosts/GhostClassifier.h"
#include "HavlornCore/process/EnergyEstimate.h"
#include "HavlornCore/sessions/AgentSessionScan.h"
#include "HavlornCore/sessions/LaunchJobs.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace havlorn {

namespace {

constexpr double kJobsPeriod = 60;
constexpr double kForeignPeriod = 60;
constexpr double kAncestrySavePeriod = 30;
constexpr double kWeek = 604'800;
constexpr std::size_t kTopWriters = 5;
constexpr int kTopMemoryGroups = 8;

// Far enough back that the first pass finds both the launch-job scan and the foreign-listener scan
// due.
const Timestamp kLongAgo = Timestamp::fromMicrosSince1970(-62'135'596'800'000'000LL);

// None for an empty path or a failed call. f_bavail counts in units of f_frsize, not f_bsize:
// 1,000 blocks of 4,096 bytes give 4,096,000. Both factors are widened first so that the product
// is computed in 64 bits.
std::optional<std::uint64_t> statvfsFree(const std::string& path) {
    struct statvfs s {};
    if (path.empty() || ::statvfs(path.c_str(), &s) != 0) return std::nullopt;
    // Bytes an unprivileged user may still write.
    return static_cast<std::uint64_t>(s.f_bavail) * static_cast<std::uint64_t>(s.f_frsize);
}

// A socket source given in the config is paired with the reader's proc root, so that sockets and
// processes are looked up in the same tree.
SocketScanner makeScanner(const Sampler::Config& config, std::uint32_t uid) {
    if (config.sockets) return SocketScanner(uid, config.sockets, config.reader->config().procRoot);
    return SocketScanner(uid);
}

bool isTerminal(const std::optional<AgentRootMatch>& match) {
    return match && match->kind == SignatureSet::AgentRoot::Kind::terminal;
}

// "Left behind by " and who: the agent of an exact or likely origin, else the label.
std::string leftBehindBy(const Origin& origin) {
    if (const auto agent = origin.agentName()) return "Left behind by " + *agent;
    return "Left behind by " + origin.label();
}

// Compares the whole identity, not just the pid. The pointer leads into the vector passed in, so
// it holds only while that vector is left unchanged.
const Ghost* ghostHolding(const std::vector<Ghost>& ghosts, const ProcessIdentity& identity) {
    for (const auto& g : ghosts)
        if (std::find(g.members.begin(), g.members.end(), identity) != g.members.end()) return &g;
    return nullptr;
}

} // namespace

Sampler::Config Sampler::live(std::filesystem::path appSupport, std::string home,
                              std::optional<SignatureEngine> engine,
                              std::shared_ptr<const ProcessTableReader> reader) {
    Config c;
    // A reader passed in is shared with the caller; without one, a reader for the current user is
    // made.
    c.reader = reader ? std::move(reader) : makeProcessTableReader(ProcessTableConfig::forCurrentUser());
    c.engine = std::move(engine);
    c.appSupport = std::move(appSupport);
    c.home = std::move(home);
    c.launchJobs = [](std::uint32_t uid) { return LaunchJobs::runningPIDs(uid); };
    // Captures a copy of c.home, because the home parameter has already been moved from at this
    // point.
    c.homeFreeBytes = [home = c.home] { return statvfsFree(home); };
    c.desktopFolders = DesktopIndex::standardFolders();
    c.languages = DesktopEntry::languages();
    return c;
}

// The other initialisers read config_, so it has to be declared ahead of them in the class. The
// reader is dereferenced and the clock called already here, so both must be usable in the config
// passed in.
Sampler::Sampler(Config config)
    : config_(std::move(config)), enumerator_(config_.reader),
      scanner_(makeScanner(config_, config_.reader->currentUID())), resolver_(config_.home),
      store_(config_.appSupport), killLog_(config_.appSupport), engine_(std::move(config_.engine)),
      ancestrySavedAt_(config_.clock()), jobsScannedAt_(kLongAgo), resources_(config_.reader),
      detailResources_(config_.reader), sessionCPU_(config_.reader), detailMembers_(config_.reader),
      desktopApps_(config_.desktopFolders, config_.languages), foreignScannedAt_(kLongAgo) {
    // A moved-from optional still counts as holding a value; the reset leaves engine_ as the one
    // engine in use.
    config_.engine.reset();
    // Absent callbacks are replaced by ones that return nothing, so the passes can call them
    // without a check.
    if (!config_.launchJobs) config_.launchJobs = [](std::uint32_t) { return LaunchJobs::JobPIDs{}; };
    if (!config_.homeFreeBytes) config_.homeFreeBytes = [] { return std::optional<std::uint64_t>{}; };
    // matches_ exists exactly when engine_ does. classify and observeSessions dereference it
    // unchecked and therefore run only with an engine.
    if (engine_) matches_ = std::make_unique<MatchCache>(*engine_);
    // A missing or undecodable file gives an empty recorder.
    ancestry_ = AncestryRecorder(AncestryRecorder::loadRecords(store_));
}

std::optional<std::vector<AncestorEntry>> Sampler::chain(const ProcessIdentity& identity) const {
    return ancestry_.chain(identity);
}

// Joins the ports of entries that share a pid: pid 70 listed once with 3000 and once with 3001
// maps to both. Duplicates are kept.
Sampler::PortMap Sampler::portMap(const std::vector<ListeningProcess>& listening) {
    PortMap map;
    for (const auto& l : listening) {
        auto& ports = map[l.identity.pid];
        ports.insert(ports.end(), l.ports.begin(), l.ports.end());
    }
    return map;
}

// What a pass's classification found.
struct Sampler::Classified {
    GhostReport report;
    std::optional<OwnFileWrite> ancestryWrite;
    // The sessions' processes and their children: their details are read.
    std::set<std::int32_t> sessionPIDs;
};

Sample Sampler::sample(const SampleRequest& request) {
    // The disk-write watchdog's counters come with the pass, on its threads.
    // A process first seen now gets its arguments next tick: under a build's
    // churn most new processes are gone by then, and a new agent or server
    // shows one tick later.
    ProcessSnapshot table = enumerator_.snapshot(config_.clock(), {.details = false,
                                                                   .writeBytes = request.options.diskWrites.enabled,
                                                                   .sharedWithin = TablePass::tickWindow,
                                                                   .settleNew = true});
    const auto listening = scanner_.scan(table);
    const PortMap ports = portMap(listening);
    // Without signatures the classification is empty: no ghosts and no session pids, while
    // servers, disk writers, storms and the summaries are still worked out.
    Classified found = engine_ ? classify(table, request, ports) : Classified{};
    // Has to come before completeGhosts, which takes each root's folder and the members'
    // footprints from the records filled in here.
    readDetails(table, listening, found, request.context.currentUID);
    scanForeignListenersIfDue(table);
    const std::unordered_set<std::int32_t> ghostPIDs = completeGhosts(found.report.ghosts, table, ports);

    Sample sample;
    // Comes after completeGhosts for its set of ghost pids, and before watchCPU and
    // watchWritesAndPorts, which read sample.servers.
    sample.servers = servers(table, listening, request, ghostPIDs);
    sample.ghosts = std::move(found.report.ghosts);
    sample.protectedGhosts = std::move(found.report.protectedMatches);
    sample.signaturesLoaded = engine_.has_value();
    if (engine_) observeSessions(table, found.sessionPIDs, ports, request.context.currentUID, sample);
    watchCPU(table, request, sample);
    watchWritesAndPorts(table, request, sample);
    summarise(table, request.context.currentUID, sample);
    if (found.ancestryWrite) sample.writes.push_back(std::move(*found.ancestryWrite));
    // Moved only now, because every step above still reads the table.
    sample.snapshot = std::move(table);
    return sample;
}

Sampler::Classified Sampler::classify(const ProcessSnapshot& table, const SampleRequest& request,
                                      const PortMap& ports) {
    const auto& context = request.context;
    const auto chainLookup = [this](const ProcessIdentity& id) { return chain(id); };
    Classified found;
    // The recorder sees this table before anything is classified, so that the chain lookups below
    // can answer for processes of this pass too.
    ancestry_.observe(table, *engine_, matches_.get());
    found.ancestryWrite = saveAncestryIfDue(table);
    // After a complete answer at second 0, passes before second 60 reuse jobs_. An incomplete
    // answer is still used for this pass, but leaves the time as it was, so the next pass asks
    // again.
    if (table.takenAt - jobsScannedAt_ >= kJobsPeriod) {
        jobs_ = config_.launchJobs(context.currentUID);
        // A manager that didn't answer in full is asked again next pass.
        if (jobs_.complete) jobsScannedAt_ = table.takenAt;
    }
    const GhostClassifier classifier(*engine_, request.protectedList, context, request.ghostMinimumAge,
                                     matches_.get());
    // The chain lookup and the job pids must be up to date here, as the classifier gets both.
    found.report = classifier.classify(table, chainLookup, jobs_);
    // Only the pids of this pass matter: they decide the details read.
    const auto first = AgentSessionScan::sessions(
        table, *matches_, chainLookup, [](const std::string&) { return std::optional<std::string>{}; }, ports,
        {}, context.currentUID, table.takenAt, &maskedLines_);
    for (const auto& s : first) {
        found.sessionPIDs.insert(s.pid);
        for (const auto& child : s.children)
            found.sessionPIDs.insert(child.pid);
    }
    return found;
}

void Sampler::readDetails(ProcessSnapshot& table, const std::vector<ListeningProcess>& listening,
                          const Classified& found, std::uint32_t uid) {
    // Details for listeners, ghost members and session processes.
    std::set<std::int32_t> interest = found.sessionPIDs;
    for (const auto& l : listening)
        interest.insert(l.identity.pid);
    for (const auto& g : found.report.ghosts)
        for (const auto& m : g.members)
            interest.insert(m.pid);
    // In place: what reads the table from here on reads no detail (only
    // names, arguments, counters and the tree), so it needs no copy of it.
    for (const auto pid : interest)
        if (auto it = table.processes.find(pid); it != table.processes.end())
            it->second = it->second.withDetails(enumerator_.reader());
    // Memory comes with the pass's counters: every own record gets it but
    // those first seen this pass, so the memory list covers the whole table
    // from a process's second tick.
    for (auto& [pid, record] : table.processes) {
        // Skips other users' processes and records that already have a footprint, such as from the
        // details just read.
        if (record.uid != uid || record.footprint != 0) continue;
        if (const auto* counters = table.countersOf(pid); counters && counters->memoryKnown) {
            record.footprint = counters->footprint();
            record.residentSize = counters->residentSize();
        }
    }
}

void Sampler::scanForeignListenersIfDue(const ProcessSnapshot& table) {
    // Other users' listeners, at most once a minute.
    if (table.takenAt - foreignScannedAt_ < kForeignPeriod) return;
    // The list is kept between scans, so the server list may show foreign listeners that are up to
    // a minute old.
    foreign_ = scanner_.foreignListeners(table);
    foreignScannedAt_ = table.takenAt;
}

std::unordered_set<std::int32_t> Sampler::completeGhosts(std::vector<Ghost>& ghosts, const ProcessSnapshot& table,
                                                         const PortMap& ports) {
    // Footprints, ports and repositories; the pids they hold.
    std::unordered_set<std::int32_t> ghostPIDs;
    for (auto& ghost : ghosts) {
        // A member that is no longer in the table adds no memory, but its pid still goes into the
        // returned set.
        std::uint64_t footprint = 0;
        for (const auto& m : ghost.members) {
            if (const ProcessRecord* r = table[m.pid]) footprint += r->footprint;
            ghostPIDs.insert(m.pid);
        }
        ghost.footprint = footprint;
        ghost.ports = ghost.memberPorts(ports);
        // The root was classified before its details were read: it takes
        // them now, so its row can reveal its folder.
        if (const ProcessRecord* root = table[ghost.root.pid()]) ghost.root = *root;
        // Resolved only after the root was replaced above, since the older copy may lack the
        // folder. A root without a known folder gets no repository.
        ghost.repo = ghost.root.cwd
                         ? std::optional<RepoStatus>(resolver_.resolve(*ghost.root.cwd, table.takenAt))
                         : std::nullopt;
    }
    return ghostPIDs;
}

std::vector<DevServer> Sampler::servers(const ProcessSnapshot& table, const std::vector<ListeningProcess>& listening,
                                        const SampleRequest& request,
                                        const std::unordered_set<std::int32_t>& ghostPIDs) {
    // Every folder is resolved as of the table's time, so one pass works with one notion of now.
    const auto repoLookup = [this, now = table.takenAt](const std::string& folder) -> std::optional<RepoStatus> {
        return resolver_.resolve(folder, now);
    };
    // Null without an engine; the framework lookup below then answers none, and the servers are
    // listed all the same.
    MatchCache* cache = matches_.get();
    return DevServerList::build(
        table, listening, foreign_, repoLookup, request.protectedList, request.context,
        [cache](const ProcessRecord& record) { return cache ? cache->framework(record) : std::nullopt; },
        ghostPIDs, config_.serverMinimumAge);
}

// Scans the sessions a second time, now with the repository names and CPU figures that the first
// scan in classify left empty. It needs the match cache, so it is called only when there is an
// engine.
void Sampler::observeSessions(const ProcessSnapshot& table, const std::set<std::int32_t>& sessionPIDs,
                              const PortMap& ports, std::uint32_t uid, Sample& sample) {
    // The sessions the application shows, and those that ended.
    const auto chainLookup = [this](const ProcessIdentity& id) { return chain(id); };
    std::vector<ProcessIdentity> sessionIDs;
    for (const auto pid : sessionPIDs)
        if (const ProcessRecord* r = table[pid]) sessionIDs.push_back(r->identity);
    // CPU is sampled by identity but handed on by pid, which is how the session scan looks it up.
    AgentSessionScan::CPUTable cpu;
    for (const auto& u : sessionCPU_.sample(sessionIDs, table.takenAt))
        cpu[u.identity.pid] = u.cpuPercent;
    const AgentSessionScan::RepoNameLookup repoName = [this, now = table.takenAt](const std::string& folder) {
        const auto status = resolver_.resolve(folder, now);
        if (const auto* info = status.info()) return std::optional<std::string>(info->displayName());
        return std::optional<std::string>{};
    };
    sample.sessions = AgentSessionScan::sessions(table, *matches_, chainLookup, repoName, ports, cpu, uid,
                                                 table.takenAt, &maskedLines_);
    MatchCache* cache = matches_.get();
    // Terminals match as agent roots too, but are left out here, so closing one is not reported as
    // an ended session.
    const auto ended = sessions_.observe(table, [cache](const ProcessRecord& record) -> std::optional<std::string> {
        const auto match = cache->agentRoot(record);
        if (!match || match->kind == SignatureSet::AgentRoot::Kind::terminal) return std::nullopt;
        return match->agent;
    });
    for (const auto& [identity, agent] : ended)
        sample.endedSessions.push_back(identity);
}

void Sampler::watchCPU(const ProcessSnapshot& table, const SampleRequest& request, Sample& sample) {
    // CPU use is sampled only for a watchdog that is on.
    const auto& context = request.context;
    // Either watchdog alone is enough to have CPU sampled, and one sample then serves both, so
    // they judge the same figures.
    const bool runaway = request.options.runawayCPUPercent.has_value();
    if (!request.hogRules.enabled && !runaway) return;
    const auto usage = resources_.sample(table, context.currentUID);
    const auto frontmost = [&context](const ProcessRecord& r) {
        return r.pid() == context.ownPID || (context.frontmostAppPID && *context.frontmostAppPID == r.pid());
    };
    if (request.hogRules.enabled) {
        const auto readCgroup = [this](std::int32_t pid) { return config_.reader->cgroup(pid); };
        const auto alerts = hogs_.evaluate(
            usage, table, request.hogRules,
            [&](const ProcessRecord& r) {
                // Three things exempt a process from the hog check: being this application or the
                // frontmost one, running under a terminal unless the rules include those, or being
                // muted. The runaway check below has no mute list and always leaves terminal
                // descendants out.
                return frontmost(r) ||
                       (!request.hogRules.includeTerminalProcesses && hasTerminalAncestor(r, table)) ||
                       request.muted.covers(r, table, readCgroup);
            },
            config_.clock());
        // hogDetail names the process after its server or ghost, so both lists must be in the
        // sample by now.
        for (const auto& alert : alerts)
            sample.hogAlerts.push_back(hogDetail(alert, sample.servers, sample.ghosts, request.energyLabel));
    }
    if (runaway)
        sample.runawayCPU = runawayDog_.evaluate(
            usage, table, *request.options.runawayCPUPercent,
            [&](const ProcessRecord& r) { return frontmost(r) || hasTerminalAncestor(r, table); }, config_.clock());
}

void Sampler::watchWritesAndPorts(const ProcessSnapshot& table, const SampleRequest& request, Sample& sample) {
    // Disk writers, storms, port rows and wrong servers.
    WatchdogOptions options = request.options;
    // The request is const, so the options are copied to fill in the free space. A figure given by
    // the caller wins; if the home folder cannot be read either, it stays empty and no time to
    // full is worked out.
    if (!options.freeBytes) options.freeBytes = config_.homeFreeBytes();
    sample.homeFreeBytes = options.freeBytes;
    diskWriters(table, options, request.context, sample.ghosts, sample);
    storms(table, options.storms, request.context, sample);
    // The port rows come from the servers and are needed by the wrong-server check in the next
    // step.
    sample.portRows = PortWorktreeMap::rows(sample.servers);
    sample.wrongServers = wrongServers(sample.sessions, table, sample.portRows);
}

void Sampler::summarise(const ProcessSnapshot& table, std::uint32_t uid, Sample& sample) {
    // What the state used to work out on its own thread: projects, the
    // memory list and the week's kill totals.
    std::vector<ProjectDetector::Input> inputs;
    std::vector<std::pair<std::string, std::uint64_t>> memory;
    inputs.reserve(table.processes.size());
    memory.reserve(table.processes.size());
    for (const auto& [pid, r] : table.processes) {
        inputs.push_back({pid, r.name, r.cwd, r.footprint, r.uid == uid});
        memory.emplace_back(r.name, r.footprint);
    }
    // Servers without a pid cannot be tied to a process and are skipped; several servers of one
    // pid have their ports joined.
    PortMap serverPorts;
    for (const auto& s : sample.servers) {
        if (!s.pid) continue;
        auto& list = serverPorts[*s.pid];
        list.insert(list.end(), s.ports.begin(), s.ports.end());
    }
    sample.projects = ProjectDetector::groups(inputs, serverPorts, config_.home, &ProjectDetector::hasMarker);
    sample.topMemory = HostVitals::memoryByApp(memory, kTopMemoryGroups);
    sample.freed = freedTotals(table.takenAt);
}

void Sampler::diskWriters(const ProcessSnapshot& snapshot, const WatchdogOptions& options,
                          const ProtectionContext& context, const std::vector<Ghost>& ghosts,
                          Sample& sample) {
    if (!options.diskWrites.enabled) {
        // Forgets the writers while the watchdog is off, so that turning it on again does not
        // bring back old rows.
        activeWriters_.clear();
        return;
    }
    const auto excluded = [&context](const ProcessRecord& r) {
        return r.pid() == context.ownPID || (context.frontmostAppPID && *context.frontmostAppPID == r.pid());
    };
    const auto usage = writes_.sample(snapshot, context.currentUID);
    sample.diskWriteAlerts = writeDog_.evaluate(usage, snapshot, options.diskWrites, options.freeBytes,
                                                excluded, snapshot.takenAt);
    // The watchdog reports new alerts; activeWriters_ carries them over later passes until the
    // writer slows down or is gone.
    for (const auto& alert : sample.diskWriteAlerts)
        activeWriters_[alert.identity] = alert;

    // The pointers lead into usage, which must not be changed while this map is in use.
    std::map<ProcessIdentity, const DiskWriteUsage*> byIdentity;
    for (const auto& u : usage)
        byIdentity[u.identity] = &u;
    const double limit = static_cast<double>(options.diskWrites.bytesPerMinute);
    for (auto it = activeWriters_.begin(); it != activeWriters_.end();) {
        const auto found = byIdentity.find(it->first);
        // Drops a writer that has no reading or is no longer above the limit. With a limit of 600
        // MB a minute, 12 MB/s gives 720 and stays, while 10 MB/s gives exactly 600 and goes. The
        // negated comparison also drops a rate that is not a number.
        if (found == byIdentity.end() || !(found->second->bytesPerSecond * 60 > limit)) {
            it = activeWriters_.erase(it);
            continue;
        }
        const DiskWriteUsage& u = *found->second;
        it->second.bytesPerMinute = u.bytesPerSecond * 60;
        it->second.written = u.written;
        it->second.since = u.since;
        // Free bytes over bytes per second, in minutes: 6,000,000,000 bytes at 10,000,000 a second
        // last 600 seconds, so 10 minutes. None without a free-space figure.
        it->second.minutesToFull =
            options.freeBytes && u.bytesPerSecond > 0
                ? std::optional<double>(static_cast<double>(*options.freeBytes) / u.bytesPerSecond / 60)
                : std::nullopt;
        ++it;
    }
    for (const auto& [id, alert] : activeWriters_)
        sample.activeWriters.push_back(alert);
    std::stable_sort(sample.activeWriters.begin(), sample.activeWriters.end(),
                     [](const auto& a, const auto& b) { return a.bytesPerMinute > b.bytesPerMinute; });

    // The top writers do not depend on the alert limit: any process with a rate above zero can be
    // among them.
    std::vector<const DiskWriteUsage*> writing;
    for (const auto& u : usage)
        if (u.bytesPerSecond > 0) writing.push_back(&u);
    std::stable_sort(writing.begin(), writing.end(),
                     [](const auto* a, const auto* b) { return a->bytesPerSecond > b->bytesPerSecond; });
    if (writing.size() > kTopWriters) writing.resize(kTopWriters);
    for (const auto* u : writing) {
        const ProcessRecord* record = snapshot[u->identity.pid];
        if (!record) continue;
        std::string detail;
        // A ghost's origin goes before the desktop app. The app lookup reads cgroup files up the
        // process tree, so it runs only for the few writers left after the cut. With neither, the
        // detail stays empty.
        if (const Ghost* g = ghostHolding(ghosts, u->identity))
            detail = leftBehindBy(g->origin);
        else if (auto app = desktopAppOf(*record, snapshot))
            detail = std::move(*app);
        sample.topWriters.push_back({u->identity, record->name, std::move(detail), u->bytesPerSecond * 60});
    }
}

// Walks from the process up through its parents and returns the first app whose unit is known, so
// the nearest one wins.
std::optional<std::string> Sampler::desktopAppOf(const ProcessRecord& record,
                                                 const ProcessSnapshot& snapshot) {
    const ProcessRecord* r = &record;
    // Depth 0 is the process itself, so at most ancestorLimit parents are looked at. The bound
    // also ends a walk through parents that form a loop, and r turns null when a parent is not in
    // the table.
    for (int depth = 0; r && depth <= MutedApps::ancestorLimit; ++depth) {
        if (const auto text = config_.reader->cgroup(r->pid()))
            if (const auto unit = AppUnit::fromCgroupFile(*text))
                if (auto app = desktopApps_.appOf(*unit)) return std::move(app->name);
        if (r->ppid <= 1 || r->ppid == r->pid()) break;
        r = snapshot[r->ppid];
    }
    return std::nullopt;
}

void Sampler::storms(const ProcessSnapshot& snapshot, const StormRules& rules,
                     const ProtectionContext& context, Sample& sample) {
    const auto excluded = [&context](const ProcessRecord& r) {
        return r.pid() == context.ownPID || (context.frontmostAppPID && *context.frontmostAppPID == r.pid());
    };
    // The tick's own reads where it has the memory; a process first seen this
    // tick is read through the same table, whose next listing lets go of it.
    const auto footprint = [&](const ProcessRecord& r) -> std::uint64_t {
        if (const auto* counters = snapshot.countersOf(r.pid()); counters && counters->memoryKnown)
            return counters->footprint();
        const auto counters = config_.reader->counters(r.pid());
        return counters ? counters->footprint() : 0;
    };
    sample.stormAlerts =
        stormDog_.evaluate(snapshot, rules, context.currentUID, excluded, footprint, snapshot.takenAt);
    // New alerts go in before the check below, so they too are held against this pass's child
    // count.
    for (const auto& alert : sample.stormAlerts)
        activeStorms_[alert.identity] = alert;
    for (auto it = activeStorms_.begin(); it != activeStorms_.end();) {
        const ProcessRecord* r = snapshot[it->first.pid];
        const auto children = snapshot.children.find(it->first.pid);
        const auto count =
            children == snapshot.children.end() ? 0 : static_cast<std::int64_t>(children->second.size());
        // Comparing identities ends a storm whose pid now belongs to another process. The count
        // must stay above the threshold: at a threshold of 50, 51 children keep the storm and 50
        // end it.
        if (!r || r->identity != it->first || count <= rules.childThreshold) {
            it = activeStorms_.erase(it);
            continue;
        }
        it->second.children = count;
        ++it;
    }
    for (const auto& [id, alert] : activeStorms_)
        sample.activeStorms.push_back(alert);
    std::stable_sort(sample.activeStorms.begin(), sample.activeStorms.end(),
                     [](const auto& a, const auto& b) { return a.children > b.children; });
    if (rules.tableWarning) sample.processTable = ProcessTableFill::read(snapshot, context.currentUID);
}

std::vector<WrongServerWarning> Sampler::wrongServers(const std::vector<AgentSession>& sessions,
                                                      const ProcessSnapshot& snapshot,
                                                      const std::vector<PortWorktreeRow>& rows) {
    // Without port rows there is nothing to compare with, so the socket lookup below is spared.
    if (rows.empty()) return {};
    const auto now = config_.clock();
    const auto targets = PortWorktreeMap::targets(
        sessions, rows, snapshot,
        [this, now](const std::string& folder) -> std::optional<RepoStatus> {
            return resolver_.resolve(folder, now);
        },
        [this](const std::vector<std::int32_t>& pids) { return scanner_.connectedLoopbackPorts(pids); });
    return PortWorktreeMap::warnings(targets, rows);
}

Sample::Hog Sampler::hogDetail(const HogAlert& alert, const std::vector<DevServer>& servers,
                               const std::vector<Ghost>& ghosts, const std::string& energyLabel) {
    std::string who = alert.name;
    const DevServer* server = nullptr;
    // Servers are matched by identity; those without one cannot be the process of the alert.
    for (const auto& s : servers)
        if (s.identity && *s.identity == alert.identity) {
            server = &s;
            break;
        }
    if (server && server->repo)
        if (const auto* info = server->repo->info()) {
            // The repository's name replaces the process name, with the branch label if there is
            // one: "shop on main". Without repository information the process name stays.
            who = info->displayName();
            if (const auto head = info->headLabel()) who += " on " + *head;
        }
    // The added part ends in a comma, so that a sentence can run on after the name.
    if (const Ghost* g = ghostHolding(ghosts, alert.identity))
        who += ", started by " + g->origin.label() + ",";

    std::string chips = "RAM " + ByteCountFormatter::memoryString(alert.footprint);
    // Rounded to a whole percent: 149.6 shows as 150%.
    chips += " \u00b7 CPU " + std::to_string(static_cast<long long>(std::round(alert.cpuPercent))) + "%";
    chips += " \u00b7 " + energyLabel + ": " + std::string(rawValue(alert.impact));
    if (server && !server->ports.empty()) chips += " \u00b7 :" + std::to_string(server->ports.front());
    return {alert, std::move(who), std::move(chips)};
}

// Starts at the parent, so a terminal does not count as its own ancestor. With 300 started by 200
// and 200 by 100, a terminal at 100 makes the answer true for 300. The answer is false when a
// parent is not in the table, at pid 1, or without signatures.
bool Sampler::hasTerminalAncestor(const ProcessRecord& record, const ProcessSnapshot& snapshot) {
    std::unordered_set<std::int32_t> seen{record.pid()};
    std::int32_t pid = record.ppid;
    while (pid > 1) {
        // A pid met twice means the parent links form a loop, which would otherwise never end.
        if (!seen.insert(pid).second) return false;
        const ProcessRecord* parent = snapshot[pid];
        if (!parent) return false;
        if (matches_ && isTerminal(matches_->agentRoot(*parent))) return true;
        pid = parent->ppid;
    }
    return false;
}

// Prunes the recorder and the match cache to the live processes on each call, but writes the file
// only when the recorder has changed and 30 seconds have passed since the last attempt. The result
// tells the caller of a write or its failure; none means that no write was due.
std::optional<OwnFileWrite> Sampler::saveAncestryIfDue(const ProcessSnapshot& snapshot) {
    std::unordered_set<ProcessIdentity> alive;
    alive.reserve(snapshot.processes.size());
    for (const auto& [pid, r] : snapshot.processes)
        alive.insert(r.identity);
    ancestry_.prune(alive);
    // Every tick: under churn, hundreds of new identities a second would
    // otherwise pile up as live heap between prunes.
    if (matches_) matches_->prune(alive);
    if (!ancestry_.isDirty() || snapshot.takenAt - ancestrySavedAt_ < kAncestrySavePeriod)
        return std::nullopt;
    OwnFileWrite write{std::string(AncestryRecorder::fileName), std::nullopt};
    try {
        ancestry_.save(store_);
    } catch (const std::exception& e) {
        // Tried again only after the recorder changes.
        write.error = e.what();
    }
    ancestry_.markSaved();
    ancestrySavedAt_ = snapshot.takenAt;
    return write;
}

SessionQuitPlan Sampler::quitPlan(const AgentSession& session, const ProtectedList& protectedList,
                                  const ProtectionContext& context) {
    // A table of its own rather than the last tick's, so that the plan fits the processes running
    // when the user asks. The local scanner leaves the tick's scanner_ alone.
    const ProcessSnapshot snapshot = enumerator_.snapshot(config_.clock(), true);
    SocketScanner scanner = makeScanner(config_, context.currentUID);
    const auto ports = portMap(scanner.scan(snapshot));
    return AgentSessionScan::quitPlan(
        session, snapshot, [this](const ProcessIdentity& id) { return chain(id); }, ports, protectedList,
        context);
}

std::optional<TreeUsage> Sampler::detailUsage(const std::vector<ProcessIdentity>& members,
                                              std::uint32_t uid) {
    // The whole table is sampled on ticks 0, 1, 6, 11 and so on, to renew the impact. The ticks
    // between sample only the members, which is far less work, and reuse the last impact.
    if (detailTicks_ < 2 || detailTicks_ % 5 == 1) {
        const ProcessSnapshot all = enumerator_.snapshot(config_.clock(), false);
        // When the members give no total, the earlier impact is kept.
        if (const auto whole = TreeUsage::aggregate(members, detailResources_.sample(all, uid)))
            detailImpact_ = whole->impact;
    }
    const auto usage = TreeUsage::aggregate(members, detailMembers_.sample(members, config_.clock()));
    // Counted before the early return, so calls that find no usage move the schedule on as well.
    ++detailTicks_;
    if (!usage) return std::nullopt;
    return TreeUsage{usage->cpuPercent, usage->footprint, detailImpact_.value_or(BatteryImpact::low)};
}

// Runs both detail samplers over nothing and clears the count and the impact. The next selection
// then starts with two whole-table passes and does not show the impact of the one before.
void Sampler::resetDetail() {
    const Timestamp now = config_.clock();
    detailResources_.sample(ProcessSnapshot(now, {}), config_.reader->currentUID());
    detailMembers_.sample(std::vector<ProcessIdentity>{}, now);
    detailTicks_ = 0;
    detailImpact_.reset();
}

void Sampler::clearAncestry() {
    // With an empty set of live processes no record is kept, so the save below writes an empty
    // recorder.
    ancestry_.prune({});
    try {
        ancestry_.save(store_);
    } catch (const std::exception&) {
    }
    ancestry_.markSaved();
}

void Sampler::snooze(const ProcessIdentity& identity, Timestamp now) { hogs_.snooze(identity, now); }

void Sampler::setMayReadProtectedFolders(bool allowed) {
    // An unchanged setting keeps the cache. After a change it is cleared, since folders resolved
    // under the other setting may now give a different answer.
    if (allowed == mayReadProtectedFolders_) return;
    mayReadProtectedFolders_ = allowed;
    resolver_.clearCache();
}

ProcessSnapshot Sampler::freshSnapshot() { return enumerator_.snapshot(config_.clock(), true); }

std::set<std::uint16_t> Sampler::typicalDevPorts() const {
    return engine_ ? engine_->typicalDevPorts() : std::set<std::uint16_t>{};
}

FreedTotals Sampler::freedTotals(Timestamp now, bool rotate) {
    // Comes before the stamp is taken, because rotating may change the file.
    if (rotate) {
        try {
            killLog_.rotate(now);
        } catch (const std::exception&) {
            // The log is used as it is.
        }
    }
    const Timestamp since = now - kWeek;
    // The link itself, not its target: a log swapped for a link is read again.
    const auto stamp = FileStamp::of(killLog_.url(), /*followLinks=*/false);
    // A missing log has no stamp, which equals a stamp never set, so killLogRead_ is needed to
    // force the first read.
    if (!killLogRead_ || stamp != killLogStamp_) {
        auto read = killLog_.read(since);
        killLogEntries_ = std::move(read.entries);
        killLogProblem_ = std::move(read.problem);
        killLogStamp_ = stamp;
        killLogRead_ = true;
    } else {
        // The file is unchanged, so only the week has moved on. Entries older than since are
        // dropped; one exactly 604,800 seconds old stays.
        std::erase_if(killLogEntries_, [since](const KillLogEntry& e) { return e.time < since; });
    }
    FreedTotals totals;
    for (const auto& e : killLogEntries_)
        totals.bytes += e.freedBytes;
    // The number of kills comes from KillLogTotals, not from the number of entries, while the
    // bytes above add up every entry kept.
    totals.processes = static_cast<int>(KillLogTotals::compute(killLogEntries_).kills);
    totals.stamp = killLogStamp_;
    totals.logProblem = killLogProblem_;
    return totals;
}

} // namespace havlorn
