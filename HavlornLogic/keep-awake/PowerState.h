// The power source as keep-awake sees it: on battery or not, the battery's
// charge when known, and whether it charges. Made by PowerStateReader in
// HavlornCore, read by KeepAwakePolicy.
// Thread-safe: plain value.
#pragma once

#include <optional>

namespace havlorn {

struct PowerState {
    bool onBattery = false;
    std::optional<int> batteryPercent;
    bool charging = false;

    bool operator==(const PowerState&) const = default;

    // A machine without a battery.
    static PowerState desktop() { return PowerState{}; }
};

} // namespace havlorn
