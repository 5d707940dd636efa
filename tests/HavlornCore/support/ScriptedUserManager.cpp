/*
 * Plays systemd's user manager on a bus of its own, so that a test can decide how many services
 * there are, how slowly they answer and which stay silent. The constructor writes a bus
 * configuration and a Python script into a temporary folder, starts dbus-daemon, waits for its
 * socket, then starts the script and waits until it reports ready. A step that finds a failure
 * puts the reason in `problem` and the later steps don't run. The destructor stops both processes
 * in reverse order and removes the folder.
 */
#include "HavlornCore/support/ScriptedUserManager.h"

#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace havlorn::test {

namespace fs = std::filesystem;

namespace {

// @SOCKET@ is filled in by the constructor. The open policy lets the script own
// org.freedesktop.systemd1 and lets clients call it.
const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// argv: bus address, services, first pid, reply delay (ms), silent indexes (comma separated).
const char* kPeer = R"PY(import sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
address, count, first, delay = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
silent = {int(i) for i in sys.argv[5].split(',') if i}
bus = dbus.bus.BusConnection(address)

class Unit(dbus.service.Object):
    def __init__(self, index):
        self.index = index
        dbus.service.Object.__init__(self, bus, '/org/freedesktop/systemd1/unit/svc%d' % index)

    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='ss', out_signature='v',
                         async_callbacks=('reply', 'error'))
    def Get(self, interface, name, reply, error):
        if self.index in silent:
            return
        def answer():
            reply(dbus.String('active') if name == 'ActiveState' else dbus.UInt32(first + self.index))
            return False
        GLib.timeout_add(delay, answer)

def units():
    return [('svc%d.service' % i, '', 'loaded', 'active', 'running', '',
             dbus.ObjectPath('/org/freedesktop/systemd1/unit/svc%d' % i), dbus.UInt32(0), '',
             dbus.ObjectPath('/')) for i in range(count)]

class Manager(dbus.service.Object):
    @dbus.service.method('org.freedesktop.systemd1.Manager', in_signature='asas',
                         out_signature='a(ssssssouso)')
    def ListUnitsByPatterns(self, states, patterns):
        return units()

    @dbus.service.method('org.freedesktop.systemd1.Manager', in_signature='as',
                         out_signature='a(ssssssouso)')
    def ListUnitsFiltered(self, states):
        return units()

    @dbus.service.method('org.freedesktop.systemd1.Manager', in_signature='s', out_signature='o',
                         async_callbacks=('reply', 'error'))
    def GetUnit(self, unit, reply, error):
        def answer():
            reply(dbus.ObjectPath('/org/freedesktop/systemd1/unit/' + unit.replace('.service', '')))
            return False
        GLib.timeout_add(delay, answer)

objects = [Unit(i) for i in range(count)]
manager = Manager(bus, '/org/freedesktop/systemd1')
name = dbus.service.BusName('org.freedesktop.systemd1', bus)
print('ready', flush=True)
GLib.MainLoop().run()
)PY";

} // namespace

// The units are svc0.service up to one less than `services`, and a unit's PID is firstPID plus its
// index, so svc2 has firstPID + 2. The delay holds for Get and GetUnit, while the two list calls
// answer at once. It runs on a timer, not a sleep, so replies overlap: ten Gets sent together with
// a delay of 100 ms are all answered after about 100 ms, not a second. A Get on a unit in `silent`
// gets no reply at all, which leaves the caller to its own timeout.
ScriptedUserManager::ScriptedUserManager(int services, int replyDelayMs, const std::set<int>& silent) {
    char pattern[] = "/tmp/havlorn-usermgr-peer-XXXXXX";
    if (!::mkdtemp(pattern)) {
        problem = "mkdtemp failed";
        return;
    }
    // mkdtemp has replaced the X's in place. Until here root_ is empty, which tells the destructor
    // that there is no folder to remove.
    root_ = pattern;
    fs::create_directories(runtimeDirectory());
    ::chmod(runtimeDirectory().c_str(), 0700);
    // The same path goes into the configuration, the wait below and the address the script
    // connects to.
    const std::string socket = (runtimeDirectory() / "bus").string();
    std::string config = kConfig;
    // 8 is the length of the placeholder, which occurs once.
    config.replace(config.find("@SOCKET@"), 8, socket);
    // The stream is a temporary, so the file is written and closed at the end of the statement,
    // before the daemon reads it.
    std::ofstream(root_ / "bus.conf") << config;
    std::ofstream(root_ / "peer.py") << kPeer;

    fs::create_directories(root_ / "home");
    const auto environment = privateUserEnvironment(root_ / "home", runtimeDirectory());
    if (!ChildProcess::which("dbus-daemon")) {
        problem = "dbus-daemon is not installed";
        return;
    }
    try {
        // With --nofork the daemon stays the process started here, so running() tells whether the
        // bus itself is alive.
        bus_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--nofork",
                                     "--config-file=" + (root_ / "bus.conf").string()},
            (root_ / "bus.log").string(), environment);
    } catch (const std::exception& e) {
        problem = e.what();
        return;
    }
    // A daemon that dies ends the wait at once instead of using up the 60 s; the second look at
    // the socket tells the two outcomes apart.
    if (!waitUntil([&] { return fs::exists(socket) || !bus_->running(); }, std::chrono::seconds(60)) ||
        !fs::exists(socket)) {
        problem = "the bus did not start: " + readFileOrEmpty((root_ / "bus.log").string());
        return;
    }

    // The set {1, 4} becomes "1,4". An empty set gives an empty argument, whose single empty piece
    // the script filters out before int().
    std::string silentList;
    for (int index : silent)
        silentList += (silentList.empty() ? "" : ",") + std::to_string(index);
    const std::string log = (root_ / "peer.log").string();
    try {
        // The order must match sys.argv[1] to [5] in the script.
        peer_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", (root_ / "peer.py").string(), "unix:path=" + socket,
                                     std::to_string(services), std::to_string(firstPID),
                                     std::to_string(replyDelayMs), silentList},
            log, environment);
    } catch (const std::exception& e) {
        problem = e.what();
        return;
    }
    // The script prints this only after its objects are exported and the bus name is requested,
    // and flushes it, so a test that starts now finds the manager there.
    const auto ready = [&] { return readFileOrEmpty(log).find("ready") != std::string::npos; };
    if (!waitUntil([&] { return ready() || !peer_->running(); }, std::chrono::seconds(60)) || !ready())
        problem = "the scripted manager did not start (python3-dbusmock brings dbus-python): " +
                  readFileOrEmpty(log);
}

ScriptedUserManager::~ScriptedUserManager() {
    // The script goes before the bus it is connected to, and both before the folder that holds
    // their files.
    peer_.reset();
    bus_.reset();
    if (!root_.empty()) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

} // namespace havlorn::test
