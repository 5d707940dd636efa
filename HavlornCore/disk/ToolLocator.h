// Finds developer tools and their cache folders the way the user's login
// shell sees them. `locate` asks the login shell "command -v NAME" (remembering
// every answer, empty ones too), `loginEnvironment` reads DiskPaths'
// variables from it in one run, and `lookup` asks a tool where its cache is.
// The shell is the user's own (getpwuid) when it is a POSIX shell (sh, bash,
// dash, zsh, ksh, mksh), else /bin/sh, run with "-lc": the commands are POSIX.
// The disk scanner makes one per scan over a SystemCommandRunner; the cleanup
// planner finds the programs of tool commands with it.
// Thread-safe: the cache is locked; the lock is never held while a child runs.
#pragma once

#include "HavlornCore/system/CommandRunning.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

enum class PathLookup { pnpmStorePath, goModCache, uvCacheDir, npmCache };

namespace PathLookups {
inline constexpr std::array<PathLookup, 4> allCases = {PathLookup::pnpmStorePath, PathLookup::goModCache,
                                                       PathLookup::uvCacheDir, PathLookup::npmCache};
inline constexpr double timeout = 5.0;

std::string_view rawValue(PathLookup lookup); // "pnpm-store-path", ...
std::optional<PathLookup> fromRawValue(std::string_view text);
std::string_view tool(PathLookup lookup);
std::vector<std::string> arguments(PathLookup lookup);
// The last non-empty line (spaces and tabs trimmed), when absolute and free
// of NUL, normalised; npm's answer gets "/_cacache" appended.
std::optional<std::string> path(PathLookup lookup, std::string_view output);
} // namespace PathLookups

class ToolLocator {
  public:
    static constexpr double timeout = 5.0;

    // `shell` is the login shell to ask; by default the user's (see above).
    explicit ToolLocator(CommandRunning& runner, std::optional<std::string> shell = std::nullopt);

    // The login shell for this user: pw_shell when its name is a POSIX shell
    // we know, else /bin/sh.
    static std::string userShell();
    static std::string shellFor(std::string_view passwdShell);

    // Non-empty, at most 63 ASCII letters, digits and "._+-", not starting
    // with "-" or ".": what may be put into the shell's command unquoted.
    static bool isSafeName(std::string_view name);

    // Absolute path of an executable the login shell finds, or nullopt.
    std::optional<std::string> locate(const std::string& name);
    // DiskPaths::environmentNames that the login shell sets to non-empty values.
    std::map<std::string, std::string> loginEnvironment();
    std::optional<std::string> lookup(PathLookup lookup);

    const std::string& shell() const { return shell_; }

  private:
    CommandRunning& runner_;
    std::string shell_;
    std::mutex mutex_;
    std::map<std::string, std::optional<std::string>> cache_;
};

} // namespace havlorn
