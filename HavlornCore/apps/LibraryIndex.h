// One listing of the eight user folders the inventory cleans, made once per
// report and read by every app's leftover search and the orphan finder: each
// folder's top-level entries with their lstat data, and for the launcher
// folders the program each entry runs. Left out while listing, so no search
// ever offers them: hidden names, links, entries on another volume, what the
// protected list refuses, and an entry that is or holds one of the eight
// folders, an AppImage folder or a Flatpak installation.
// Thread-safe: an immutable value once built.
#pragma once

#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/apps/LibraryFolder.h"
#include "HavlornCore/disk/FileIdentity.h"

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct LibraryCandidate {
    std::string path;
    std::string name;         // as listed
    std::string lowerName;    // for the case-blind name rules
    std::string launcherStem; // launchers: the name without ".disabled-by-havlorn", ".desktop" / ".service"
    FileIdentity identity;
    bool isDirectory = false;
    std::int64_t modifiedSeconds = 0;
    std::optional<std::string> program; // launchers: what the entry runs

    bool operator==(const LibraryCandidate&) const = default;
};

class LibraryIndex {
  public:
    // Launcher files larger than this are not read.
    static constexpr std::size_t maxLauncherSize = 262'143;

    static LibraryIndex build(const AppsEnvironment& environment);

    // Sorted by name (byte order).
    const std::vector<LibraryCandidate>& candidates(LibraryFolder folder) const {
        return folders_[static_cast<std::size_t>(folder)];
    }
    const std::vector<std::string>& paths() const { return paths_; }

    // The launcher rule alone, for one file; nothing when it is not a
    // regular *.desktop / *.service file of at most maxLauncherSize bytes
    // (the name taken without ".disabled-by-havlorn").
    static std::optional<LibraryCandidate> launcher(const std::string& folder, const std::string& name,
                                                    const std::string& home);

  private:
    std::array<std::vector<LibraryCandidate>, 8> folders_;
    std::vector<std::string> paths_;
};

} // namespace havlorn
