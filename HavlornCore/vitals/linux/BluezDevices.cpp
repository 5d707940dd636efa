/*
 * Lists the Bluetooth devices that BlueZ knows as paired or connected, from a single
 * GetManagedObjects reply on the system bus. The reading runs under one deadline, then walks the
 * reply object by object, gathering the properties of an object's interfaces before deciding
 * whether it becomes a device. The sd-bus message is a cursor shared by the helpers: each reads or
 * skips exactly one value, so that its caller can leave the enclosing container. A false from a
 * helper means the position in the message is lost, and the walk ends there.
 */
#include "HavlornCore/vitals/BluetoothDevice.h"

#include "HavlornCore/system/SdBusDeadline.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace havlorn {

namespace {

// Gathers one object across its interfaces, as name and battery level come from different ones.
// The optionals tell a property that was absent from one that was empty or 0.
struct Found {
    bool isDevice = false;
    std::optional<std::string> alias, name, address, icon;
    bool paired = false, connected = false;
    std::optional<int> percent;
};

// Reads a variant holding `signature`, else skips it; false on a broken message.
bool variantString(sd_bus_message* m, std::optional<std::string>& out) {
    char type = 0;
    const char* contents = nullptr;
    // Peeking does not move the cursor, so a variant of another type can still be skipped whole;
    // that counts as success and leaves `out` as it was.
    if (sd_bus_message_peek_type(m, &type, &contents) < 0) return false;
    if (type != 'v' || !contents || std::strcmp(contents, "s") != 0) return sd_bus_message_skip(m, "v") >= 0;
    const char* s = nullptr;
    if (sd_bus_message_read(m, "v", "s", &s) < 0) return false;
    // The string belongs to the message, so it is copied to outlive it.
    out = s ? s : "";
    return true;
}

bool variantBool(sd_bus_message* m, bool& out) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) < 0) return false;
    if (type != 'v' || !contents || std::strcmp(contents, "b") != 0) return sd_bus_message_skip(m, "v") >= 0;
    // sd-bus stores a D-Bus boolean through an int pointer; a bool here would be overwritten past
    // its end.
    int b = 0;
    if (sd_bus_message_read(m, "v", "b", &b) < 0) return false;
    out = b != 0;
    return true;
}

bool variantByte(sd_bus_message* m, std::optional<int>& out) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) < 0) return false;
    if (type != 'v' || !contents || std::strcmp(contents, "y") != 0) return sd_bus_message_skip(m, "v") >= 0;
    // Type "y" writes a single byte, which is then widened to int.
    std::uint8_t y = 0;
    if (sd_bus_message_read(m, "v", "y", &y) < 0) return false;
    out = y;
    return true;
}

// One interface's a{sv}.
bool readProperties(sd_bus_message* m, const std::string& interface, Found& f) {
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
    // A key counts only under its own interface: an adapter object has Name, Alias and Address
    // too, and those must not be taken for a device's.
    const bool device = interface == "org.bluez.Device1", battery = interface == "org.bluez.Battery1";
    int r;
    // Entering gives a positive number for an entry, 0 at the end of the array and a negative one
    // on error, so `r` is looked at again after the loop.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0) return false;
        const std::string k = key ? key : "";
        bool ok;
        if (device && k == "Alias")
            ok = variantString(m, f.alias);
        else if (device && k == "Name")
            ok = variantString(m, f.name);
        else if (device && k == "Address")
            ok = variantString(m, f.address);
        else if (device && k == "Icon")
            ok = variantString(m, f.icon);
        else if (device && k == "Paired")
            ok = variantBool(m, f.paired);
        else if (device && k == "Connected")
            ok = variantBool(m, f.connected);
        else if (battery && k == "Percentage")
            ok = variantByte(m, f.percent);
        else
            ok = sd_bus_message_skip(m, "v") >= 0;
        // Leaving a container fails while part of it is unread, which is why unknown keys are
        // skipped rather than ignored.
        if (!ok || sd_bus_message_exit_container(m) < 0) return false;
    }
    return r >= 0 && sd_bus_message_exit_container(m) >= 0;
}

// Walks objects, their interfaces and their properties as three nested dictionaries. A device is
// appended as soon as its object is complete, so a false return leaves the earlier ones in `out`.
bool parseManagedObjects(sd_bus_message* m, std::vector<BluetoothDevice>& out) {
    if (sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}") < 0) return false;
    int r;
    while ((r = sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if (sd_bus_message_read(m, "o", &path) < 0) return false;
        if (sd_bus_message_enter_container(m, 'a', "{sa{sv}}") < 0) return false;
        Found f;
        int e;
        while ((e = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
            const char* interface = nullptr;
            if (sd_bus_message_read(m, "s", &interface) < 0) return false;
            const std::string name = interface ? interface : "";
            if (name == "org.bluez.Device1") f.isDevice = true;
            if (!readProperties(m, name, f) || sd_bus_message_exit_container(m) < 0) return false;
        }
        // The first exit leaves the interface array, the second the object's own entry. Both come
        // before the filter below, whose `continue` would otherwise enter the next object from
        // inside this one.
        if (e < 0 || sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0)
            return false;
        // Drops objects that are no device, and devices merely discovered nearby.
        if (!f.isDevice || !(f.paired || f.connected)) continue;
        BluetoothDevice d;
        // The first name that is not empty wins: alias "" with name "Buds" gives "Buds".
        for (const auto* candidate : {&f.alias, &f.name, &f.address})
            if (*candidate && !(*candidate)->empty()) {
                d.name = **candidate;
                break;
            }
        d.connected = f.connected;
        if (f.icon && !f.icon->empty()) d.kind = *f.icon;
        if (f.percent) d.battery.emplace_back("Battery", *f.percent);
        out.push_back(std::move(d));
    }
    return r >= 0;
}

} // namespace

// The kind and the battery labels are not compared, so readings that differ in these alone count
// as equal.
bool BluetoothDevice::operator==(const BluetoothDevice& other) const {
    if (name != other.name || connected != other.connected || battery.size() != other.battery.size())
        return false;
    for (std::size_t i = 0; i < battery.size(); ++i)
        if (battery[i].second != other.battery[i].second) return false;
    return true;
}

// Connected devices come first, then names in byte order, so "Zed" sorts before "amp"; equal
// entries keep the order of the reply.
void BluetoothDevice::sort(std::vector<BluetoothDevice>& devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const BluetoothDevice& a, const BluetoothDevice& b) {
        if (a.connected != b.connected) return a.connected;
        return a.name < b.name;
    });
}

BluetoothDevice::Reading BluetoothDevice::read(double timeoutSeconds) {
    const sdbus::Deadline deadline(timeoutSeconds);
    sdbus::Bus bus = sdbus::connectSystemBus(deadline);
    // The flag is true when connecting failed with time to spare, false when the deadline ran out.
    if (!bus) return {{}, deadline.remaining() > 0};
    std::string error;
    sdbus::Message reply = sdbus::call(bus.get(), "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                       "GetManagedObjects", deadline, {}, false, &error);
    // Only the two errors saying that nobody owns the org.bluez name set the flag; another failure
    // leaves it false.
    if (!reply)
        return {{},
                error == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                    error == "org.freedesktop.DBus.Error.NameHasNoOwner"};
    Reading out;
    // A reply that breaks off midway still gives what was read before it.
    parseManagedObjects(reply.get(), out.devices);
    sort(out.devices);
    return out;
}

} // namespace havlorn
