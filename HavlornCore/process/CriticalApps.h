// CriticalApps: the system applications and processes that the application
// inspector must never quit or force quit. Names are the Linux profile's
// session infrastructure (PlatformProfile.h) plus init and the kernel's thread
// parent; applications are named by their desktop-entry ids.
// Thread-safe: constant tables.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace havlorn::CriticalApps {

// Desktop ids of the desktop's own shell, file manager and settings.
std::span<const std::string_view> desktopIDs();
// Exact, case-sensitive on both.
bool is(std::string_view name, std::optional<std::string_view> desktopID = std::nullopt);

} // namespace havlorn::CriticalApps
