// The user folders the app inventory searches for an app's files and for the
// files of apps that are gone: the four XDG homes, Flatpak's per-app data,
// and the three launcher folders (autostart entries, user units, desktop
// entries). The text form is the case name; where each lies comes from the
// environment's homes (AppsEnvironment::libraryFolder).
// Thread-safe: values and pure functions.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace havlorn {

enum class LibraryFolder { config, cache, data, state, flatpakData, autostart, userUnits, applications };

namespace libraryfolder {

inline constexpr std::array<LibraryFolder, 8> allCases = {
    LibraryFolder::config,    LibraryFolder::cache,       LibraryFolder::data,
    LibraryFolder::state,     LibraryFolder::flatpakData, LibraryFolder::autostart,
    LibraryFolder::userUnits, LibraryFolder::applications};

// The folders where a name like the app's own is a likely match.
bool isNamedByApp(LibraryFolder folder);
// The folders of desktop entries and units, matched by the program they run.
bool isLauncher(LibraryFolder folder);
// Where the folder lies below the home by default (".config", ".var/app"...):
// the name the command-line reports give it.
std::string_view homeRelativeName(LibraryFolder folder);

} // namespace libraryfolder

std::string_view toString(LibraryFolder folder);
// Exactly the eight case names; anything else gives nothing.
std::optional<LibraryFolder> libraryFolderFromString(std::string_view text);

} // namespace havlorn
