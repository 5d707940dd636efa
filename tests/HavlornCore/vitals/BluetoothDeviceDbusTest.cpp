// The Bluetooth reader against python3-dbusmock's BlueZ template on a private
// bus standing in for the system bus.
#include "HavlornCore/keepawake/MockLogindBus.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/vitals/BluetoothDevice.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace havlorn;

namespace {

// Waits for the mock, then builds the scene through its own D-Bus API.
const char* kScene = R"PY(
import sys, time, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
for _ in range(200):
    if bus.name_has_owner('org.bluez'):
        break
    time.sleep(0.05)
mock = dbus.Interface(bus.get_object('org.bluez', '/'), 'org.bluez.Mock')
mock.AddAdapter('hci0', 'my-computer')
def device(address, alias, paired, connected, icon):
    path = mock.AddDevice('hci0', address, alias)
    props = dbus.Interface(bus.get_object('org.bluez', path), 'org.freedesktop.DBus.Properties')
    props.Set('org.bluez.Device1', 'Paired', dbus.Boolean(paired))
    props.Set('org.bluez.Device1', 'Connected', dbus.Boolean(connected))
    props.Set('org.bluez.Device1', 'Icon', dbus.String(icon))
    return path
device('AA:BB:CC:DD:EE:01', 'Keyboard', True, False, 'input-keyboard')
headphones = device('AA:BB:CC:DD:EE:02', 'Headphones', True, True, 'audio-headset')
device('AA:BB:CC:DD:EE:03', 'Mouse', False, True, '')
device('AA:BB:CC:DD:EE:04', 'Stranger', False, False, 'phone')
dbus.Interface(bus.get_object('org.bluez', headphones), 'org.freedesktop.DBus.Mock').AddProperties(
    'org.bluez.Battery1', {'Percentage': dbus.Byte(73)})
print('ready')
)PY";

} // namespace

// Reads once with no BlueZ on the bus, then again after the mock and the scene script have set up
// four devices. The order matters: the first reading has to happen before the mock takes the
// org.bluez name.
TEST(BluetoothDevice, PairedOrConnectedDevicesWithBattery) {
    test::MockLogindBus bus(/*withLogind=*/false);
    ASSERT_TRUE(bus.ok()) << bus.error();
    // Nobody owns org.bluez yet: no service, not a hang.
    const auto before = BluetoothDevice::read();
    EXPECT_TRUE(before.devices.empty());
    EXPECT_TRUE(before.noService);

    // Declared before the child process, so it is destroyed after it and the log's directory
    // outlives the writer.
    test::TempDir logs;
    test::ChildProcess mock({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "bluez5"},
                            (logs / "mock.log").string(), bus.environment());
    // The scene script gets the address from this process's own environment, where sd-bus also
    // looks for the system bus, so the script and the reader meet on the same bus.
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(address);
    // The script itself polls for the mock's name up to 200 times with 0.05 s between, about 10 s.
    // On failure, its output and the mock's log are both printed.
    const auto [status, output] = test::ChildProcess::run({"/usr/bin/python3", "-c", kScene, address}, 60);
    ASSERT_EQ(status, 0) << output << test::readFileOrEmpty((logs / "mock.log").string());

    const auto reading = BluetoothDevice::read();
    EXPECT_FALSE(reading.noService);
    const auto& devices = reading.devices;
    // Stranger is neither paired nor connected and is left out; Mouse is unpaired but connected
    // and stays. This is an ASSERT because the lines below index the list.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "Headphones");
    EXPECT_TRUE(devices[0].connected);
    EXPECT_EQ(devices[0].kind, "audio-headset");
    // The scene adds a Battery1 interface to the headphones alone; its one percentage comes out as
    // a single entry labelled "Battery".
    EXPECT_EQ(devices[0].battery, (std::vector<std::pair<std::string, int>>{{"Battery", 73}}));
    EXPECT_EQ(devices[1].name, "Mouse");
    EXPECT_EQ(devices[1].kind, "Device"); // an empty icon
    EXPECT_TRUE(devices[1].battery.empty());
    // Paired but not connected, so it comes after Mouse although its name sorts first.
    EXPECT_EQ(devices[2].name, "Keyboard");
    EXPECT_FALSE(devices[2].connected);
    mock.stop(5);
}

// The peer takes the name and then sleeps without running a main loop, so calls to it get no reply
// and just the reader's own limit can end the wait.
TEST(BluetoothDevice, SilentPeerIsCutOffAtTheLimit) {
    test::MockLogindBus bus(/*withLogind=*/false);
    ASSERT_TRUE(bus.ok()) << bus.error();
    // Owns org.bluez but never answers a call.
    const char* silent = R"PY(
import sys, time, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
bus.request_name('org.bluez')
print('owned', flush=True)
time.sleep(120)
)PY";
    test::TempDir logs;
    test::ChildProcess peer({"/usr/bin/python3", "-c", silent, std::getenv("DBUS_SYSTEM_BUS_ADDRESS")},
                            (logs / "peer.log").string(), bus.environment());
    // The script prints "owned" after it holds the name, and flushes because output to a file is
    // buffered and would otherwise stay unseen during the sleep.
    test::waitUntil(
        [&] {
            return test::readFileOrEmpty((logs / "peer.log").string()).find("owned") != std::string::npos;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    // Without the name taken, the reading would show the no-service case instead of a silent
    // service.
    ASSERT_NE(test::readFileOrEmpty((logs / "peer.log").string()).find("owned"), std::string::npos);
    const auto start = std::chrono::steady_clock::now();
    const auto silentReading = BluetoothDevice::read(1.0);
    EXPECT_TRUE(silentReading.devices.empty());
    EXPECT_FALSE(silentReading.noService) << "a slow service is still a service";
    // Bounded by the limit, not by sd-bus's 25 s default (no exact timing asserted).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    peer.stop(5);
}

// Equality looks at the battery percentages but not their labels, so changing 75 to 74 is enough
// to make the two differ.
TEST(BluetoothDevice, EqualityAndOrder) {
    BluetoothDevice a{"Buds", true, "audio-headset", {{"Left", 80}, {"Right", 75}}};
    BluetoothDevice b{"Buds", true, "Device", {{"Battery", 80}, {"Battery", 75}}};
    EXPECT_EQ(a, b); // kind and labels do not count
    b.battery[1].second = 74;
    EXPECT_NE(a, b);
    std::vector<BluetoothDevice> list{{"b", false, "Device", {}},
                                      {"z", true, "Device", {}},
                                      {"a", false, "Device", {}},
                                      {"Y", true, "Device", {}}};
    // Connected devices come first, then names in order within each group: Y and z precede a,
    // which would lead a list sorted by name alone.
    BluetoothDevice::sort(list);
    std::vector<std::string> names;
    for (const auto& d : list)
        names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Y", "z", "a", "b"}));
}

TEST(BluetoothDevice, NoSystemBusGivesNothing) {
    test::TempDir dir;
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer that getenv returned; afterwards the old
    // pointer serves just to tell whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "none").string()).c_str(), 1);
    const auto reading = BluetoothDevice::read(0.5);
    // The checks from here on are EXPECTs, which do not return early, so a failure still reaches
    // the code that restores the environment for later tests.
    EXPECT_TRUE(reading.devices.empty());
    EXPECT_TRUE(reading.noService);
    if (old)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
