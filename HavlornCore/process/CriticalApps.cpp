/*
 * Tells whether a name or desktop id is on the platform's critical lists, trying the name first.
 */
#include "HavlornCore/process/CriticalApps.h"

#include "HavlornLogic/foundation/PlatformProfile.h"

#include <algorithm>
#include <array>

namespace havlorn::CriticalApps {

std::span<const std::string_view> desktopIDs() { return platform::criticalDesktopIDs(); }

bool is(std::string_view name, std::optional<std::string_view> desktopID) {
    if (platform::isSystemProcessName(name)) return true;
    const auto extra = platform::criticalProcessNames();
    if (std::find(extra.begin(), extra.end(), name) != extra.end()) return true;
    const auto ids = platform::criticalDesktopIDs();
    // Reached only when the name matched nothing; without a desktop id the answer is then false.
    return desktopID && std::find(ids.begin(), ids.end(), *desktopID) != ids.end();
}

} // namespace havlorn::CriticalApps
