// The desktop's apps by their app units (AppUnit.h): a unit settles to a
// desktop ID the desktop-ID index knows, and the app is named by that
// entry's Name in the user's language, else by its ID. The index is built on
// first use and again, at most once a minute, when a unit names an ID it
// lacks (an app installed since); each entry is read once.
// Used by the per-app usage sampler and the sampler's top disk writers.
// Not thread-safe: one caller at a time.
#pragma once

#include "HavlornCore/desktop/AppUnit.h"
#include "HavlornCore/desktop/DesktopEntry.h"
#include "HavlornCore/desktop/DesktopIndex.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace havlorn {

class DesktopApps {
  public:
    struct App {
        std::string name;
        std::string desktopID;
        bool operator==(const App&) const = default;
    };

    // `dataFolders` in priority order; `languages` most wanted first, for Name.
    DesktopApps(std::vector<std::filesystem::path> dataFolders, std::vector<std::string> languages);

    // Builds the index now unless it is built.
    void load(std::chrono::steady_clock::time_point now);
    // None when the unit's ID has no entry. `now` on the monotonic clock.
    std::optional<App> appOf(const AppUnit& unit, std::chrono::steady_clock::time_point now);
    std::optional<App> appOf(const AppUnit& unit) { return appOf(unit, std::chrono::steady_clock::now()); }
    // The entry of a desktop ID; none when unknown or unreadable.
    const DesktopEntry* entry(const std::string& desktopID);

  private:
    void rebuild(std::chrono::steady_clock::time_point now);

    std::vector<std::filesystem::path> dataFolders_;
    std::vector<std::string> languages_;
    std::optional<DesktopIndex> index_;
    std::chrono::steady_clock::time_point builtAt_{};
    std::unordered_map<std::string, std::optional<DesktopEntry>> entries_;
};

} // namespace havlorn
