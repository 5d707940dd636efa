// Where Havlorn keeps its files. One function each, used by the application,
// the helper's client and the command-line tool alike.
//   application-support folder: $XDG_DATA_HOME/Havlorn (a relative
//     XDG_DATA_HOME is ignored, as the XDG base-directory rules say), default
//     ~/.local/share/Havlorn; HOME from getpwuid when unset or empty.
//   widget group folder: <application-support>/group
// The ensure* functions create the folder (and missing parents, with the
// default mode) and throw HavlornError on failure. ensurePrivateDirectory
// gives a folder it creates exactly 0700 and leaves an existing one alone;
// ensureAppSupportDirectory and ensureWidgetGroupDirectory also narrow
// Havlorn's own existing folders to 0700.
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

} // namespace havlorn::folders
