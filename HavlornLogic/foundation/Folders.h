// Where Havlorn keeps its files. One function each, used by the application,
// the helper's client and the command-line tool alike.
//   application-support folder: $XDG_DATA_HOME/Havlorn (a relative
//     XDG_DATA_HOME is ignored, as the XDG base-directory rules say), default
//     ~/.local/share/Havlorn; HOME from getpwuid when unset or empty.
//   widget group folder: <application-support>/group
//   state home: $XDG_STATE_HOME (a relative value ignored), default
//     ~/.local/state
//   runtime folder (the single-instance locks and socket): see
//     ensureRuntimeDirectory
// The ensure* functions create the folder (and missing parents, with the
// default mode) and throw HavlornError on failure. ensurePrivateDirectory
// gives a folder it creates exactly 0700 and leaves an existing one alone:
// it is for folders in the user's own home. ensureAppSupportDirectory and
// ensureWidgetGroupDirectory also narrow Havlorn's own existing folders to
// 0700. A folder in a place others may write to goes through
// ensureClosedDirectory, which takes no folder it did not make unless that is
// the user's own and closed.
// Thread-safe (reads the environment).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::folders {

// Reads an environment variable; tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
EnvLookup processEnvironment();

std::filesystem::path homeDirectory(const EnvLookup& env = processEnvironment());
std::filesystem::path dataHome(const EnvLookup& env = processEnvironment());
std::filesystem::path configHome(const EnvLookup& env = processEnvironment());
std::filesystem::path stateHome(const EnvLookup& env = processEnvironment());
// $XDG_DATA_DIRS split at ':', empty and relative parts dropped; the XDG
// default /usr/local/share, /usr/share when nothing is left.
std::vector<std::filesystem::path> dataDirs(const EnvLookup& env = processEnvironment());
std::filesystem::path appSupportDirectory(const EnvLookup& env = processEnvironment());
std::filesystem::path widgetGroupDirectory(const EnvLookup& env = processEnvironment());

// Creates the folder with its parents; the last component, when new, gets
// mode 0700 whatever the umask. An existing non-folder fails (ENOTDIR).
void ensurePrivateDirectory(const std::filesystem::path& dir);
std::filesystem::path ensureAppSupportDirectory(const EnvLookup& env = processEnvironment());
std::filesystem::path ensureWidgetGroupDirectory(const EnvLookup& env = processEnvironment());

// True when `dir` itself (a link is not followed) is a folder of the
// effective user with no group or other permission bits: nobody else can add,
// replace or read anything in it.
bool isClosedDirectory(const std::filesystem::path& dir);
// Makes `dir` (its parent must exist) with mode 0700, and accepts one that
// exists only when isClosedDirectory holds. Throws HavlornError otherwise.
void ensureClosedDirectory(const std::filesystem::path& dir);

// Havlorn's runtime folder, made and checked, the first of:
//   $XDG_RUNTIME_DIR/havlorn, when XDG_RUNTIME_DIR is absolute and closed;
//   havlorn-<uid>/havlorn in $TMPDIR (when absolute) or /tmp, both closed;
//   <state home>/havlorn, closed (its parents made as ensurePrivateDirectory does).
// Another user's folder at a shared path is never taken. Throws HavlornError
// when none will do.
std::filesystem::path ensureRuntimeDirectory(const EnvLookup& env = processEnvironment());

} // namespace havlorn::folders
