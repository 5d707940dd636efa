// The running units' main pids of the user's systemd manager, over sd-bus.
// The manager's private socket ($XDG_RUNTIME_DIR/systemd/private) answers
// without a bus daemon, as systemctl --user uses it; the user bus is the
// fallback. Every step, the connection's handshake included, runs against one
// deadline, so a hung peer costs at most LaunchJobs::callTimeLimit.
#include "HavlornCore/sessions/LaunchJobs.h"

#include "HavlornCore/system/SdBusDeadline.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace havlorn::LaunchJobs {
namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";

using sdbus::Bus;
using sdbus::Deadline;
using sdbus::Message;

Message call(sd_bus* bus, const char* path, const char* interface, const char* member,
             const Deadline& deadline, std::initializer_list<const char*> strings = {},
             bool stringArray = false) {
    return sdbus::call(bus, kDestination, path, interface, member, deadline, strings, stringArray);
}

// Object paths of the running services, from ListUnitsFiltered(["running"]);
// nullopt when the manager did not answer.
std::optional<std::vector<std::string>> runningServices(sd_bus* bus, const Deadline& deadline) {
    std::vector<std::string> paths;
    Message reply =
        call(bus, kManagerPath, kManagerInterface, "ListUnitsFiltered", deadline, {"running"}, true);
    if (!reply) return std::nullopt;
    if (sd_bus_message_enter_container(reply.get(), 'a', "(ssssssouso)") < 0) return std::nullopt;
    for (;;) {
        const char *name = nullptr, *description = nullptr, *load = nullptr, *active = nullptr,
                   *sub = nullptr, *following = nullptr, *path = nullptr, *jobType = nullptr,
                   *jobPath = nullptr;
        std::uint32_t jobID = 0;
        const int r = sd_bus_message_read(reply.get(), "(ssssssouso)", &name, &description, &load, &active,
                                          &sub, &following, &path, &jobID, &jobType, &jobPath);
        if (r <= 0) break;
        const std::string_view unit(name);
        // Only services have a main process; sockets and scopes can be "running" too.
        if (unit.ends_with(".service") && std::string_view(sub) == "running") paths.emplace_back(path);
    }
    return paths;
}

std::optional<std::uint32_t> mainPID(sd_bus* bus, const std::string& unitPath, const Deadline& deadline) {
    Message reply = call(bus, unitPath.c_str(), "org.freedesktop.DBus.Properties", "Get", deadline,
                         {"org.freedesktop.systemd1.Service", "MainPID"});
    if (!reply) return std::nullopt;
    if (sd_bus_message_enter_container(reply.get(), 'v', "u") < 0) return std::nullopt;
    std::uint32_t pid = 0;
    if (sd_bus_message_read_basic(reply.get(), 'u', &pid) <= 0) return std::nullopt;
    return pid;
}

} // namespace

std::set<std::int32_t> runningPIDs(std::uint32_t uid, const std::string& runtimeDirectory) {
    std::set<std::int32_t> pids;
    const Deadline deadline(callTimeLimit);
    const std::string candidates[] = {runtimeDirectory + "/systemd/private", runtimeDirectory + "/bus"};
    for (int i = 0; i < 2; ++i) {
        if (!sdbus::trustedSocket(candidates[i], uid)) continue;
        Bus bus = sdbus::connectTo(candidates[i], /*busClient=*/i == 1, deadline);
        if (!bus) continue;
        auto services = runningServices(bus.get(), deadline);
        if (!services) continue;
        for (const auto& path : *services) {
            auto pid = mainPID(bus.get(), path, deadline);
            if (pid && *pid > 0 && *pid <= static_cast<std::uint32_t>(INT32_MAX))
                pids.insert(static_cast<std::int32_t>(*pid));
            if (deadline.remaining() == 0) break;
        }
        return pids;
    }
    return pids;
}

std::set<std::int32_t> runningPIDs(std::uint32_t uid) {
    return runningPIDs(uid, sdbus::userRuntimeDirectory(uid));
}

} // namespace havlorn::LaunchJobs
