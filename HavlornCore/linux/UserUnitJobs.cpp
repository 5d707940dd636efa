// The running units' main pids of the user's systemd manager, over sd-bus.
// The manager's private socket ($XDG_RUNTIME_DIR/systemd/private) answers
// without a bus daemon, as systemctl --user uses it; the user bus is the
// fallback. Every step, the connection's handshake included, runs against one
// deadline, so a hung peer costs at most LaunchJobs::callTimeLimit.
#include "HavlornCore/LaunchJobs.h"

#include <systemd/sd-bus.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace havlorn::LaunchJobs {
namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";

std::uint64_t monotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

class Deadline {
  public:
    explicit Deadline(double seconds) : end_(monotonicMicros() + static_cast<std::uint64_t>(seconds * 1e6)) {}
    // Microseconds left; 0 when passed.
    std::uint64_t remaining() const {
        const auto now = monotonicMicros();
        return now >= end_ ? 0 : end_ - now;
    }

  private:
    std::uint64_t end_;
};

struct BusCloser {
    // Never flush: with a silent peer a flush waits out sd-bus's own timeout.
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// D-Bus address values escape every byte outside a small safe set.
std::string escapeAddressValue(const std::string& value) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Only a socket owned by the user or by root is trusted to speak for the
// user's manager.
bool trustedSocket(const std::string& path, std::uint32_t uid) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    return st.st_uid == uid || st.st_uid == 0;
}

Bus connect(const std::string& socketPath, bool busClient, const Deadline& deadline) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) return nullptr;
    Bus bus(raw);
    const std::string address = "unix:path=" + escapeAddressValue(socketPath);
    if (sd_bus_set_address(bus.get(), address.c_str()) < 0) return nullptr;
    if (sd_bus_set_bus_client(bus.get(), busClient ? 1 : 0) < 0) return nullptr;
    if (sd_bus_start(bus.get()) < 0) return nullptr;
    // The handshake (and Hello on a bus) ends by our deadline, not sd-bus's.
    for (;;) {
        int r = sd_bus_is_ready(bus.get());
        if (r > 0) return bus;
        if (r < 0) return nullptr;
        r = sd_bus_process(bus.get(), nullptr);
        if (r < 0) return nullptr;
        if (r > 0) continue;
        const auto left = deadline.remaining();
        if (left == 0) return nullptr;
        if (sd_bus_wait(bus.get(), left) < 0) return nullptr;
    }
}

Message call(sd_bus* bus, const char* path, const char* interface, const char* member,
             const Deadline& deadline, const std::vector<const char*>& strings = {},
             bool stringArray = false) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, kDestination, path, interface, member) < 0) return nullptr;
    Message request(raw);
    if (stringArray) {
        if (sd_bus_message_open_container(request.get(), 'a', "s") < 0) return nullptr;
        for (const char* s : strings)
            if (sd_bus_message_append_basic(request.get(), 's', s) < 0) return nullptr;
        if (sd_bus_message_close_container(request.get()) < 0) return nullptr;
    } else {
        for (const char* s : strings)
            if (sd_bus_message_append_basic(request.get(), 's', s) < 0) return nullptr;
    }
    const auto left = deadline.remaining();
    if (left == 0) return nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call(bus, request.get(), left, &error, &reply);
    sd_bus_error_free(&error);
    if (r < 0) return nullptr;
    return Message(reply);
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
        if (!trustedSocket(candidates[i], uid)) continue;
        Bus bus = connect(candidates[i], /*busClient=*/i == 1, deadline);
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
    std::string runtime;
    if (uid == static_cast<std::uint32_t>(::getuid())) {
        const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        if (xdg && xdg[0] == '/') runtime = xdg;
    }
    if (runtime.empty()) runtime = "/run/user/" + std::to_string(uid);
    return runningPIDs(uid, runtime);
}

} // namespace havlorn::LaunchJobs
