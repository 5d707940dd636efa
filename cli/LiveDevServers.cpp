/*
 * Builds one picture of the machine per look by passing a process snapshot through a fixed chain:
 * listening sockets, process details, ghosts, then the dev-server list. observe runs the part that
 * look and ghosts share, and look adds foreign listeners, repositories and servers. sessions and
 * projects work on a Look that the caller already holds, so look comes first. The ghost scanner's
 * match cache serves the detail step, the server list and the sessions, and look prunes it.
 * Settings are read once, at construction, whereas rules, signatures and ancestry are checked for
 * changes on each observe.
 */
#include "cli/LiveDevServers.h"
#include "cli/ToolSettings.h"

#include "HavlornCore/devservices/ProjectDetector.h"
#include "HavlornCore/protection/HavlornPrograms.h"
#include "HavlornCore/sessions/AgentSessionScan.h"
#include "HavlornCore/sessions/LaunchJobs.h"
#include "HavlornCore/signatures/SignatureLoader.h"
#include "HavlornLogic/foundation/ProgramFiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace havlorn::cli {

namespace fs = std::filesystem;

namespace {

// An unset, empty, malformed, negative or non-finite value falls back to the default. Parsing has
// to end at the last character, so "5" gives 5 seconds while "5s" gives the default.
double serverMinimumAge() {
    const char* value = std::getenv("HAVLORN_SERVER_MIN_AGE");
    if (!value || !*value) return DevServerList::defaultMinimumAge;
    const std::string_view text(value);
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Written as a negated >= so that NaN, which from_chars accepts and which fails every ordered
    // comparison, is refused as well.
    if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0) ||
        !std::isfinite(seconds))
        return DevServerList::defaultMinimumAge;
    return seconds;
}

} // namespace

// The stamp is taken before the engine is loaded: a write in between shows as
// a change on the next look rather than being missed.
LiveDevServers::LiveDevServers(fs::path appSupport, std::string home, std::string_view command,
                               bool looksRepeatedly)
    : appSupport_(std::move(appSupport)), home_(std::move(home)), executable_(programFiles::runningProgram()),
      signaturePath_(SignatureLoader::locate(executable_)),
      signatureStamp_(signaturePath_ ? FileStamp::of(*signaturePath_) : std::nullopt), store_(appSupport_),
      settings_(readSettings(store_, command)), looksRepeatedly_(looksRepeatedly),
      serverMinimumAge_(serverMinimumAge()), enumerator_(makeProcessTableReader([looksRepeatedly] {
          auto config = ProcessTableConfig::forCurrentUser();
          config.keepFilesOpen = looksRepeatedly;
          return config;
      }())),
      sockets_(static_cast<std::uint32_t>(::getuid())),
      ghostScanner_(GhostScanner::loadEngine(executable_), store_), protection_(store_), repos_(home_) {
    // The initialisers above rely on the field order in the class: executable_ before
    // signaturePath_, that before signatureStamp_, and store_ before settings_, ghostScanner_ and
    // protection_. Moving a field could make one of them read another that is not built yet.
    context_.currentUID = static_cast<std::uint32_t>(::getuid());
    context_.ownPID = static_cast<std::int32_t>(::getpid());
    context_.ownPrograms = HavlornPrograms::forRunningProgram();
    if (!looksRepeatedly_) sockets_.looksOnce();
}

void LiveDevServers::reloadSignaturesIfChanged() {
    auto path = SignatureLoader::locate(executable_);
    auto stamp = path ? FileStamp::of(*path) : std::nullopt;
    // The path is compared as well as the stamp, so a file now found in another place counts as a
    // change too.
    if (path == signaturePath_ && stamp == signatureStamp_) return;
    const auto before = signaturePath_;
    // Path and stamp are stored before the load is tried. A file that cannot be read is therefore
    // tried once and reported once, and the next attempt waits until either of them changes again.
    signaturePath_ = std::move(path);
    signatureStamp_ = stamp;
    if (!signaturePath_) {
        notice_ = "The signature file " + (before ? before->string() : std::string("signatures.json")) +
                  " has gone; ghost detection goes on with the signatures read before.";
        return;
    }
    try {
        // loadEngine throws before replaceEngine is entered, so after a failed load the engine in
        // use stays as it was.
        ghostScanner_.replaceEngine(GhostScanner::loadEngine(executable_));
        // A notice nobody has taken yet is out of date once a load succeeds, so it is dropped.
        notice_.reset();
    } catch (const std::exception& e) {
        notice_ = std::string(e.what()) + " (ghost detection goes on with the signatures read before)";
    }
}

// Hands the notice over and clears it in one step, so a second call returns nullopt until a new
// change sets another.
std::optional<std::string> LiveDevServers::takeNotice() { return std::exchange(notice_, std::nullopt); }

// Reading every working folder is a third of the cost of a look on a busy
// machine, and only a few records are ever asked for theirs: listeners (the
// dev-server list), possible ghost roots (an orphan whose command line makes
// it a ghost, or a process with a recorded agent ancestor: the classifier's
// command-line hint) and agents (a session's folder and project). The
// environment likewise: only a possible ghost root's is asked (the
// classifier's environment hint). Memory comes with the pass's counters for a
// look that is taken again; a look taken once reads it for those records and
// everything below them (a ghost's or a session's members) alone.
void LiveDevServers::fillDetails(ProcessSnapshot& snapshot,
                                 const std::vector<ListeningProcess>& listening) const {
    const std::uint32_t me = context_.currentUID;
    const auto manager = LaunchJobs::userManagerPID(snapshot, me);
    const auto& recorder = ghostScanner_.recorder();
    MatchCache& matches = ghostScanner_.cache();
    std::unordered_set<std::int32_t> listeners;
    for (const auto& l : listening)
        listeners.insert(l.identity.pid);
    const ProcessTableReader& reader = enumerator_.reader();

    std::vector<std::int32_t> wantedPIDs;
    for (auto& [pid, record] : snapshot.processes) {
        if (record.uid != me) continue;
        bool wanted = listeners.contains(pid);
        // The classifier drops an orphan without a ghost signature or a
        // framework before it asks for its folder or environment.
        if (!wanted && (record.ppid == 1 || (manager && record.ppid == *manager)))
            wanted = matches.ghostSignature(record).has_value() || matches.framework(record).has_value();
        if (!wanted) {
            const auto chain = recorder.chain(record.identity);
            // One ancestor with a recorded root is enough, and a process without a recorded chain
            // counts as having none.
            wanted = chain && std::any_of(chain->begin(), chain->end(),
                                          [](const AncestorEntry& e) { return e.root.has_value(); });
        }
        if (!wanted) wanted = matches.agentRoot(record).has_value();
        if (!wanted) continue;
        wantedPIDs.push_back(pid);
        record.cwd = reader.cwd(pid);
        // The environment is read only for a record that has its arguments; the working folder is
        // read either way.
        if (record.argv) record.environment = SharedTextList(reader.environment(pid));
    }
    if (!looksRepeatedly_) {
        // Walks down the process tree while wantedPIDs grows, hence the index: push_back could
        // invalidate iterators. The seen set keeps each PID single. If 10 and 11 are wanted, 11 is
        // a child of 10 and 12 a child of 11, the list ends as 10, 11, 12.
        std::unordered_set<std::int32_t> seen(wantedPIDs.begin(), wantedPIDs.end());
        for (std::size_t i = 0; i < wantedPIDs.size(); ++i)
            if (const auto below = snapshot.children.find(wantedPIDs[i]); below != snapshot.children.end())
                for (const std::int32_t child : below->second)
                    if (seen.insert(child).second) wantedPIDs.push_back(child);
        enumerator_.readMemory(snapshot, wantedPIDs);
    }
    // A second pass is needed because a look taken once has its memory read only after the walk
    // above, which also adds processes the first loop passed over. Records whose counters are
    // missing or unknown are left untouched.
    for (auto& [pid, record] : snapshot.processes) {
        if (record.uid != me) continue;
        if (const auto* counters = snapshot.countersOf(pid); counters && counters->memoryKnown) {
            record.footprint = counters->footprint();
            record.residentSize = counters->residentSize();
        }
    }
}

LiveDevServers::Look LiveDevServers::observe(bool foreign, double minimumAge) {
    // The reloads come before the snapshot, so one look works with the same rules, signatures and
    // ancestry from start to end.
    protection_.reloadIfChanged();
    reloadSignaturesIfChanged();
    ghostScanner_.reloadAncestryIfChanged();
    Look look;
    look.snapshot = enumerator_.snapshot(
        Timestamp::now(), SnapshotReads{.details = false, .environment = false, .memory = looksRepeatedly_});
    look.listening = sockets_.scan(look.snapshot);
    if (foreign) look.foreign = sockets_.foreignListeners(look.snapshot);
    for (const auto& l : look.listening)
        look.portsByPid[l.identity.pid] = l.ports;
    // Has to stand between the socket scan and the ghost scan: it needs the listeners to choose
    // its records, and the classifier reads the folders and environments it fills in.
    fillDetails(look.snapshot, look.listening);
    look.ghosts = ghostScanner_.scan(look.snapshot, protection_.list(), context_, minimumAge);
    // The ghost scan is not given the sockets, so each ghost collects its members' ports
    // afterwards from the map by PID.
    for (auto& ghost : look.ghosts.ghosts)
        ghost.ports = ghost.memberPorts(look.portsByPid);
    return look;
}

GhostReport LiveDevServers::ghosts(std::optional<double> minimumAge) {
    // value_or replaces only an absent age, so an explicit 0 is kept and does not turn into the
    // setting.
    return observe(false, minimumAge.value_or(settings_.ghostMinimumAge)).ghosts;
}

LiveDevServers::Look LiveDevServers::look() {
    Look look = observe(true, settings_.ghostMinimumAge);
    // Repository lookups use the moment of the snapshot as their time, so all of them in one look
    // agree on it.
    const Timestamp now = look.snapshot.takenAt;
    const auto repo = [&](const std::string& folder) -> std::optional<RepoStatus> {
        return repos_.resolve(folder, now);
    };
    std::unordered_set<std::int32_t> ghostPIDs;
    for (auto& ghost : look.ghosts.ghosts) {
        // A ghost whose root has no known working folder keeps its repository unset.
        if (ghost.root.cwd) ghost.repo = repo(*ghost.root.cwd);
        for (const auto& member : ghost.members)
            ghostPIDs.insert(member.pid);
    }
    MatchCache& cache = ghostScanner_.cache();
    look.servers = DevServerList::build(
        look.snapshot, look.listening, look.foreign, repo, protection_.list(), context_,
        [&cache](const ProcessRecord& record) { return cache.framework(record); }, ghostPIDs,
        serverMinimumAge_);

    // Answers for processes that have gone would only pile up in a server
    // that runs for days.
    std::unordered_set<ProcessIdentity> alive;
    alive.reserve(look.snapshot.processes.size());
    for (const auto& [pid, record] : look.snapshot.processes)
        alive.insert(record.identity);
    // Comes after the server list, which still asks the cache for frameworks. The processes of
    // this look keep their answers, so a following sessions call on it can use them.
    cache.prune(alive);
    return look;
}

std::vector<AgentSession> LiveDevServers::sessions(const Look& look) {
    const auto& recorder = ghostScanner_.recorder();
    const AgentSessionScan::ChainLookup chain = [&recorder](const ProcessIdentity& id) {
        return recorder.chain(id);
    };
    const Timestamp now = look.snapshot.takenAt;
    const AgentSessionScan::RepoNameLookup repoName = [this, now](const std::string& folder) {
        const auto status = repos_.resolve(folder, now);
        // A folder for which the resolver has no repository information gives nullopt, not an
        // empty name.
        return status.info() ? std::optional<std::string>(status.info()->repoName) : std::nullopt;
    };
    return AgentSessionScan::sessions(look.snapshot, ghostScanner_.cache(), chain, repoName, look.portsByPid,
                                      {}, context_.currentUID, now);
}

std::unordered_map<std::int32_t, std::string> LiveDevServers::projects(const Look& look) const {
    std::vector<ProjectDetector::Input> inputs;
    std::unordered_map<std::int32_t, std::vector<std::uint16_t>> ports;
    for (const auto& s : look.servers) {
        // The result is keyed by PID and covers the user's own servers, so foreign ones and those
        // without a known PID are left out.
        if (!s.ownedByCurrentUser || !s.pid) continue;
        inputs.push_back({*s.pid, s.name, s.cwd, s.footprint, true});
        ports[*s.pid] = s.ports;
    }
    std::unordered_map<std::int32_t, std::string> out;
    // Turns groups of PIDs into one entry per process: if 4100 and 4200 fall into a group named
    // "shop", both map to "shop". A server that ends up in no group has no entry, so a caller has
    // to allow for a missing key.
    for (const auto& group : ProjectDetector::groups(inputs, ports, home_, &ProjectDetector::hasMarker))
        for (const auto pid : group.pids)
            out[pid] = group.name;
    return out;
}

} // namespace havlorn::cli
