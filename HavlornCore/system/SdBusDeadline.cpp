/*
 * Opens sd-bus connections and makes method calls within a caller's time budget, so a silent peer
 * cannot hold the caller for longer than that. The connect functions differ in how they pick an
 * address and all end in connectAddress, which drives the handshake itself. The Bus it returns
 * goes to call, which builds a request, sends it with the time still left and hands back the
 * reply. Passing one Deadline to both makes time spent connecting count against the call. Failures
 * come back as null handles.
 */
#include "HavlornCore/system/SdBusDeadline.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace havlorn::sdbus {

std::uint64_t monotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole microseconds, rounded down: 2 s and 5,000,999 ns give 2,005,000.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

Deadline::Deadline(double seconds)
    : end_(monotonicMicros() + static_cast<std::uint64_t>(seconds > 0 ? seconds * 1e6 : 0)) {}

std::uint64_t Deadline::remaining() const {
    const auto now = monotonicMicros();
    // Compared before subtracting, because the unsigned difference would wrap to a huge wait once
    // the end has passed.
    return now >= end_ ? 0 : end_ - now;
}

std::string escapeAddressValue(const std::string& value) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Unsigned, so bytes above 127 still give hex indexes from 0 to 15. A comma, which separates
    // the parts of an address, becomes %2c.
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

bool trustedSocket(const std::string& path, std::uint32_t uid) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    return st.st_uid == uid || st.st_uid == 0;
}

Bus connectTo(const std::string& socketPath, bool busClient, const Deadline& deadline) {
    return connectAddress("unix:path=" + escapeAddressValue(socketPath), busClient, deadline);
}

Bus connectSystemBus(const Deadline& deadline) {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return connectAddress(address && *address ? address : "unix:path=/run/dbus/system_bus_socket",
                          /*busClient=*/true, deadline);
}

Bus connectAddress(const std::string& address, bool busClient, const Deadline& deadline) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) return nullptr;
    // Owned from here on, so each early return below closes the bus. Address and client mode must
    // be set before the start.
    Bus bus(raw);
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
        // Progress was made and more may be queued, so try again before sleeping.
        if (r > 0) continue;
        const auto left = deadline.remaining();
        // A wait that merely times out returns 0; the next round then finds no time left.
        if (left == 0 || sd_bus_wait(bus.get(), left) < 0) return nullptr;
    }
}

std::string userRuntimeDirectory(std::uint32_t uid) {
    // The variable describes this process's own user, so it says nothing about another uid.
    if (uid == static_cast<std::uint32_t>(::getuid()))
        if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') return xdg;
    return "/run/user/" + std::to_string(uid);
}

Bus connectUserManager(std::uint32_t uid, const std::string& runtimeDirectory, const Deadline& deadline) {
    const std::string runtime = runtimeDirectory.empty() ? userRuntimeDirectory(uid) : runtimeDirectory;
    const std::string candidates[] = {runtime + "/systemd/private", runtime + "/bus"};
    for (int i = 0; i < 2; ++i) {
        if (!trustedSocket(candidates[i], uid)) continue;
        if (Bus bus = connectTo(candidates[i], /*busClient=*/i == 1, deadline)) return bus;
    }
    return nullptr;
}

Message call(sd_bus* bus, const char* destination, const char* path, const char* interface,
             const char* member, const Deadline& deadline, std::initializer_list<const char*> strings,
             bool stringArray, std::string* errorName) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member) < 0) return nullptr;
    Message request(raw);
    if (stringArray && sd_bus_message_open_container(request.get(), 'a', "s") < 0) return nullptr;
    for (const char* s : strings)
        if (sd_bus_message_append_basic(request.get(), 's', s) < 0) return nullptr;
    if (stringArray && sd_bus_message_close_container(request.get()) < 0) return nullptr;
    const auto left = deadline.remaining();
    // sd_bus_call reads a timeout of 0 as its own default, so an expired deadline must not reach
    // it.
    if (left == 0) return nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call(bus, request.get(), left, &error, &reply);
    // Copied before the free below releases the name.
    if (errorName && error.name) *errorName = error.name;
    sd_bus_error_free(&error);
    if (r < 0) return nullptr;
    return Message(reply);
}

} // namespace havlorn::sdbus
