/*
 * Builds the machine's own set of services for the application state. live() stores the paths,
 * then has useMachineProcesses() create one process table and hand it to the sampler, the
 * monitor's readers and the tree killer's factory; the desktop probe gets the same table
 * afterwards. The remaining services are made one by one, several from the stored paths, and the
 * finished value is returned to its caller.
 */
#include "Havlorn/State/AppStateServices.h"

#include "HavlornCore/launchagents/LaunchAgentScanner.h"

#include "Havlorn/State/NotificationController.h"
#include "Havlorn/State/SamplerExecutor.h"
#include "Havlorn/State/X11DesktopProbe.h"

#include "HavlornCore/control/linux/SystemSignaller.h"
#include "HavlornCore/keepawake/PowerStateReader.h"
#include "HavlornCore/keepawake/ThermalReader.h"
#include "HavlornCore/keepawake/linux/LogindSleepAssertion.h"
#include "HavlornCore/localmodels/linux/CurlLocalHTTP.h"
#include "HavlornCore/planusage/linux/KeychainPlanTokenStore.h"
#include "HavlornCore/planusage/linux/PlanUsageSender.h"
#include "HavlornCore/process/linux/ProcFsProcessTable.h"
#include "HavlornCore/signatures/SignatureLoader.h"
#include "HavlornCore/system/SystemCommandRunner.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/ProgramFiles.h"

#include <unistd.h>

#include <cstdlib>

namespace havlorn {

AppStateServices AppStateServices::live(AppPaths paths) {
    AppStateServices s;
    s.paths = std::move(paths);
    // Needs s.paths to be filled, and must run before the desktop probe is made: it creates the
    // processTable passed there, which would otherwise be null.
    s.useMachineProcesses();
    s.time = std::make_unique<QtTimekeeper>();
    s.notifications = std::make_unique<NotificationController>();
    s.desktop = std::make_unique<X11DesktopProbe>(std::nullopt, nullptr, s.processTable);
    s.signaller = std::make_shared<SystemSignaller>();
    s.loginItem = std::make_unique<LoginItem>(s.paths.configHome, s.paths.executable);
    s.preferences =
        s.paths.preferencesFile
            ? std::make_unique<Preferences>(QString::fromStdString(s.paths.preferencesFile->string()))
            : std::make_unique<Preferences>();
    s.powerSource = std::make_unique<SysfsPowerSource>();
    s.readPower = [] { return PowerStateReader::read(); };
    s.readThermal = [] { return ThermalReader::read(); };
    s.sleepAssertion = std::make_unique<LogindSleepAssertion>();
    s.lidRunner = std::make_shared<SystemCommandRunner>();
    s.lidOptions.application = s.paths.executable;
    // getenv returns null for an unset variable, and a string cannot be made from null. Unset
    // therefore leaves the key out of the map.
    if (const char* docker = std::getenv("DOCKER_HOST")) s.dockerEnvironment["DOCKER_HOST"] = docker;
    s.localHTTP = std::make_shared<CurlLocalHTTP>();
    s.planTokens = std::make_shared<KeychainPlanTokenStore>(KeychainPlanTokenStore::defaultService);
    s.planUsageSend = PlanUsageSender::sending();
    s.widgetFolder = [] { return folders::ensureWidgetGroupDirectory(); };
    s.launchAgents = std::make_shared<const LaunchAgentScanner>(
        LaunchAgentScanner::Folders::standard(),
        makeSystemLaunchControl(static_cast<std::uint32_t>(::getuid())), folders::homeDirectory().string());
    s.ownPrograms = HavlornPrograms::forRunningProgram();
    s.uid = static_cast<std::uint32_t>(::getuid());
    return s;
}

// The same table under its base type. The result shares ownership with processTable, and is null
// when that is null.
std::shared_ptr<const ProcessTableReader> AppStateServices::processReader() const { return processTable; }

void AppStateServices::useMachineProcesses() {
    // One process table: a tick's listing serves the sampler and the monitor,
    // and a process's files are kept open once, whoever reads them.
    processTable = std::make_shared<const ProcFsProcessTable>(ProcessTableConfig::forCurrentUser());
    const auto table = processReader();
    // The executor gets a function that builds the Sampler, not a finished one. The function holds
    // its own copies of the paths and a share of the table and does not capture this, because the
    // struct is moved on after live() returns.
    sampler = std::make_unique<SamplerExecutor>([appSupport = paths.appSupport, home = paths.home, table] {
        // No signatures: the sampler still runs and says so in each Sample.
        std::optional<SignatureEngine> engine;
        // A loading error ends here and leaves engine empty, so it does not stop the Sampler from
        // being built.
        try {
            engine = SignatureLoader::loadEngine(programFiles::runningProgram());
        } catch (const std::exception&) {
        }
        return std::make_unique<Sampler>(Sampler::live(appSupport, home, std::move(engine), table));
    });
    vitalsSources = makeSystemVitalsSources(table);
    // Makes a new killer per call from the rules and context passed in, so a stop does not work
    // with those of an earlier one.
    killerFactory = [table, appSupport = paths.appSupport](ProtectedList list, ProtectionContext context) {
        return TreeKiller::system(std::move(list), std::move(context), appSupport, table);
    };
}

} // namespace havlorn
