// Everything the application state reaches outside itself, injected at
// construction: the sampler, the clock, notifications, the desktop probe,
// launch at login, the preferences, the tree killer's factory, power and
// thermal readings, the idle-sleep assertion, the lid helper's runner and
// options, and the inputs later operations need (logind's bus, Docker's
// environment, the monitor's readers and clock, the home folder's volume).
// live() builds the machine's own; Havlorn/Fakes/FakeAppServices builds
// doubles. The shell comes later, through AppState::setShell().
// Thread-safety: a value handed over once.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/State/AppPaths.h"
#include "Havlorn/State/DesktopProbe.h"
#include "Havlorn/State/DiskStateData.h"
#include "Havlorn/State/LoginItem.h"
#include "Havlorn/State/NotificationPort.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/State/SamplerPort.h"
#include "Havlorn/State/Timekeeper.h"

#include "HavlornCore/control/Signaller.h"
#include "HavlornCore/control/TreeKiller.h"
#include "HavlornCore/keepawake/LidSleepHelper.h"
#include "HavlornCore/keepawake/SleepAssertion.h"
#include "HavlornCore/localmodels/LocalHTTP.h"
#include "HavlornCore/localmodels/LocalModelProvider.h"
#include "HavlornCore/planusage/PlanTokenStoring.h"
#include "HavlornCore/planusage/PlanUsageRequest.h"
#include "HavlornCore/power/PowerSource.h"
#include "HavlornCore/protection/HavlornPrograms.h"
#include "HavlornCore/system/CommandRunning.h"
#include "HavlornCore/vitals/SystemMonitorCore.h"
#include "HavlornCore/vitals/VitalsSources.h"
#include "HavlornLogic/keep-awake/PowerState.h"
#include "HavlornLogic/keep-awake/ThermalLevel.h"
#endif

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace havlorn {

class LaunchAgentScanner;
class ProcFsProcessTable;
class ProcessTableReader;

// Builds the tree killer of one stop from the rules and context in force.
using KillerFactory = std::function<TreeKiller(ProtectedList, ProtectionContext)>;

struct AppStateServices {
    AppPaths paths;
    // The machine's process table, one for the whole application: the
    // sampler, the monitor, the apps views, the storage area's liveness and
    // the desktop probe all read through it, so each process's files are
    // kept open once. None: each makes its own (doubles).
    std::shared_ptr<const ProcFsProcessTable> processTable;
    // processTable as a reader of the process model.
    std::shared_ptr<const ProcessTableReader> processReader() const;
    std::unique_ptr<SamplerPort> sampler;
    std::unique_ptr<Timekeeper> time;
    std::unique_ptr<NotificationPort> notifications;
    std::unique_ptr<DesktopProbe> desktop;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<Preferences> preferences;
    KillerFactory killerFactory;
    // Signals one process by its pin (the apps' quit and force quit).
    std::shared_ptr<Signaller> signaller;
    std::unique_ptr<PowerSourceProviding> powerSource;
    std::function<PowerState()> readPower;
    // None while no thermal zone answers.
    std::function<std::optional<ThermalLevel>()> readThermal;
    std::unique_ptr<SleepAssertion> sleepAssertion;
    std::shared_ptr<CommandRunning> lidRunner;
    LidSleepHelperOptions lidOptions;
    // logind's bus address (none: the system bus).
    std::optional<std::string> logindBus;
    // DOCKER_HOST and the like, for the Docker client.
    std::map<std::string, std::string> dockerEnvironment;
    // The limit of each Docker request (the refresh, the stop's version
    // question, the monitor's statistics), in seconds.
    double dockerTimeout = 3.0;
    // The local model servers' HTTP (loopback only) and their ports.
    std::shared_ptr<const LocalHTTP> localHTTP;
    LocalModelPorts modelPorts;
    // Plan usage: where tokens are kept, how a request is sent, the
    // endpoint's base URL and the CA file that verifies it (none: the
    // system's store).
    std::shared_ptr<PlanTokenStoring> planTokens;
    PlanUsageSend planUsageSend;
    std::string planUsageBaseURL = "https://api.anthropic.com";
    std::optional<std::string> planUsageCAFile;
    // The widgets' group folder, made when missing; throws when there is none.
    std::function<std::filesystem::path()> widgetFolder;
    std::unique_ptr<VitalsSources> vitalsSources;
    // The monitor's wall time and day boundary (none: the system clock and time zone).
    std::optional<MonitorClock> monitorClock;
    // The home folder's volume for the storage views (none: the file system's).
    std::function<DiskVolumeInfo(const std::string& home)> diskVolume;
    // The user's launch agents, for the settings pane (none: the pane says so).
    std::shared_ptr<const LaunchAgentScanner> launchAgents;
    // Tests only: runs on the metrics writer before it loads metrics.json.
    std::function<void()> beforeMetricsLoad;
    HavlornPrograms ownPrograms;
    // The user id the state acts for.
    std::uint32_t uid = 0;

    static AppStateServices live(AppPaths paths);
    // live()'s process side over `paths`: processTable, and the sampler, the
    // monitor's readers and the tree killer reading through it.
    void useMachineProcesses();
};

} // namespace havlorn
