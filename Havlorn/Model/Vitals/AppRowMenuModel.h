// The context menu of an app's row, worked out from the stores as they are
// when it opens: quit and force quit (disabled when the app may not be
// quit), pin or unpin, show in the file manager (disabled without a file),
// copy the name, the alert limits and the mute toggle.
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct AppRowMenuItem {
    enum class Action {
        none, // a divider or a submenu title
        quit,
        forceQuit,
        togglePin,
        reveal,
        copyName,
        cpuLimit,    // `limit` percent
        memoryLimit, // `limit` GB
        stopAlerting,
        toggleMute,
    };
    std::string label; // empty: a divider
    Action action = Action::none;
    bool enabled = true;
    double limit = 0;
    std::vector<AppRowMenuItem> submenu;
    bool operator==(const AppRowMenuItem&) const = default;
};

struct AppRowMenuInput {
    std::string name;
    bool canQuit = false;
    bool pinned = false;
    bool canReveal = false;
    bool hasRule = false;
    bool muted = false;
};

namespace AppRowMenuModel {
std::vector<AppRowMenuItem> items(const AppRowMenuInput& input);
} // namespace AppRowMenuModel

} // namespace havlorn
