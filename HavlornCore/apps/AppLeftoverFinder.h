// The files an app left in the user's folders: its folders in the config,
// cache, data and state homes (named by its ID: exact; by one of its names,
// in any letter case: likely) and the launchers that run it (autostart
// entries, user units, desktop entries whose program is the app: exact).
// System launchers that run it are only reported. The apps state runs it on
// a background thread when an app is selected; reports over many apps build
// one LibraryIndex and pass it to every search.
// Thread-safe: an immutable value; searches do blocking file-system work.
#pragma once

#include "HavlornCore/apps/AppLeftover.h"
#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/apps/InstalledApp.h"
#include "HavlornCore/apps/LibraryIndex.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace havlorn {

class AppLeftoverFinder {
  public:
    explicit AppLeftoverFinder(AppsEnvironment environment) : environment_(std::move(environment)) {}

    // Never fails; an excluded app or one without an ID is not searched: its
    // report is empty but for notSearched, one of these.
    static constexpr std::string_view notSearchedExcluded =
        "Havlorn looks for leftovers only of apps it can uninstall.";
    static constexpr std::string_view notSearchedWithoutID =
        "Havlorn can't tell which files are this app's without its ID.";
    AppLeftoverReport leftovers(const InstalledApp& app, bool measure) const;
    AppLeftoverReport leftovers(const InstalledApp& app, bool measure, const LibraryIndex& index) const;

    // Too common to tell an app by.
    static const std::set<std::string>& genericNames();
    // At least 4 characters and, lower-cased, not a generic name.
    static bool isUsableName(std::string_view name);
    // bundleName, fileName, StartupWMClass, the AppImage's stem: the usable
    // ones, each once (case-blind), in this order.
    static std::vector<std::string> usableNames(const InstalledApp& app);

    // Size (throttled) and newest time of one candidate.
    static std::pair<std::optional<std::uint64_t>, Timestamp>
    measureCandidate(const LibraryCandidate& candidate);

  private:
    AppsEnvironment environment_;
};

} // namespace havlorn
