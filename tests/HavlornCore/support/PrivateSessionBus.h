// A private D-Bus session bus for one test program, started with
// dbus-run-session and a configuration that activates no service, optionally
// with gnome-keyring-daemon serving the Secret Service on it (unlocked with a
// throwaway password; HOME and every XDG folder in a temporary folder). The
// test points DBUS_SESSION_BUS_ADDRESS at it before any D-Bus use.
// Not thread-safe: one owner.
#pragma once

#include "HavlornCore/support/ChildProcess.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace havlorn::test {

// A session bus configuration that starts nothing on demand: only what the
// test runs answers.
const char* quietSessionBusConfig();

class PrivateSessionBus {
  public:
    explicit PrivateSessionBus(bool withKeyring);
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus();

    std::string problem; // empty when the bus (and keyring) run
    std::string address; // the bus address
    std::filesystem::path root;
    std::filesystem::path dataHome() const { return root / "data"; }
    std::string log() const;

    // Stops the bus and the keyring and starts both again on the same
    // folders, the keyring without its password: the login keyring then
    // stays locked, as after a login without one. The address changes.
    void restartKeyringLocked();

    // Sets DBUS_SESSION_BUS_ADDRESS for this process and drops DISPLAY, so
    // nothing can fall back to another bus. The bus then lets go of this
    // process's GLib connection to it before it stops, so the next test's bus
    // gets a connection of its own.
    void useForThisProcess();

    // For a peer the test starts on this bus (a dbusmock, a watcher): the
    // bus's address, no display, and the bus's private home and XDG folders.
    std::map<std::string, std::string> environment() const;

  private:
    void start(bool withKeyring, bool unlocked);
    void stop();

    std::unique_ptr<ChildProcess> session_;
    bool usedByThisProcess_ = false;
};

} // namespace havlorn::test
