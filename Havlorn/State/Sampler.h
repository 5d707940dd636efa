// The sampler: the one owner of every per-process engine of the application
// (process-table reader and enumerator, socket scanner, repository resolver,
// signature engine and match cache, ancestry recorder, session watcher, four
// resource samplers, the hog, runaway-CPU, disk-write and storm watchdogs,
// the last launch-job and foreign-listener scans). One tick turns a refresh
// into one Sample; the other operations serve quit plans, row detail, fresh
// snapshots for kills and the week's kill-log totals. Cadences inside run on
// snapshot time, never the wall clock.
// Plain C++ without Qt: SamplerExecutor runs every call on one thread.
// Thread-safe: no; one caller at a time.
#pragma once

#include "Havlorn/State/Sample.h"

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/control/RunawayCPUWatchdog.h"
#include "HavlornCore/desktop/DesktopApps.h"
#include "HavlornCore/devservices/RepoResolver.h"
#include "HavlornCore/ports/SocketScanner.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/process/ResourceSampler.h"
#include "HavlornCore/process/TreeUsage.h"
#include "HavlornCore/protection/ProtectionRules.h"
#include "HavlornCore/reaper/SessionWatcher.h"
#include "HavlornCore/sessions/AgentSessionScan.h"
#include "HavlornCore/sessions/AncestryRecorder.h"
#include "HavlornCore/sessions/LaunchJobs.h"
#include "HavlornCore/settings/JSONStore.h"
#include "HavlornCore/signatures/SignatureEngine.h"
#include "HavlornCore/signatures/SignatureMatchCache.h"
#include "HavlornCore/watchdogs/HogRules.h"
#include "HavlornLogic/sessions/SessionQuitPlan.h"

#include "HavlornCore/vitals/MutedApps.h"
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <string>
#include <unordered_set>
#include <vector>

namespace havlorn {

struct SampleRequest {
    ProtectedList protectedList;
    ProtectionContext context;
    double ghostMinimumAge = 60;
    HogRules hogRules;
    std::string energyLabel;
    WatchdogOptions options;
    // Apps whose processes the hog watch lets off.
    MutedApps muted;
};

class Sampler {
  public:
    struct Config {
        std::shared_ptr<const ProcessTableReader> reader;
        // None when signatures.json could not be loaded.
        std::optional<SignatureEngine> engine;
        // ancestry.json's folder; also the kill log's.
        std::filesystem::path appSupport;
        std::string home;
        std::function<Timestamp()> clock = &Timestamp::now;
        // The user's running unit pids (LaunchJobs::runningPIDs).
        std::function<LaunchJobs::JobPIDs(std::uint32_t)> launchJobs;
        // Free bytes of the home folder's volume (statvfs), none when unknown.
        std::function<std::optional<std::uint64_t>()> homeFreeBytes;
        std::shared_ptr<const TcpSocketTable> sockets; // none: the system's
        // Where the desktop entries are, in priority order, and the user's
        // languages for their names: the apps that own top writers.
        std::vector<std::filesystem::path> desktopFolders;
        std::vector<std::string> languages;
        // The youngest own listener the server list shows, in seconds.
        double serverMinimumAge = DevServerList::defaultMinimumAge;
    };

    // The machine's reader, engine, unit jobs, sockets and statvfs.
    // `reader` none: a table of its own; the application passes the one the
    // system monitor reads too, so a tick's listing serves both.
    static Config live(std::filesystem::path appSupport, std::string home,
                       std::optional<SignatureEngine> engine,
                       std::shared_ptr<const ProcessTableReader> reader = nullptr);

    explicit Sampler(Config config);

    // One tick (6 passes of engines); never fails.
    Sample sample(const SampleRequest& request);
    // A session's quit plan on a fresh snapshot with details; each member
    // carries the start time that snapshot gave its pid.
    SessionQuitPlan quitPlan(const AgentSession& session, const ProtectedList& protectedList,
                             const ProtectionContext& context);
    // The expanded row's tree: CPU and memory every call, battery impact on
    // the first two calls after a reset and every fifth after that.
    std::optional<TreeUsage> detailUsage(const std::vector<ProcessIdentity>& members, std::uint32_t uid);
    void resetDetail();
    // Forgets every recorded chain and writes an empty ancestry.json.
    void clearAncestry();
    void snooze(const ProcessIdentity& identity, Timestamp now);
    // The resolver's cache is cleared when the switch changes.
    void setMayReadProtectedFolders(bool allowed);
    // The whole table with details, for a kill's last look.
    ProcessSnapshot freshSnapshot();
    std::set<std::uint16_t> typicalDevPorts() const;
    // Freed bytes and kills of the 7 days before now; the log is read again
    // only when its stamp changed. `rotate` trims it first (start-up).
    FreedTotals freedTotals(Timestamp now, bool rotate = false);

    bool signaturesLoaded() const { return engine_.has_value(); }
    bool mayReadProtectedFolders() const { return mayReadProtectedFolders_; }
    std::size_t recordedChains() const { return ancestry_.size(); }
    // Whether the signature answers for the identity are still kept.
    bool holdsMatches(const ProcessIdentity& identity) const { return matches_ && matches_->holds(identity); }
    int detailTicks() const { return detailTicks_; }

    // The side passes, public for their tests.
    void diskWriters(const ProcessSnapshot& snapshot, const WatchdogOptions& options,
                     const ProtectionContext& context, const std::vector<Ghost>& ghosts, Sample& sample);
    void storms(const ProcessSnapshot& snapshot, const StormRules& rules, const ProtectionContext& context,
                Sample& sample);
    std::vector<WrongServerWarning> wrongServers(const std::vector<AgentSession>& sessions,
                                                 const ProcessSnapshot& snapshot,
                                                 const std::vector<PortWorktreeRow>& rows);
    static Sample::Hog hogDetail(const HogAlert& alert, const std::vector<DevServer>& servers,
                                 const std::vector<Ghost>& ghosts, const std::string& energyLabel);
    bool hasTerminalAncestor(const ProcessRecord& record, const ProcessSnapshot& snapshot);
    // The save's outcome when one was due.
    std::optional<OwnFileWrite> saveAncestryIfDue(const ProcessSnapshot& snapshot);

  private:
    using PortMap = std::unordered_map<std::int32_t, std::vector<std::uint16_t>>;
    struct Classified;
    static PortMap portMap(const std::vector<ListeningProcess>& listening);

    // The stages of a tick, in order, over the one table of the pass: the
    // ghosts and the sessions' processes found before details are read, the
    // details of what they and the listeners hold, the ghosts completed, the
    // servers, the sessions, the watchdogs and the summaries.
    Classified classify(const ProcessSnapshot& table, const SampleRequest& request, const PortMap& ports);
    void readDetails(ProcessSnapshot& table, const std::vector<ListeningProcess>& listening,
                     const Classified& found, std::uint32_t uid);
    void scanForeignListenersIfDue(const ProcessSnapshot& table);
    std::unordered_set<std::int32_t> completeGhosts(std::vector<Ghost>& ghosts, const ProcessSnapshot& table,
                                                    const PortMap& ports);
    std::vector<DevServer> servers(const ProcessSnapshot& table, const std::vector<ListeningProcess>& listening,
                                   const SampleRequest& request,
                                   const std::unordered_set<std::int32_t>& ghostPIDs);
    void observeSessions(const ProcessSnapshot& table, const std::set<std::int32_t>& sessionPIDs,
                         const PortMap& ports, std::uint32_t uid, Sample& sample);
    void watchCPU(const ProcessSnapshot& table, const SampleRequest& request, Sample& sample);
    void watchWritesAndPorts(const ProcessSnapshot& table, const SampleRequest& request, Sample& sample);
    void summarise(const ProcessSnapshot& table, std::uint32_t uid, Sample& sample);
    std::optional<std::vector<AncestorEntry>> chain(const ProcessIdentity& identity) const;
    // The desktop app owning a process: that of its app unit, else of the
    // nearest of its first eleven ancestors in one.
    std::optional<std::string> desktopAppOf(const ProcessRecord& record, const ProcessSnapshot& snapshot);

    Config config_;
    ProcessEnumerator enumerator_;
    SocketScanner scanner_;
    RepoResolver resolver_;
    bool mayReadProtectedFolders_ = false;
    JSONStore store_;
    KillLog killLog_;
    std::optional<SignatureEngine> engine_;
    std::unique_ptr<MatchCache> matches_;
    AncestryRecorder ancestry_;
    Timestamp ancestrySavedAt_;
    // Unknown until the manager first answers: nothing under it is an orphan.
    LaunchJobs::JobPIDs jobs_ = LaunchJobs::JobPIDs::unknown();
    Timestamp jobsScannedAt_;
    SessionWatcher sessions_;
    // Both session scans of a tick mask through it.
    AgentSessionScan::MaskedCommandLines maskedLines_;
    ResourceSampler resources_;
    ResourceSampler detailResources_;
    ResourceSampler sessionCPU_;
    ResourceSampler detailMembers_;
    int detailTicks_ = 0;
    std::optional<BatteryImpact> detailImpact_;
    HogWatchdog hogs_;
    DiskWriteSampler writes_;
    DiskWriteWatchdog writeDog_;
    std::map<ProcessIdentity, DiskWriteAlert> activeWriters_;
    DesktopApps desktopApps_;
    StormWatchdog stormDog_;
    std::map<ProcessIdentity, StormAlert> activeStorms_;
    RunawayCPUWatchdog runawayDog_;
    std::vector<ForeignListener> foreign_;
    Timestamp foreignScannedAt_;
    // The kill log's entries of the last read, with its stamp.
    std::optional<FileStamp> killLogStamp_;
    bool killLogRead_ = false;
    std::vector<KillLogEntry> killLogEntries_;
    std::string killLogProblem_;
};

} // namespace havlorn
