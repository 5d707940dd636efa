/*
 * Turns logind's replies into either an empty string or a sentence that says why not. refusal()
 * resolves the pid to its session or, when there is none, the uid to its list of sessions, and
 * puts each candidate through the same sessionRefusal() test. One Deadline is made at the start
 * and handed down to each request, so all the questions share a single time budget.
 */
#include "HavlornHelper/linux/LogindSessions.h"

#include "HavlornCore/system/SdBusDeadline.h"

#include <cstring>
#include <optional>
#include <vector>

namespace havlorn::LogindSessions {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kUser = "org.freedesktop.login1.User";

// Carries either a message or an error name, not both; a null message is what the readers below
// take as failure.
struct Reply {
    sdbus::Message message;
    std::string errorName; // empty on success
    std::string errorText;
};

Reply send(sd_bus* bus, sd_bus_message* request, const sdbus::Deadline& deadline) {
    Reply out;
    const auto left = deadline.remaining();
    // A spent budget has to stop here: sd_bus_call takes a timeout of 0 as a wish for its default
    // one and would wait afresh.
    if (left == 0) {
        out.errorName = "timeout";
        out.errorText = "logind did not answer in time";
        return out;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* raw = nullptr;
    const int r = sd_bus_call(bus, request, left, &error, &raw);
    if (r < 0) {
        out.errorName = error.name ? error.name : "error";
        out.errorText = error.message ? error.message : std::strerror(-r);
    } else {
        out.message.reset(raw);
    }
    // Frees the strings inside error, which is why they were copied into out first.
    sd_bus_error_free(&error);
    return out;
}

// A Manager method that takes one uint32 and answers an object path.
Reply callWithNumber(sd_bus* bus, const char* member, std::uint32_t value, const sdbus::Deadline& deadline) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, kService, kPath, kManager, member) < 0)
        return {nullptr, "error", "cannot build a call"};
    sdbus::Message request(raw);
    if (sd_bus_message_append_basic(request.get(), 'u', &value) < 0)
        return {nullptr, "error", "cannot build a call"};
    return send(bus, request.get(), deadline);
}

// The string read points into the message, so it is copied out before the reply can go. A failed
// call has no message and gives nullopt too.
std::optional<std::string> objectPath(const Reply& reply) {
    const char* path = nullptr;
    if (!reply.message || sd_bus_message_read_basic(reply.message.get(), 'o', &path) < 0 || !path)
        return std::nullopt;
    return std::string(path);
}

// The property's reply, positioned inside its variant of the given type.
sdbus::Message property(sd_bus* bus, const std::string& path, const char* interface, const char* name,
                        const char* type, const sdbus::Deadline& deadline) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, kService, path.c_str(), "org.freedesktop.DBus.Properties",
                                       "Get") < 0)
        return nullptr;
    sdbus::Message request(raw);
    if (sd_bus_message_append(request.get(), "ss", interface, name) < 0) return nullptr;
    Reply reply = send(bus, request.get(), deadline);
    // Get wraps the value in a variant; entering it with the expected type makes a property of
    // another type fail like a missing one.
    if (!reply.message || sd_bus_message_enter_container(reply.message.get(), 'v', type) < 0) return nullptr;
    return std::move(reply.message);
}

std::optional<bool> boolProperty(sd_bus* bus, const std::string& path, const char* name,
                                 const sdbus::Deadline& deadline) {
    auto m = property(bus, path, kSession, name, "b", deadline);
    // sd-bus stores a 'b' as an int, so reading into a bool would write past it.
    int value = 0;
    if (!m || sd_bus_message_read_basic(m.get(), 'b', &value) < 0) return std::nullopt;
    return value != 0;
}

// A path ending in "/session/_32" gives "_32". Without a slash, npos + 1 wraps to 0 and the whole
// string stays.
std::string sessionName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Empty when the session belongs to uid, is active and local.
std::string sessionRefusal(sd_bus* bus, const std::string& path, unsigned uid,
                           const sdbus::Deadline& deadline) {
    const std::string name = "session " + sessionName(path);
    std::uint32_t owner = 0;
    const char* userPath = nullptr;
    auto user = property(bus, path, kSession, "User", "(uo)", deadline);
    if (!user || sd_bus_message_read(user.get(), "(uo)", &owner, &userPath) < 0)
        return "logind did not say who owns " + name;
    // Ownership comes first, so a foreign session costs no further round trips.
    if (owner != uid) return name + " belongs to uid " + std::to_string(owner);
    const auto active = boolProperty(bus, path, "Active", deadline);
    const auto remote = boolProperty(bus, path, "Remote", deadline);
    // No answer is kept apart from false: a missing Remote read as false would pass for a local
    // session.
    if (!active || !remote) return "logind did not say whether " + name + " is active and local";
    if (*remote) return name + " is remote";
    if (!*active) return name + " is not active";
    return {};
}

std::optional<std::vector<std::string>> sessionsOf(sd_bus* bus, const std::string& userPath,
                                                   const sdbus::Deadline& deadline) {
    auto m = property(bus, userPath, kUser, "Sessions", "a(so)", deadline);
    if (!m || sd_bus_message_enter_container(m.get(), 'a', "(so)") < 0) return std::nullopt;
    std::vector<std::string> paths;
    for (;;) {
        const char* id = nullptr;
        const char* path = nullptr;
        const int r = sd_bus_message_read(m.get(), "(so)", &id, &path);
        // Zero marks the end of the array. An error drops the paths gathered so far, so the caller
        // sees a failed list, not a short one.
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        paths.emplace_back(path);
    }
    return paths;
}

} // namespace

std::string refusal(int pid, unsigned uid, std::chrono::milliseconds timeout) {
    // Deadline is given seconds: 5000 ms becomes 5.0.
    const sdbus::Deadline deadline(static_cast<double>(timeout.count()) / 1000.0);
    sdbus::Bus bus = sdbus::connectSystemBus(deadline);
    if (!bus) return "logind is unreachable (no system bus)";

    const Reply byPid =
        callWithNumber(bus.get(), "GetSessionByPID", static_cast<std::uint32_t>(pid), deadline);
    if (byPid.errorName.empty()) {
        const auto path = objectPath(byPid);
        if (!path) return "logind gave no session for pid " + std::to_string(pid);
        // A process in a session is judged by that one alone; another active session of the same
        // uid does not make up for it.
        return sessionRefusal(bus.get(), *path, uid, deadline);
    }
    // Just this error leads on to the uid's sessions. A timeout or any other failure is a refusal
    // at once.
    if (byPid.errorName != "org.freedesktop.login1.NoSessionForPID")
        return "logind did not answer: " + byPid.errorText;

    // Outside any session: the uid must sit at this machine in one of its own.
    const std::string none = "uid " + std::to_string(uid) + " has no active local session";
    const Reply user = callWithNumber(bus.get(), "GetUser", uid, deadline);
    // A uid logind does not know gets the same answer as one without a suitable session.
    if (user.errorName == "org.freedesktop.login1.NoSuchUser") return none;
    const auto userPath = objectPath(user);
    if (!userPath) return "logind did not answer: " + user.errorText;
    const auto sessions = sessionsOf(bus.get(), *userPath, deadline);
    if (!sessions) return "logind did not list the sessions of uid " + std::to_string(uid);
    // One suitable session is enough. The reasons of the others are dropped, and one that logind
    // cannot describe counts as unsuitable.
    for (const auto& path : *sessions)
        if (sessionRefusal(bus.get(), path, uid, deadline).empty()) return {};
    return none;
}

} // namespace havlorn::LogindSessions
