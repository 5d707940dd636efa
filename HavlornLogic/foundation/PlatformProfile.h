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

// Compiler, linker and build-driver names of the Linux toolchains (GCC's and
// LLVM's driver children, the GNU and LLVM linkers, Debian's build drivers):
// busy builds, not hogs or ghosts.
std::span<const std::string_view> toolchainNames();

// Processes whose loss breaks the session, beyond systemProcessNames():
// init, the kernel's thread parent, logind.
std::span<const std::string_view> criticalProcessNames();
// Desktop ids of the shell, file manager and settings of the common desktops.
std::span<const std::string_view> criticalDesktopIDs();

// Desktop ids of terminal emulators and editors that host agent sessions.
std::span<const std::string_view> terminalDesktopIDs();

// Desktop programs whose working folder says nothing about the user's
// projects (file managers, file-sync clients, desktop indexers): never a
// member of a project group.
std::span<const std::string_view> projectExcludedNames();

// The kernel's thread parent; it and its children are kernel threads.
inline constexpr int kKernelThreadParentPid = 2;

} // namespace havlorn::platform
