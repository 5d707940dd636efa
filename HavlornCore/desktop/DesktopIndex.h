// The desktop-ID index: which *.desktop file stands for each desktop ID. The
// folders are searched in priority order (the data home, then each data dir,
// as folders::dataHome and folders::dataDirs give them; the app inventory
// adds Flatpak and snap export folders), each one's "applications/" subtree;
// the first file found for an ID wins, even when it later fails to read, as
// on the desktop. A file in a sub-folder gets the sub-folder's name and a
// dash in front: applications/kde/foo.desktop is "kde-foo". IDs never carry
// ".desktop" (Havlorn's own is HelperIdentity::appBundleID). Links are
// followed; a folder reached twice (a link loop) is walked once.
// Used by the app-unit parser, the per-app usage sampler and the app inventory.
// Thread-safe: an immutable value once built.
#pragma once

#include "HavlornLogic/foundation/Folders.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace havlorn {

class DesktopIndex {
  public:
    struct Entry {
        std::string id;
        std::filesystem::path file;
        std::size_t folder = 0; // position in folders()
        bool operator==(const Entry&) const = default;
    };

    DesktopIndex() = default;
    // Never throws: a folder that is missing or unreadable adds nothing.
    static DesktopIndex build(std::vector<std::filesystem::path> dataFolders);
    // The data home, then the data dirs.
    static std::vector<std::filesystem::path>
    standardFolders(const folders::EnvLookup& env = folders::processEnvironment());

    const Entry* find(std::string_view id) const;
    bool contains(std::string_view id) const { return find(id) != nullptr; }
    // In the order found: by folder, then by walk order within it.
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<std::filesystem::path>& folders() const { return folders_; }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<std::filesystem::path> folders_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> byID_;
};

} // namespace havlorn
