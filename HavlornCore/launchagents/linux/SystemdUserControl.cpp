// LaunchControl over sd-bus to the user's systemd manager: its private socket
// ($XDG_RUNTIME_DIR/systemd/private, no bus daemon needed), else the user bus.
// Each operation runs against one deadline, connection included, so a hung
// manager never blocks the caller for longer than the limit.
#include "HavlornCore/launchagents/LaunchControl.h"

#include "HavlornCore/system/SdBusDeadline.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace havlorn {
namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
// Every operation, isLoaded too: a busy manager can take seconds to answer,
// and a running unit must not read as not loaded because of that. Only a
// hung manager runs into the limit.
constexpr double kLimit = 10.0;

using sdbus::Bus;
using sdbus::Deadline;
using sdbus::Message;

class SystemdUserControl final : public LaunchControl {
  public:
    SystemdUserControl(std::uint32_t uid, std::string runtime) : uid_(uid), runtime_(std::move(runtime)) {}

    bool isLoaded(const std::string& label) override {
        const Deadline deadline(kLimit);
        Bus bus = connect(deadline);
        if (!bus) return false;
        auto state = activeState(bus.get(), label, deadline);
        return state && (*state == "active" || *state == "activating");
    }

    bool bootout(const std::string& label) override {
        const Deadline deadline(kLimit);
        Bus bus = connect(deadline);
        if (!bus) return false;
        if (!call(bus.get(), "StopUnit", {label.c_str(), "replace"}, deadline)) return false;
        // The stop is a queued job: wait until the unit has left "active".
        while (deadline.remaining() > 0) {
            auto state = activeState(bus.get(), label, deadline);
            if (!state || *state == "inactive" || *state == "failed") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    bool reload() override {
        const Deadline deadline(kLimit);
        Bus bus = connect(deadline);
        return bus && call(bus.get(), "Reload", {}, deadline);
    }

    bool bootstrap(const std::filesystem::path& unitFile) override {
        const Deadline deadline(kLimit);
        Bus bus = connect(deadline);
        if (!bus || !call(bus.get(), "Reload", {}, deadline)) return false;
        const std::string name = unitFile.filename().string();
        Message job = call(bus.get(), "StartUnit", {name.c_str(), "replace"}, deadline);
        if (!job) return false;
        // The answer comes once the start job is queued; the manager runs it
        // later (after the units it waits for, later still when busy). Wait,
        // within the limit, until the job is gone, so that the unit reads as
        // loaded from here on. A job still queued at the limit stays started.
        const char* path = nullptr;
        if (sd_bus_message_read_basic(job.get(), 'o', &path) <= 0 || !path) return true;
        const std::string jobPath = path;
        while (deadline.remaining() > 0 && jobQueued(bus.get(), jobPath, deadline))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    }

  private:
    Bus connect(const Deadline& deadline) const {
        return sdbus::connectUserManager(uid_, runtime_, deadline);
    }

    static Message call(sd_bus* bus, const char* member, std::initializer_list<const char*> args,
                        const Deadline& deadline, const char* path = kManagerPath,
                        const char* iface = kManager) {
        return sdbus::call(bus, kDestination, path, iface, member, deadline, args);
    }

    // The job object still exists: queued or running.
    static bool jobQueued(sd_bus* bus, const std::string& jobPath, const Deadline& deadline) {
        return static_cast<bool>(call(bus, "Get", {"org.freedesktop.systemd1.Job", "State"}, deadline,
                                      jobPath.c_str(), "org.freedesktop.DBus.Properties"));
    }

    // ActiveState of a loaded unit; nullopt when the manager has no such unit.
    static std::optional<std::string> activeState(sd_bus* bus, const std::string& label,
                                                  const Deadline& deadline) {
        Message unit = call(bus, "GetUnit", {label.c_str()}, deadline);
        if (!unit) return std::nullopt;
        const char* path = nullptr;
        if (sd_bus_message_read_basic(unit.get(), 'o', &path) <= 0 || !path) return std::nullopt;
        const std::string unitPath = path;
        Message reply = call(bus, "Get", {"org.freedesktop.systemd1.Unit", "ActiveState"}, deadline,
                             unitPath.c_str(), "org.freedesktop.DBus.Properties");
        if (!reply || sd_bus_message_enter_container(reply.get(), 'v', "s") < 0) return std::nullopt;
        const char* state = nullptr;
        if (sd_bus_message_read_basic(reply.get(), 's', &state) <= 0 || !state) return std::nullopt;
        return std::string(state);
    }

    std::uint32_t uid_;
    std::string runtime_;
};

} // namespace

std::shared_ptr<LaunchControl> makeSystemLaunchControl(std::uint32_t uid, std::string runtimeDirectory) {
    return std::make_shared<SystemdUserControl>(uid, std::move(runtimeDirectory));
}

} // namespace havlorn
