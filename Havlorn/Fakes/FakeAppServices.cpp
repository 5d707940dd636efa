/*
 * Builds a full set of application-state services rooted in one folder, mostly from doubles. The
 * constructor makes each double, keeps a plain pointer to it for the test, and gives ownership to
 * services_. A test then changes the doubles through those pointers, or swaps entries through
 * services(), before take() moves the whole set out. The process table, plan token store, plan
 * usage sender, signaller and local HTTP client are the real Linux ones, so code that reaches them
 * leaves the folder.
 */
#include "Havlorn/Fakes/FakeAppServices.h"

#include "HavlornCore/control/linux/SystemSignaller.h"
#include "HavlornCore/localmodels/linux/CurlLocalHTTP.h"
#include "HavlornCore/planusage/linux/KeychainPlanTokenStore.h"
#include "HavlornCore/planusage/linux/PlanUsageSender.h"
#include "HavlornCore/process/linux/ProcFsProcessTable.h"
#include "HavlornLogic/foundation/Folders.h"

#include <unistd.h>

namespace havlorn {

FakeAppServices::FakeAppServices(const std::filesystem::path& root, Timestamp start) {
    // Has to come first: the login item, the preferences and the killer factory below all read
    // services_.paths.
    services_.paths = AppPaths::under(root, root / "bin" / "Havlorn");
    auto scripted = std::make_unique<ScriptedSampler>();
    // The pointer is read before the move, because the unique_ptr is null afterwards. The other
    // doubles follow the same order.
    sampler = scripted.get();
    services_.sampler = std::move(scripted);
    auto clock = std::make_unique<ManualTimekeeper>(start);
    time = clock.get();
    services_.time = std::move(clock);
    auto recorder = std::make_unique<RecordingNotifications>();
    notifications = recorder.get();
    services_.notifications = std::move(recorder);
    auto probe = std::make_unique<FakeDesktopProbe>();
    desktop = probe.get();
    services_.desktop = std::move(probe);
    services_.loginItem = std::make_unique<LoginItem>(services_.paths.configHome, services_.paths.executable);
    services_.preferences =
        std::make_unique<Preferences>(QString::fromStdString(services_.paths.preferencesFile->string()));
    // Captures appSupport by value, so the factory still works after take() has emptied services_
    // and this object is gone.
    services_.killerFactory = [appSupport = services_.paths.appSupport](ProtectedList list,
                                                                        ProtectionContext context) {
        return TreeKiller::system(std::move(list), std::move(context), appSupport);
    };
    auto powerSourceDouble = std::make_unique<FakePowerSource>();
    powerSource = powerSourceDouble.get();
    services_.powerSource = std::move(powerSourceDouble);
    // The lambda shares ownership of the PowerState, so a test that writes *power changes what the
    // next call returns. The thermal reading works likewise.
    services_.readPower = [p = power] { return *p; };
    services_.readThermal = [t = thermal] { return *t; };
    auto assertion = std::make_unique<FakeSleepAssertion>();
    sleepAssertion = assertion.get();
    services_.sleepAssertion = std::move(assertion);
    lidRunner = std::make_shared<RecordingCommandRunner>();
    services_.lidRunner = lidRunner;
    // No helper socket exists under the test folder.
    services_.lidOptions.socketPath = root / "no-helper.sock";
    services_.lidOptions.socketDirectory = root;
    services_.lidOptions.systemRoot = root / "system";
    auto readers = std::make_unique<FakeVitalsSources>();
    vitals = readers.get();
    services_.vitalsSources = std::move(readers);
    // The fake monitor's disk.
    services_.diskVolume = [disk = vitals->disk](const std::string&) {
        // The disk figures were copied when the lambda was made, so later changes to vitals->disk
        // do not show here.
        return DiskVolumeInfo{DiskVolumeInfo::fallbackName, disk};
    };
    // Loopback only; tests point the ports at their own servers.
    services_.localHTTP = std::make_shared<CurlLocalHTTP>();
    services_.widgetFolder = [folder = root / "group"] {
        folders::ensurePrivateDirectory(folder);
        return folder;
    };
    // The machine's processes for what the scripted sampler does not cover
    // (the apps views, the storage area's liveness); the keyring and HTTPS
    // as the application has them, tests replace what they aim elsewhere.
    services_.processTable = std::make_shared<const ProcFsProcessTable>(ProcessTableConfig::forCurrentUser());
    services_.planTokens = std::make_shared<KeychainPlanTokenStore>(KeychainPlanTokenStore::defaultService);
    services_.planUsageSend = PlanUsageSender::sending();
    services_.signaller = std::make_shared<SystemSignaller>();
    services_.uid = static_cast<std::uint32_t>(::getuid());
}

// Leaves services_ moved-from, so changes through services() have to be made before this call.
AppStateServices FakeAppServices::take() { return std::move(services_); }

} // namespace havlorn
