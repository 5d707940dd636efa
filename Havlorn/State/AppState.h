// The application's one state object: every list the views show and one
// operation per user action, on the GUI thread for the whole run. Fields
// come from AppStateFields.inc (AppStateData); each announced change is
// emitted as changed(StateField), synchronously, and views subscribe with
// watch(), which coalesces one event-loop turn into one call.
// Work leaves the GUI thread only through the sampler (one thread), the
// bounded pools (kills 8, probes 16, short file and socket work 4) and the
// one-thread lanes for work that may wait on a person or the network; the
// operations are coroutines (Task.h) that await those and interleave only at
// their awaits. shutdown() stops everything in a written order and never
// runs a nested event loop (docs/architecture.md).
// Members marked "operations" are declared here and filled by the later
// operations work (sessions, agent events, MCP, tool alerts, keep-awake,
// probes, models, Docker, widget feed).
// Thread-safety: a QObject of the GUI thread; no member may be called elsewhere.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/State/AppStateData.h"
#include "Havlorn/State/AppStateServices.h"
#include "Havlorn/State/DiskState.h"
#include "Havlorn/State/Lane.h"
#include "Havlorn/State/LivenessProvider.h"
#include "Havlorn/State/OwnFileWrites.h"
#include "Havlorn/State/ShellPort.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/State/Task.h"

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/control/KillLogSummary.h"
#include "HavlornCore/control/KillReport.h"
#include "HavlornCore/keepawake/KeepAwakeController.h"
#include "HavlornCore/keepawake/LidSleepHelper.h"
#include "HavlornCore/localmodels/LocalModelClient.h"
#include "HavlornCore/protection/ProtectedRulesLoader.h"
#include "HavlornCore/reaper/Reaper.h"
#include "HavlornCore/settings/SettingsFile.h"
#include "HavlornLogic/agent-events/AgentNotifier.h"
#include "HavlornLogic/keep-awake/LidSleepPolicy.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"
#include "HavlornLogic/widget-feed/WidgetFeedWriter.h"
#endif

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace havlorn {

class AppsState;
class BigFilesState;
class DockerMonitor;
class PlanUsage;

class AppState : public QObject, public AppStateData {
    Q_OBJECT

  public:
    using Action = NotificationPort::Action;
    using HogTarget = NotificationPort::HogTarget;
    using AgentTarget = NotificationPort::AgentTarget;

    static constexpr double toastSeconds = 6;
    static constexpr double openPeriod = 2;
    static constexpr double probeFirstDelay = 3;
    static constexpr double probeCheckPeriod = 5;
    static constexpr double probeAgeOpen = 60;
    static constexpr double probeAgeClosed = 300;
    static constexpr double powerPollPeriod = 10;
    static constexpr double trimPeriod = 30;
    static constexpr double dockerPeriod = 10;
    static constexpr double week = 604'800;
    static constexpr double monitorIdleInterval = 30;
    static constexpr int killBatch = 8;
    static constexpr double adminLaneLimit = 120;
    static constexpr double eventPeriod = 2;
    static constexpr double lidTickPeriod = 5;
    static constexpr double modelPollOpen = 10;
    static constexpr double modelPollClosed = 60;
    static constexpr const char* endedSessionTitle = "That session already ended";
    static constexpr const char* nothingMatches = "Havlorn left it alone: nothing of yours matches.";

    // One stop of a process tree, captured when it starts.
    struct KillParams {
        ProcessIdentity identity;
        bool force = false;
        bool sessionQuit = false;
        std::vector<std::uint16_t> ports;
        std::optional<std::string> repoPath;
        std::optional<std::string> origin;
        std::optional<std::string> repo;
        KillLogEntry::Trigger trigger = KillLogEntry::Trigger::manual;
        std::optional<std::string> rule;
        std::string rowKey;
    };

    // Builds the owned objects, reads settings.json and protected.json, the
    // thermal, power and login-item state, installs the observers and the
    // callbacks, and starts the loops. Creates no widget.
    explicit AppState(AppStateServices services, QObject* parent = nullptr);
    ~AppState() override;

    // ---- the pieces views and later work use
    TaskScope& taskScope() { return scope_; }
    // Fired at quit; long jobs check it.
    std::stop_token stopToken() const { return stop_.get_token(); }
    QThreadPool& killPool() { return killPool_; }
    QThreadPool& probePool() { return probePool_; }
    QThreadPool& ioPool() { return ioPool_; }
    // pkexec and the lid helper's install and removal: one at a time.
    Lane& adminLane() { return adminLane_; }
    SamplerPort& sampler() { return *services_.sampler; }
    Timekeeper& time() { return *services_.time; }
    const Timekeeper& time() const { return *services_.time; }
    NotificationPort& notifications() { return *services_.notifications; }
    DesktopProbe& desktop() { return *services_.desktop; }
    LoginItem& loginItem() { return *services_.loginItem; }
    Preferences& preferences() { return *services_.preferences; }
    SystemMonitor& monitor() { return *monitor_; }
    DiskState& disk() { return *disk_; }
    PlanUsage& planUsage() { return *planUsage_; }
    BigFilesState& bigFiles() { return *bigFiles_; }
    DockerMonitor& dockerMonitor() { return *dockerMonitor_; }
    AppsState& apps() { return *apps_; }
    const DiskState& disk() const { return *disk_; }
    const std::shared_ptr<const LivenessProvider>& liveness() const { return liveness_; }
    const KillLog& killLog() const { return killLog_; }
    ProtectedRulesLoader& rulesLoader() { return rulesLoader_; }
    SettingsFile& settingsFile() { return settingsFile_; }
    KeepAwakeController& keepAwake() { return *keepAwake_; }
    LidSleepHelper& lidHelper() { return *lidHelper_; }
    const AppPaths& paths() const { return services_.paths; }
    const AppStateServices& services() const { return services_; }
    std::optional<Timestamp> firstRunDate() const { return firstRunDate_; }
    // The protection context of a stop or a tick now.
    ProtectionContext protectionContext() const;

    // The shell's port; asks made before it is set are dropped.
    void setShell(ShellPort* shell) { shell_ = shell; }
    ShellPort* shell() const { return shell_; }

    // Idempotent; the order is in docs/architecture.md. Also run by the destructor.
    void shutdown();
    bool isShutDown() const { return shutDown_; }

    // ---- observation and toast
    // Runs the popover hook after every assignment.
    void setPopoverOpen(bool open);
    // One toast at a time, cleared toastSeconds after the last call.
    void showToast(std::string message, bool isError);
    void closeRowDetail();

    // ---- start-up, loops and the refresh pass
    // The week's freed totals, read on the sampler.
    Task reloadFreedTotals();
    void handleNotificationAction(Action action, std::optional<HogTarget> target);
    void handleAgentNotificationAction(Action action, const AgentTarget& target);
    Task refresh();
    // Returns true when the rules in force changed.
    bool reloadRulesIfChanged();
    WatchdogOptions watchdogInputs() const;
    std::string energyLabel() const;
    // The refresh loop's sleep after a pass.
    double refreshPeriod() const;
    // 2 to 300 s; 10 s when not finite.
    static double usableSamplingInterval(double seconds);
    // Keyboard kill prompt: only while no other prompt is up.
    void askToKillGhost(const Ghost& ghost);

    // ---- stops, kill all and row detail
    // `trigger` is what the kill log records: the user's own stop, or an
    // assistant's request the user confirmed.
    void stopServer(const DevServer& server, bool force,
                    KillLogEntry::Trigger trigger = KillLogEntry::Trigger::manual);
    void killGhost(const Ghost& ghost, bool force);
    Task killTree(KillParams params);
    Task killFromAlert(ProcessIdentity identity);
    // The session's quit plan, shown as sessionPrompt (the plan step of a
    // session quit request).
    Task planSessionQuit(AgentSession session, std::optional<std::string> note, bool fromMCP);
    Task quitSession(SessionQuitPlan plan, ProcessIdentity root, KillLogEntry::Trigger trigger);
    void prepareKillAll();
    void killAll(bool automate);
    // The confirmation's cancel: only while no run goes on.
    void cancelKillAll();
    void toggleRowDetail(const std::string& key, std::vector<ProcessIdentity> members);
    // Read on the I/O pool.
    QFuture<KillLogTotals> killTotals(Timestamp since);
    QFuture<std::vector<KillLogEntry>> killLogEntries();
    QFuture<DryRunReview> dryRunReview(Timestamp now);
    Task clearAncestry();
    // Refuses (with the reason as an error toast) while protected.json
    // cannot be read and no good rules are known.
    bool stopsRefused();

    // ---- reaper
    Task runReaper(ReapTrigger trigger, std::optional<std::string> logRule = std::nullopt,
                   std::map<ProcessIdentity, double> cpuPercent = {});
    // Also while settings.json could not be read and no save has replaced it.
    bool dryRun() const;

    // ---- rules, launch at login, settings
    void protect(const std::string& commandLine);
    void removeProtectedRule(const ProtectedList::UserRule& rule);
    void setDefaultProtection(const std::string& id, bool on);
    void setLaunchAtLogin(bool on);
    // launchAtLogin and launchAtLoginOther as the autostart entry reads now.
    void readLaunchAtLogin();

    void updateSettings(const std::function<void(HavlornSettings&)>& edit);
    void updateKeepAwakeRules(const std::function<void(KeepAwakeRules&)>& edit);
    void setLidClosedOnBattery(bool value);
    void disableLidClosedOnBattery();
    void updateAgentNotifyRules(const std::function<void(AgentNotifyRules&)>& edit);
    void updateReaperRules(const std::function<void(ReaperRules&)>& edit);
    void keepDryRun();
    void turnDryRunOff();
    void automateReaper();
    void updateHogRules(const std::function<void(HogRules&)>& edit);
    void setDiskWritesEnabled(bool value);
    void setAutoQuitLeftBehind(bool value);
    void setLocalModelAutoUnload(bool value);
    void setMCPEnabled(bool value);
    void setSamplingInterval(double seconds);
    void setGracePeriod(double seconds);
    void finishOnboarding();
    void includeProtectedFolders();
    void excludeProtectedFolders();
    // Whether settings.json was saved; the path stays in memory either way.
    bool addProtectedPath(const std::string& path);
    // addProtectedPath, then a toast saying whether it will last.
    void protectFolder(const std::string& path);
    static constexpr const char* folderProtected = "Protected. Havlorn won't suggest removing this folder.";
    void removeProtectedPath(const std::string& path);
    void addExtraRoot(const std::string& path);
    void removeExtraRoot(const std::string& path);
    void addExcludePattern(const std::string& pattern);
    void removeExcludePattern(const std::string& pattern);

    // ---- helpers
    struct Summary {
        std::string message;
        bool isError = false;
        bool operator==(const Summary&) const = default;
    };
    static Summary killSummary(const KillReport& report, const std::vector<std::uint16_t>& ports);
    static std::string sessionQuitNote(const MCPQuitRequest& request);
    static std::string escapeGlob(std::string_view text);
    // A command glob for a masked command line: escaped, each mask a '*'.
    static std::string maskedGlob(std::string_view maskedCommand);
    static double clampedGrace(double seconds);
    Task activateTerminal(std::optional<std::int32_t> pid);
    std::optional<std::string> bundledCLIPath() const;
    std::string cliCommandPath() const;

    // ---- operations: tool alerts and tree quits
    Task raiseToolAlerts(const Sample& sample);
    // Only while no other prompt is up.
    void requestTreeQuit(ProcessIdentity identity, std::string title, std::string detail, std::string rule);
    void confirmTreeQuit();

    // ---- operations: sessions and agent events
    void updateSessions(const Sample& sample);
    void updateSessions(Sample&& sample);
    void startEventLoop();
    // One round of the event loop: drains the inbox on the I/O pool.
    Task pollAgentEvents();
    // False while the user looks at the agent (only when "only when away" is on).
    bool shouldNotify(std::optional<std::int32_t> agentPID) const;
    bool stillWaiting(const AgentEvent& event) const;
    std::optional<AgentSession> sessionFor(const AgentEvent& event) const;
    void cleanUpLeftovers(const std::vector<ProcessIdentity>& leftovers);

    // ---- operations: keep awake and lid-closed sleep
    // The sessions busy within the keep-awake release window.
    std::vector<AgentSession> workingSessions() const;
    void updateKeepAwake();
    void updateLidSleep(Timestamp now);
    void thermalStateChanged();
    void startLidSleep();
    void refreshHelperStatus();
    // On the admin lane, with lidFrozen set while it runs.
    Task installLidHelper();
    Task uninstallLidHelper();
    // The keep-awake quit: the assertion released; sleep restored by the
    // helper unless its install or removal holds it (lidFrozen).
    void keepAwakeQuit();

    // ---- operations: session quits, hooks, MCP
    void requestSessionQuit(const AgentSession& session, std::optional<std::string> note = std::nullopt,
                            bool fromMCP = false);
    void confirmSessionQuit();
    void cancelSessionQuit();
    void refreshHookedAgents();
    // Heartbeat, then (when allowed) the first pending request as mcpPrompt.
    void answerMCPInbox();
    MCPPrompt makeMCPPrompt(const MCPQuitRequest& request) const;
    void confirmMCPPrompt();
    Task carryOutMCPRequest(MCPPrompt prompt);
    void denyMCPPrompt();
    // The session prompt's cancel: clears it and denies an MCP prompt that is up.
    void dismissMCPPrompt();
    // The newest `limit` request-log lines, oldest first; read on the I/O pool.
    QFuture<std::vector<MCPLogEntry>> mcpLogEntries(int limit);

    // ---- operations: probes, local models, Docker, widget feed
    // Sets lastProbe to its start.
    Task probePorts();
    void pollLocalModelsIfDue();
    Task pollLocalModels(std::vector<LocalModelProvider> providers);
    void unloadModel(const LoadedModel& model);
    void unloadIdleModels();
    Task unloadLocalModel(LoadedModel model);
    void refreshDocker();
    void stopDockerGroup(std::vector<DockerContainer> containers, std::string key);
    std::set<std::uint16_t> serverPorts() const;
    WidgetSnapshot widgetSnapshot() const;
    void writeWidgetSnapshot();
    // The application's locale id ("en_US") for grouped figures.
    std::string localeID() const;

    // Storage: scans, the menu-bar figure, plans, the script, runs, dry runs.
    Task scanDisk();
    std::optional<std::string> diskMenuBarFigure() const;
    void cleanupPlan(std::function<void(CleanupPlan)> completion);
    void reviewCleanup();
    void copyCleanupScript();
    // The plan's script on the clipboard and the sheet's message; the plan
    // and its dry run stay as they are.
    void copyPlanScript(const CleanupPlan& plan);
    void cleanUpInApp(const CleanupPlan& plan);
    void dryRunCleanup();
    static constexpr const char* scriptCopied = "Script copied. Review every line before you run it.";

  Q_SIGNALS:
    void changed(havlorn::StateField field);

  protected:
    void announce(StateField field) override;

  private:
    void updateSessions(const Sample& sample, std::shared_ptr<const ProcessSnapshot> snapshot);
    void startUp();
    void makeDiskState();
    void makeAppsState();
    void makePlanUsage();
    void frontmostApplicationChanged();
    Task startTotals();
    Task runRefreshLoop();
    Task runProbeLoop();
    Task runPowerLoop();
    Task runTrimLoop();
    Task clearToastLater(std::uint64_t generation);
    Task detailLoop(std::uint64_t generation, std::string key, std::vector<ProcessIdentity> members,
                    std::uint32_t uid);
    Task runKillAll(std::vector<Ghost> ghosts, TreeKiller killer, KillOptions options);
    void publish(const Sample& sample);
    // filesUnwritable from what the writes on every thread found, once
    // another write was noted.
    void showOwnWrites();
    void applyTotals(const FreedTotals& totals);
    void applyRules();
    // Saves and makes the rules in force; a failure is one error toast.
    bool saveRules(const ProtectedRules& rules);
    // False when settings.json could not be saved (settingsSaveError says why).
    template <typename F> bool changeSettings(F&& edit);
    void openSettingsPane(const std::string& pane);
    Task runEventLoop();
    Task runLidLoop();
    void postAgentNotification(const AgentEvent& event, Timestamp now);
    Task cleanUpGhost(Ghost ghost);
    Task pollMCPInbox();
    // Resolves a request and appends its log line on the I/O pool, one write at a time.
    void resolveMCP(const MCPQuitRequest& request, std::optional<std::string> status, std::string summary,
                    std::string result);
    void refuseMCP(const std::string& text);
    void lidHelperChanged();
    void lidHelperRefused(const std::string& message);
    // Watches the helper client's connection; re-armed whenever fd() changes.
    void rearmLidNotifier();
    Task readSleepDisabled();
    Task runDockerRefresh();
    Task runDockerStop(std::vector<DockerContainer> containers, std::string key);
    Task makeCleanupPlan(std::vector<DiskItem> items, std::vector<std::string> protectedPaths,
                         std::function<void(CleanupPlan)> completion);
    Task runDryRun(CleanupPlan plan, std::vector<std::string> protectedPaths);
    Task writeWidgetFeed(WidgetSnapshot snapshot);

    AppStateServices services_;
    TaskScope scope_;
    std::stop_source stop_;
    QThreadPool killPool_;
    QThreadPool probePool_;
    QThreadPool ioPool_;
    Lane adminLane_{"admin", adminLaneLimit};
    std::unique_ptr<SystemMonitor> monitor_;
    std::shared_ptr<const LivenessProvider> liveness_;
    std::unique_ptr<DiskState> disk_;
    std::unique_ptr<PlanUsage> planUsage_;
    std::unique_ptr<BigFilesState> bigFiles_;
    std::unique_ptr<DockerMonitor> dockerMonitor_;
    std::unique_ptr<AppsState> apps_;
    KillLog killLog_;
    // Shared with the jobs that write the application's files on the pools.
    std::shared_ptr<OwnFileWrites> ownWrites_ = std::make_shared<OwnFileWrites>();
    std::uint64_t ownWritesShown_ = 0; // the notes filesUnwritable was last set from
    SettingsFile settingsFile_;
    ProtectedRulesLoader rulesLoader_;
    std::unique_ptr<KeepAwakeController> keepAwake_;
    // Shared with the admin lane's job while it installs or removes the helper.
    std::shared_ptr<LidSleepHelper> lidHelper_;
    ShellPort* shell_ = nullptr;
    std::optional<Timestamp> firstRunDate_;

    // Plain state of the operations.
    AgentNotifier notifier_;
    std::map<ProcessIdentity, AgentSession> previousSessions_;
    LidSleepPolicy lidPolicy_;
    // The last sample's process table: ancestry and MCP targets.
    std::shared_ptr<const ProcessSnapshot> lastSnapshot_ = std::make_shared<const ProcessSnapshot>();
    std::shared_ptr<CommandRunning> lidRunner_;
    std::unique_ptr<QSocketNotifier> lidNotifier_;
    int lidNotifierFD_ = -1;
    LocalModelClient modelClient_;
    // Used on the I/O pool, one write at a time.
    std::shared_ptr<WidgetFeedWriter> widgetFeed_;
    bool widgetWriting_ = false;
    bool mcpPolling_ = false;
    std::optional<Timestamp> mcpStampedAt_; // the heartbeat this run last wrote
    std::string mcpLookedAgainFor_;         // the request held back for one more pass
    bool eventsPolling_ = false;
    bool readingSleepDisabled_ = false;
    // The last job on the MCP files: each job waits for the one before, so
    // a resolve lands before the next poll reads the inbox.
    QFuture<void> mcpLast_;
    template <typename F> auto mcpFileJob(F job) -> QFuture<std::invoke_result_t<F>>;
    // Docker stops wait on the engine: one lane of their own.
    Lane dockerLane_{"docker", 600};
    // The container list's refresh waits up to the discovery's 3 s and one
    // request: a lane of its own, never the short-work pool.
    Lane dockerRefreshLane_{"docker-refresh", 30};

    // The loops and timers; none is ever cancelled, they end at shutdown.
    Task loop_;
    Task probeLoop_;
    Task powerLoop_;
    Task trimLoop_;
    Task eventLoop_;
    Task lidLoop_;
    std::uint64_t toastGeneration_ = 0;
    std::uint64_t detailGeneration_ = 0;
    bool shutDown_ = false;
};

// Calls fn once per event-loop turn in which any of the fields was
// announced; the subscription lives as long as `context`.
void watch(AppState& state, std::initializer_list<StateField> fields, QObject* context,
           std::function<void()> fn);

} // namespace havlorn

Q_DECLARE_METATYPE(havlorn::StateField)
