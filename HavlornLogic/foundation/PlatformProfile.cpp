#include "HavlornLogic/foundation/PlatformProfile.h"

#include <algorithm>
#include <array>

namespace havlorn::platform {
namespace {

// The desktop session's own infrastructure on the desktops Debian ships.
constexpr std::array<std::string_view, 16> kSystemProcessNames = {
    "systemd",
    "dbus-daemon",
    "dbus-broker",
    "Xorg",
    "Xwayland",
    "gnome-shell",
    "gnome-session-binary",
    "kwin_wayland",
    "kwin_x11",
    "plasmashell",
    "ksmserver",
    "pipewire",
    "pipewire-pulse",
    "wireplumber",
    "pulseaudio",
    "polkitd",
};

// Folders that hold only the system's own programs. /usr/bin and /bin are
// left out on purpose: the user's node and python3 live there.
constexpr std::array<std::string_view, 6> kSystemPathPrefixes = {
    "/usr/lib/systemd/", "/lib/systemd/", "/usr/libexec/", "/usr/sbin/", "/sbin/", "/usr/lib/xorg/",
};

} // namespace

std::span<const std::string_view> systemProcessNames() { return kSystemProcessNames; }

std::span<const std::string_view> systemPathPrefixes() { return kSystemPathPrefixes; }

bool isSystemProcessName(std::string_view name) {
    return std::find(kSystemProcessNames.begin(), kSystemProcessNames.end(), name) !=
           kSystemProcessNames.end();
}

bool hasSystemPathPrefix(std::string_view executablePath) {
    return std::any_of(kSystemPathPrefixes.begin(), kSystemPathPrefixes.end(),
                       [&](std::string_view prefix) { return executablePath.starts_with(prefix); });
}

} // namespace havlorn::platform
