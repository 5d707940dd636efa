/*
 * Fixed tables over the folder enum: two tests that sort folders into groups, the place below the
 * home, and the text form with its reverse. The return after each switch is reached only by a
 * number cast to the enum that names no case, so a caller still gets some text.
 */
#include "HavlornCore/apps/LibraryFolder.h"

namespace havlorn {

namespace libraryfolder {

// Flatpak data is in neither this group nor the launcher group, so the two tests are not
// opposites: a false here does not mean a launcher folder.
bool isNamedByApp(LibraryFolder folder) {
    return folder == LibraryFolder::config || folder == LibraryFolder::cache ||
           folder == LibraryFolder::data || folder == LibraryFolder::state;
}

bool isLauncher(LibraryFolder folder) {
    return folder == LibraryFolder::autostart || folder == LibraryFolder::userUnits ||
           folder == LibraryFolder::applications;
}

std::string_view homeRelativeName(LibraryFolder folder) {
    switch (folder) {
    case LibraryFolder::config:
        return ".config";
    case LibraryFolder::cache:
        return ".cache";
    case LibraryFolder::data:
        return ".local/share";
    case LibraryFolder::state:
        return ".local/state";
    case LibraryFolder::flatpakData:
        return ".var/app";
    case LibraryFolder::autostart:
        return ".config/autostart";
    case LibraryFolder::userUnits:
        return ".config/systemd/user";
    case LibraryFolder::applications:
        return ".local/share/applications";
    }
    return ".config";
}

} // namespace libraryfolder

std::string_view toString(LibraryFolder folder) {
    switch (folder) {
    case LibraryFolder::config:
        return "config";
    case LibraryFolder::cache:
        return "cache";
    case LibraryFolder::data:
        return "data";
    case LibraryFolder::state:
        return "state";
    case LibraryFolder::flatpakData:
        return "flatpakData";
    case LibraryFolder::autostart:
        return "autostart";
    case LibraryFolder::userUnits:
        return "userUnits";
    case LibraryFolder::applications:
        return "applications";
    }
    return "config";
}

// Compares against toString, so the two directions cannot drift apart. The match is exact: "cache"
// is found, "Cache" and "" give nothing. A case left out of allCases could be written but not read
// back.
std::optional<LibraryFolder> libraryFolderFromString(std::string_view text) {
    for (const LibraryFolder f : libraryfolder::allCases)
        if (toString(f) == text) return f;
    return std::nullopt;
}

} // namespace havlorn
