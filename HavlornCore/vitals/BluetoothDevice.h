// Bluetooth devices from BlueZ: one GetManagedObjects call on the system bus
// (sd-bus, 5 s limit covering the connection too), keeping org.bluez.Device1
// objects that are paired or connected, with org.bluez.Battery1's percentage
// where the device reports one. Slow peers make this a background read: the
// monitor runs it off its tick, at most once a minute unless forced.
// Thread-safety: read() opens its own connection; safe from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

struct BluetoothDevice {
    std::string name; // Alias, else Name, else the address
    bool connected = false;
    std::string kind = "Device";                      // BlueZ's Icon ("audio-headset", "input-mouse"...)
    std::vector<std::pair<std::string, int>> battery; // ("Battery", percent)

    // Names, connection and the battery percents; kind and labels are not compared.
    bool operator==(const BluetoothDevice& other) const;

    static constexpr double timeout = 5.0;
    struct Reading;
    // Connected devices first, then by name in code-point order; empty when
    // BlueZ does not answer in time.
    static Reading read(double timeoutSeconds = timeout);
    static void sort(std::vector<BluetoothDevice>& devices);
};

struct BluetoothDevice::Reading {
    std::vector<BluetoothDevice> devices;
    // No system bus, or nobody on it owns org.bluez: there is no Bluetooth
    // service to ask (a peer that is slow to answer is not this).
    bool noService = false;
};

} // namespace havlorn
