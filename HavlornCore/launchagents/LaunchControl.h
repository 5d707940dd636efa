// LaunchControl: the service manager behind the launch-agent scanner. On this
// platform it is the user's systemd manager; `label` is a unit name such as
// "sync.service". Each operation answers whether it succeeded and never
// throws; a manager that is missing or hung counts as a failure (isLoaded:
// false). Implementations bound every call with a time limit that a busy but
// working manager stays within.
// Thread-safe: implementations hold no shared mutable state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace havlorn {

class LaunchControl {
  public:
    virtual ~LaunchControl() = default;
    // The unit is active or activating (its load state says nothing here).
    virtual bool isLoaded(const std::string& label) = 0;
    // Stops the unit and waits, within the limit, until it is inactive.
    virtual bool bootout(const std::string& label) = 0;
    // Makes the manager re-read its unit files.
    virtual bool reload() = 0;
    // Reloads, then starts the unit whose file is `unitFile` and waits, within
    // the limit, until the start has run (isLoaded then tells).
    virtual bool bootstrap(const std::filesystem::path& unitFile) = 0;
};

// The current user's manager (or uid's, through /run/user/<uid>) over its
// private socket or the user bus; `runtimeDirectory` overrides where it is
// looked for (tests with a private manager).
std::shared_ptr<LaunchControl> makeSystemLaunchControl(std::uint32_t uid, std::string runtimeDirectory = {});

} // namespace havlorn
