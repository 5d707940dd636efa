// logind's inhibitor locks over the system bus (sd-bus; DBUS_SYSTEM_BUS_ADDRESS
// is honoured, which is how tests point it at a private bus). Used by the
// idle-sleep assertion, by the privileged helper for lid-closed keep-awake and
// by the application for the system's sleep-disabled flag. Every call opens
// its own connection and has a short time limit (sd-bus's own default is 25 s).
// Thread-safe: no shared state; each call has its own bus connection.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::LogindInhibitors {

inline constexpr std::chrono::milliseconds defaultTimeout{3000};

struct Inhibitor {
    std::string what; // colon-separated, e.g. "sleep:handle-lid-switch"
    std::string who;
    std::string why;
    std::string mode; // "block" or "delay"
    unsigned uid = 0;
    unsigned pid = 0;
    bool operator==(const Inhibitor&) const = default;
};

// Takes an inhibitor. Returns the caller's own close-on-exec descriptor
// (closing it releases the lock), or nullopt with *error set to a short text.
std::optional<int> inhibit(const std::string& what, const std::string& who, const std::string& why,
                           const std::string& mode, std::string* error,
                           std::chrono::milliseconds timeout = defaultTimeout);

// Every inhibitor logind lists; nullopt when logind does not answer.
std::optional<std::vector<Inhibitor>> list(std::chrono::milliseconds timeout = defaultTimeout);

// The system's own sleep-disabled flag: a block inhibitor whose what holds
// both "sleep" and "handle-lid-switch". False when logind does not answer.
bool sleepDisabled(const std::vector<Inhibitor>& inhibitors);
bool systemSleepDisabled(std::chrono::milliseconds timeout = defaultTimeout);

} // namespace havlorn::LogindInhibitors
