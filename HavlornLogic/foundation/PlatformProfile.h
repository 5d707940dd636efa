// The Linux platform profile: which processes and paths belong to the system
// and the desktop session rather than to the user's work. One table each,
// defined here and reused by every rule that needs them (session builder,
// protection rules, watchdogs, exclusions). /usr/bin and /bin are not system
// folders: Debian's node and python3 live there.
// Thread-safe: constant data.
#pragma once

#include <span>
#include <string_view>

namespace havlorn::platform {

// The session's own infrastructure, by process name.
std::span<const std::string_view> systemProcessNames();
// Executable path prefixes of system programs (each ends with '/').
std::span<const std::string_view> systemPathPrefixes();

bool isSystemProcessName(std::string_view name);
bool hasSystemPathPrefix(std::string_view executablePath);

// The kernel's thread parent; it and its children are kernel threads.
inline constexpr int kKernelThreadParentPid = 2;

} // namespace havlorn::platform
