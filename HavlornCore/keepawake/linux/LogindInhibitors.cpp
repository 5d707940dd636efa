/*
 * Takes and lists logind's inhibitor locks over the system bus. Each request opens its own
 * connection, puts the caller's timeout on its method calls and drops the connection on return, so
 * nothing is shared between calls. A lock outlives its connection because inhibit() hands back a
 * duplicated descriptor. systemSleepDisabled() feeds the result of list() to sleepDisabled(),
 * which works on plain data and needs no bus.
 */
#include "HavlornCore/keepawake/LogindInhibitors.h"

#include "HavlornCore/system/SdBusDeadline.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace havlorn::LogindInhibitors {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

using sdbus::Bus;
using sdbus::Message;

// Zero and negative timeouts become 1 ms, because sd-bus reads a zero as a request for its default
// timeout: 250 ms gives 250000, 0 gives 1000.
std::uint64_t micros(std::chrono::milliseconds timeout) {
    return static_cast<std::uint64_t>(timeout.count() > 0 ? timeout.count() : 1) * 1000;
}

Bus openSystemBus(std::chrono::milliseconds timeout, std::string* error) {
    sd_bus* raw = nullptr;
    const int r = sd_bus_open_system(&raw);
    if (r < 0) {
        if (error) *error = std::string("system bus: ") + std::strerror(-r);
        return nullptr;
    }
    Bus bus(raw);
    sd_bus_set_method_call_timeout(bus.get(), micros(timeout));
    return bus;
}

// Prefers the service's message, then the error name, and falls back to the errno text, since a
// call can fail without filling in the error.
std::string errorText(const sd_bus_error& e, int r) {
    if (e.message) return e.message;
    if (e.name) return e.name;
    return std::strerror(-r);
}

} // namespace

// On success the caller owns the returned descriptor and must close it to let go of the lock.
// `error` may be null and is written only on failure.
std::optional<int> inhibit(const std::string& what, const std::string& who, const std::string& why,
                           const std::string& mode, std::string* error, std::chrono::milliseconds timeout) {
    Bus bus = openSystemBus(timeout, error);
    if (!bus) return std::nullopt;
    sd_bus_error busError = SD_BUS_ERROR_NULL;
    sd_bus_message* rawReply = nullptr;
    int r = sd_bus_call_method(bus.get(), kService, kPath, kManager, "Inhibit", &busError, &rawReply, "ssss",
                               what.c_str(), who.c_str(), why.c_str(), mode.c_str());
    Message reply(rawReply);
    if (r < 0) {
        if (error) *error = "Inhibit: " + errorText(busError, r);
        // The text was copied into *error above, so the bus error can be freed now.
        sd_bus_error_free(&busError);
        return std::nullopt;
    }
    int fd = -1;
    r = sd_bus_message_read(reply.get(), "h", &fd);
    // A reply with no more data reads as 0 rather than a negative code, and leaves fd at -1, so
    // both values are tested.
    if (r < 0 || fd < 0) {
        if (error) *error = "Inhibit: no descriptor in the reply";
        return std::nullopt;
    }
    // The descriptor belongs to the message; ours must not leak into children,
    // or a spawned program would keep the lock after we let go.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) {
        if (error) *error = std::string("Inhibit: ") + std::strerror(errno);
        return std::nullopt;
    }
    return own;
}

std::optional<std::vector<Inhibitor>> list(std::chrono::milliseconds timeout) {
    Bus bus = openSystemBus(timeout, nullptr);
    if (!bus) return std::nullopt;
    sd_bus_error busError = SD_BUS_ERROR_NULL;
    sd_bus_message* rawReply = nullptr;
    int r =
        sd_bus_call_method(bus.get(), kService, kPath, kManager, "ListInhibitors", &busError, &rawReply, "");
    Message reply(rawReply);
    // Freed before the result is checked, so both outcomes release it; the error text is not
    // reported here.
    sd_bus_error_free(&busError);
    if (r < 0) return std::nullopt;
    if (sd_bus_message_enter_container(reply.get(), 'a', "(ssssuu)") < 0) return std::nullopt;
    std::vector<Inhibitor> out;
    for (;;) {
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        std::uint32_t uid = 0, pid = 0;
        r = sd_bus_message_read(reply.get(), "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
        // One unreadable entry discards the whole list, so a caller never takes a partial list for
        // a full one.
        if (r < 0) return std::nullopt;
        // Zero marks the end of the array.
        if (r == 0) break;
        out.push_back(Inhibitor{what, who, why, mode, uid, pid});
    }
    return out;
}

// One blocking inhibitor must cover both sleep and the lid switch: "sleep:handle-lid-switch"
// counts, "idle:sleep" does not, and neither do two locks that each name one of them. Whole parts
// are compared, so their order doesn't matter.
bool sleepDisabled(const std::vector<Inhibitor>& inhibitors) {
    for (const auto& inhibitor : inhibitors) {
        if (inhibitor.mode != "block") continue;
        bool sleep = false, lid = false;
        std::stringstream parts(inhibitor.what);
        for (std::string part; std::getline(parts, part, ':');) {
            sleep = sleep || part == "sleep";
            lid = lid || part == "handle-lid-switch";
        }
        if (sleep && lid) return true;
    }
    return false;
}

bool systemSleepDisabled(std::chrono::milliseconds timeout) {
    auto inhibitors = list(timeout);
    // A failed listing answers false, the same as no matching lock.
    return inhibitors && sleepDisabled(*inhibitors);
}

} // namespace havlorn::LogindInhibitors
