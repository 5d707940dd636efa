#include "HavlornCore/support/PrivateSessionBus.h"

#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace havlorn::test {

namespace fs = std::filesystem;

namespace {

const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

bool nameHasOwner(const std::string& address, const std::string& name) {
    auto [code, out] =
        ChildProcess::run({"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                           "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                          10);
    return code == 0 && out.find("boolean true") != std::string::npos;
}

// libsecret keeps its Secret Service proxy, and with it GLib's shared session
// connection, for the life of the process. Once the bus is gone that
// connection raises SIGTERM in this process (GLib's exit on close) from the
// next main loop that runs, and while anything holds it GLib hands the closed
// connection to every later user of the session bus.
void releaseGlibSessionConnection() {
    GError* error = nullptr;
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    if (shared) g_dbus_connection_set_exit_on_close(shared, FALSE);
    secret_service_disconnect();
    // The proxies let go of the connection in callbacks already queued on the
    // default main context; then it goes with ours, and the next bus gets a
    // connection of its own. Work still running on another thread may keep it.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (shared) g_object_unref(shared);
}

} // namespace

const char* quietSessionBusConfig() { return kConfig; }

PrivateSessionBus::PrivateSessionBus(bool withKeyring) {
    char pattern[] = "/tmp/havlorn-bus-XXXXXX";
    if (!::mkdtemp(pattern)) {
        problem = "mkdtemp failed";
        return;
    }
    root = pattern;
    for (const char* sub : {"home", "data", "run"})
        fs::create_directories(root / sub);
    ::chmod((root / "run").c_str(), 0700);
    std::ofstream(root / "bus.conf") << kConfig;

    for (const char* program : {"dbus-run-session", "dbus-send"})
        if (!ChildProcess::which(program)) {
            problem = std::string(program) + " is not installed";
            return;
        }
    if (withKeyring && !ChildProcess::which("gnome-keyring-daemon")) {
        problem = "gnome-keyring-daemon is not installed (Debian package gnome-keyring)";
        return;
    }
    start(withKeyring, /*unlocked=*/true);
}

void PrivateSessionBus::stop() {
    if (usedByThisProcess_ && session_) releaseGlibSessionConnection();
    usedByThisProcess_ = false;
    session_.reset(); // stops the whole group: the bus, the shell and the keyring
}

void PrivateSessionBus::restartKeyringLocked() {
    stop();
    address.clear();
    std::error_code ignored;
    fs::remove(root / "address", ignored);
    start(/*withKeyring=*/true, /*unlocked=*/false);
}

void PrivateSessionBus::start(bool withKeyring, bool unlocked) {
    const std::string addressFile = (root / "address").string();
    std::string script = "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" + addressFile + "'; ";
    script += !withKeyring ? "exec sleep 100000"
              : unlocked   ? "exec gnome-keyring-daemon --unlock --components=secrets --foreground"
                           : "exec gnome-keyring-daemon --components=secrets --foreground";
    try {
        session_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-run-session", "--config-file=" + (root / "bus.conf").string(),
                                     "--", "sh", "-c", script},
            (root / "session.log").string(), this->environment(),
            // The keyring's login password, on standard input.
            withKeyring && unlocked ? std::optional<std::string>("throwaway-test-password") : std::nullopt);
    } catch (const std::exception& e) {
        problem = e.what();
        return;
    }

    const Deadline deadline(std::chrono::seconds(20));
    while (address.empty() && !deadline.passed()) {
        std::ifstream in(addressFile);
        std::getline(in, address);
        if (address.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (address.empty()) {
        problem = "the private session bus did not start";
        return;
    }
    if (!withKeyring) return;
    while (!nameHasOwner(address, "org.freedesktop.secrets")) {
        if (deadline.passed() || !session_->running()) {
            problem = "gnome-keyring-daemon did not serve the Secret Service";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

PrivateSessionBus::~PrivateSessionBus() {
    stop();
    if (!root.empty()) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
}

std::string PrivateSessionBus::log() const { return readFileOrEmpty((root / "session.log").string()); }

std::map<std::string, std::string> PrivateSessionBus::environment() const {
    // The keyring's files and sockets are this root's alone, whatever the caller set.
    auto environment = privateUserEnvironment(root / "home", root / "run");
    environment["XDG_DATA_HOME"] = dataHome().string();
    environment["DISPLAY"] = "";
    if (!address.empty()) environment["DBUS_SESSION_BUS_ADDRESS"] = address;
    return environment;
}

void PrivateSessionBus::useForThisProcess() {
    usedByThisProcess_ = true;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::unsetenv("DISPLAY");
}

} // namespace havlorn::test
