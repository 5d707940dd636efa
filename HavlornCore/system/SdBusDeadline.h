// Small sd-bus pieces shared by the code that talks to the user's systemd
// manager (and any other peer that may hang): a deadline that covers a whole
// operation, the connection's handshake included, owning handles that never
// flush on close, and the user manager's trusted sockets.
// Thread-safety: a Bus is used by one thread at a time; the free functions
// hold no state.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace havlorn::sdbus {

// Monotonic time in microseconds.
std::uint64_t monotonicMicros();

class Deadline {
  public:
    explicit Deadline(double seconds);
    // Microseconds left; 0 once passed.
    std::uint64_t remaining() const;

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
std::string escapeAddressValue(const std::string& value);

// True when `path` is a socket owned by `uid` or by root: only those may
// speak for the user's manager.
bool trustedSocket(const std::string& path, std::uint32_t uid);

// Connects to the Unix socket at `socketPath`; `busClient` sends Hello (a
// bus daemon), false talks peer to peer (the manager's private socket).
// Null on any failure or when the deadline passes first.
Bus connectTo(const std::string& socketPath, bool busClient, const Deadline& deadline);

// Connects to a D-Bus address ("unix:path=…", "unix:abstract=…", …) the same way.
Bus connectAddress(const std::string& address, bool busClient, const Deadline& deadline);

// The system bus: $DBUS_SYSTEM_BUS_ADDRESS, else the standard socket.
Bus connectSystemBus(const Deadline& deadline);

// Connects to the user's manager for `uid`: its private socket, else the
// user bus, both under `runtimeDirectory` (empty: $XDG_RUNTIME_DIR when `uid`
// is ours, else /run/user/<uid>). Only trusted sockets are tried.
Bus connectUserManager(std::uint32_t uid, const std::string& runtimeDirectory, const Deadline& deadline);

// The runtime folder used by connectUserManager for an empty argument.
std::string userRuntimeDirectory(std::uint32_t uid);

// Calls a method whose arguments are strings, or one array of strings when
// `stringArray`; the reply, or null on an error reply, a failure or when the
// deadline passes. `errorName`, when given, receives an error reply's name.
Message call(sd_bus* bus, const char* destination, const char* path, const char* interface,
             const char* member, const Deadline& deadline, std::initializer_list<const char*> strings = {},
             bool stringArray = false, std::string* errorName = nullptr);

} // namespace havlorn::sdbus
