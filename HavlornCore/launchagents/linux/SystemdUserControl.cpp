// LaunchControl over sd-bus to the user's systemd manager: its private socket
// ($XDG_RUNTIME_DIR/systemd/private, no bus daemon needed), else the user bus.
// Each operation runs against one deadline, connection included, so a hung
// manager never blocks the caller for longer than the limit.
#include "HavlornCore/launchagents/LaunchControl.h"

#include <systemd/sd-bus.h>

#include <sys/stat.h>
#include <time.h>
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
constexpr double kQueryLimit = 2.0;   // isLoaded
constexpr double kActionLimit = 10.0; // stop with its wait, reload, start

std::uint64_t monotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

struct Deadline {
    explicit Deadline(double seconds) : end(monotonicMicros() + static_cast<std::uint64_t>(seconds * 1e6)) {}
    std::uint64_t remaining() const {
        const auto now = monotonicMicros();
        return now >= end ? 0 : end - now;
    }
    std::uint64_t end;
};

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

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

// Only a socket owned by the user or root may speak for the user's manager.
bool trustedSocket(const std::string& path, std::uint32_t uid) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    return st.st_uid == uid || st.st_uid == 0;
}

Bus connectTo(const std::string& socketPath, bool busClient, const Deadline& deadline) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) return nullptr;
    Bus bus(raw);
    const std::string address = "unix:path=" + escapeAddressValue(socketPath);
    if (sd_bus_set_address(bus.get(), address.c_str()) < 0) return nullptr;
    if (sd_bus_set_bus_client(bus.get(), busClient ? 1 : 0) < 0) return nullptr;
    if (sd_bus_start(bus.get()) < 0) return nullptr;
    for (;;) {
        int r = sd_bus_is_ready(bus.get());
        if (r > 0) return bus;
        if (r < 0) return nullptr;
        r = sd_bus_process(bus.get(), nullptr);
        if (r < 0) return nullptr;
        if (r > 0) continue;
        const auto left = deadline.remaining();
        if (left == 0 || sd_bus_wait(bus.get(), left) < 0) return nullptr;
    }
}

class SystemdUserControl final : public LaunchControl {
  public:
    SystemdUserControl(std::uint32_t uid, std::string runtime) : uid_(uid), runtime_(std::move(runtime)) {}

    bool isLoaded(const std::string& label) override {
        const Deadline deadline(kQueryLimit);
        Bus bus = connect(deadline);
        if (!bus) return false;
        auto state = activeState(bus.get(), label, deadline);
        return state && (*state == "active" || *state == "activating");
    }

    bool bootout(const std::string& label) override {
        const Deadline deadline(kActionLimit);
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
        const Deadline deadline(kActionLimit);
        Bus bus = connect(deadline);
        return bus && call(bus.get(), "Reload", {}, deadline);
    }

    bool bootstrap(const std::filesystem::path& unitFile) override {
        const Deadline deadline(kActionLimit);
        Bus bus = connect(deadline);
        if (!bus || !call(bus.get(), "Reload", {}, deadline)) return false;
        const std::string name = unitFile.filename().string();
        return static_cast<bool>(call(bus.get(), "StartUnit", {name.c_str(), "replace"}, deadline));
    }

  private:
    Bus connect(const Deadline& deadline) const {
        std::string runtime = runtime_;
        if (runtime.empty()) {
            if (uid_ == static_cast<std::uint32_t>(::getuid()))
                if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') runtime = xdg;
            if (runtime.empty()) runtime = "/run/user/" + std::to_string(uid_);
        }
        const std::string candidates[] = {runtime + "/systemd/private", runtime + "/bus"};
        for (int i = 0; i < 2; ++i) {
            if (!trustedSocket(candidates[i], uid_)) continue;
            if (Bus bus = connectTo(candidates[i], i == 1, deadline)) return bus;
        }
        return nullptr;
    }

    static Message call(sd_bus* bus, const char* member, std::initializer_list<const char*> args,
                        const Deadline& deadline, const char* path = kManagerPath,
                        const char* iface = kManager) {
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus, &raw, kDestination, path, iface, member) < 0) return nullptr;
        Message request(raw);
        for (const char* s : args)
            if (sd_bus_message_append_basic(request.get(), 's', s) < 0) return nullptr;
        const auto left = deadline.remaining();
        if (left == 0) return nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call(bus, request.get(), left, &error, &reply);
        sd_bus_error_free(&error);
        if (r < 0) return nullptr;
        return Message(reply);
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
