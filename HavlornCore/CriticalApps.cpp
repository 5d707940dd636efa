/*
 * Decides whether a process or application counts as critical to the running desktop. is() tries
 * the platform profile's process names, then the extra names, then the desktop ID, and one hit is
 * enough. The comparisons made here are exact, letter case included.
 */
#include "HavlornCore/CriticalApps.h"

#include "HavlornLogic/foundation/PlatformProfile.h"

#include <algorithm>
#include <array>

namespace havlorn::CriticalApps {

namespace {

// Names the profile leaves out because no rule there needs them: init and
// the kernel's thread parent.
constexpr std::array<std::string_view, 3> kExtraNames = {"init", "kthreadd", "systemd-logind"};

constexpr std::array<std::string_view, 10> kDesktopIDs = {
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

} // namespace

std::span<const std::string_view> desktopIDs() { return kDesktopIDs; }

bool is(std::string_view name, std::optional<std::string_view> desktopID) {
    if (platform::isSystemProcessName(name)) return true;
    if (std::find(kExtraNames.begin(), kExtraNames.end(), name) != kExtraNames.end()) return true;
    // A missing desktop ID gives false here, so the name alone has decided.
    return desktopID && std::find(kDesktopIDs.begin(), kDesktopIDs.end(), *desktopID) != kDesktopIDs.end();
}

} // namespace havlorn::CriticalApps
