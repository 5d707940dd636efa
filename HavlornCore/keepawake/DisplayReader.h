// Which displays are connected, from the kernel's DRM connectors
// (<root>/card*-<connector>/status and enabled): a built-in display is an eDP,
// LVDS or DSI connector whose status is "connected"; an external one is any
// other connected connector that is also enabled (writeback connectors are
// not displays). lidSupport() combines that with the power state into the
// lid-closed verdict. Called by the keep-awake settings.
// Thread-safe: stateless.
#pragma once

#include "HavlornLogic/keep-awake/LidClosedSupport.h"
#include "HavlornLogic/keep-awake/PowerState.h"

#include <filesystem>

namespace havlorn::DisplayReader {

inline const std::filesystem::path defaultRoot{"/sys/class/drm"};

struct Displays {
    bool builtIn = false;
    bool external = false;
    bool operator==(const Displays&) const = default;
};

// (false, false) when nothing can be read.
Displays displays(const std::filesystem::path& root = defaultRoot);
// A lid when the power state has a battery charge or a built-in display is on.
LidClosedSupport lidSupport(const PowerState& power, const Displays& displays);
LidClosedSupport lidSupport(const PowerState& power, const std::filesystem::path& root = defaultRoot);

} // namespace havlorn::DisplayReader
