// The application state's services as doubles, all under one folder: a
// scripted sampler, a manual clock, recorders for notifications, a settable
// desktop probe, launch at login and preferences in that folder, readings of
// power and thermal state the test sets, an idle-sleep assertion and a lid
// helper whose commands are recorded, monitor readers that start no program,
// and a home volume the size of their disk. The tree killer is the system's
// unless the test replaces the factory. take() hands the services over once;
// the pointers stay valid for the life of the state that owns them.
// Thread-safety: GUI thread only.
#pragma once

#include "Havlorn/Fakes/ManualTimekeeper.h"
#include "Havlorn/Fakes/Recorders.h"
#include "Havlorn/Fakes/ScriptedSampler.h"
#include "Havlorn/State/AppStateServices.h"

#include <filesystem>
#include <memory>

namespace havlorn {

class FakeAppServices {
  public:
    // root: the folder for every file; start: the manual clock's first time.
    explicit FakeAppServices(const std::filesystem::path& root, Timestamp start = Timestamp::now());

    ScriptedSampler* sampler;
    ManualTimekeeper* time;
    RecordingNotifications* notifications;
    FakeDesktopProbe* desktop;
    FakeSleepAssertion* sleepAssertion;
    std::shared_ptr<RecordingCommandRunner> lidRunner;
    FakePowerSource* powerSource;
    // Until a test puts other readers in their place.
    FakeVitalsSources* vitals;
    // Read at start-up and by the power loop.
    std::shared_ptr<PowerState> power = std::make_shared<PowerState>();
    std::shared_ptr<std::optional<ThermalLevel>> thermal =
        std::make_shared<std::optional<ThermalLevel>>(ThermalLevel::nominal);

    AppStateServices& services() { return services_; }
    AppStateServices take();

  private:
    AppStateServices services_;
};

} // namespace havlorn
