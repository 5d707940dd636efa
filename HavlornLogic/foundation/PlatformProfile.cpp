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


// GCC's and LLVM's driver children, the GNU and LLVM linkers, and the build
// drivers Debian's packages use.
constexpr std::array<std::string_view, 18> kToolchainNames = {
    "gcc", "g++",    "cpp",     "cc1",    "cc1plus", "cc1obj", "collect2", "lto1", "lto-wrapper",
    "as",  "ld.bfd", "ld.gold", "ld.lld", "mold",    "rustc",  "meson",    "samu", "dpkg-buildpackage"};
constexpr std::array<std::string_view, 3> kCriticalProcessNames = {"init", "kthreadd", "systemd-logind"};

constexpr std::array<std::string_view, 10> kCriticalDesktopIDs = {
    "org.gnome.Shell",
    "org.gnome.Nautilus",
    "org.gnome.Settings",
    "gnome-control-center",
    "org.kde.plasmashell",
    "org.kde.dolphin",
    "org.kde.systemsettings",
    "org.kde.krunner",
    "xfce4-panel",
    "thunar",
};
constexpr std::array<std::string_view, 20> kTerminalDesktopIDs = {
        "org.gnome.Terminal",
        "org.gnome.Console",
        "org.gnome.Ptyxis",
        "org.kde.konsole",
        "org.kde.yakuake",
        "com.mitchellh.ghostty",
        "org.wezfurlong.wezterm",
        "kitty",
        "Alacritty",
        "dev.warp.Warp",
        "xfce4-terminal",
        "com.gexperts.Tilix",
        "terminator",
        "code",
        "code-oss",
        "cursor",
        "dev.zed.Zed",
        "windsurf",
        "foot",
        "xterm",
};

// File managers, file-sync clients and desktop indexers.
constexpr std::array<std::string_view, 17> kProjectExcludedNames = {
    "nautilus",  "dolphin",  "Thunar",      "thunar",     "nemo",       "caja",
    "pcmanfm",   "pcmanfm-qt", "dropbox",   "onedrive",   "insync",     "nextcloud",
    "owncloud",  "megasync", "kdeconnectd", "baloo_file", "tracker-miner-fs-3",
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

std::span<const std::string_view> toolchainNames() { return kToolchainNames; }
std::span<const std::string_view> criticalProcessNames() { return kCriticalProcessNames; }
std::span<const std::string_view> criticalDesktopIDs() { return kCriticalDesktopIDs; }
std::span<const std::string_view> terminalDesktopIDs() { return kTerminalDesktopIDs; }
std::span<const std::string_view> projectExcludedNames() { return kProjectExcludedNames; }

} // namespace havlorn::platform
