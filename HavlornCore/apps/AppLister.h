// The app inventory: the user's AppImages (in the AppImage folders, two
// levels deep) and the desktop entries the desktop would list, read through
// the shared desktop-entry reader and desktop-ID index with GLib's rules
// (Type=Application, not Hidden, TryExec and Exec's program must resolve,
// the first file of an ID decides and a failing one drops the ID). NoDisplay
// entries and the integration entries of listed AppImages are not listed.
// Sizes are a separate, slower call. Callers: the apps state on a background
// thread, the command-line reports.
// Thread-safe: keeps only the environment; every call reads afresh.
#pragma once

#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/apps/InstalledApp.h"
#include "HavlornCore/desktop/DesktopEntry.h"
#include "HavlornCore/desktop/DesktopIndex.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

class AppLister {
  public:
    explicit AppLister(AppsEnvironment environment) : environment_(std::move(environment)) {}

    // Never fails; what cannot be read is left out.
    AppListing list() const;

    // Allocated bytes of an AppImage or a Flatpak deploy folder, measured
    // with the thread's disk I/O throttled; 0 for links, desktop entries and
    // snaps, which are not touched.
    static std::uint64_t size(const InstalledApp& app);
    // Whether the app has a size of its own to measure: an AppImage or a
    // Flatpak that is no link and no launcher alias. A package's files are
    // the package manager's, not in one folder.
    static bool measures(const InstalledApp& app);

    // The index the listing reads (also the resolver's and the finders').
    DesktopIndex index() const;
    // An entry that passes GLib's rules for listing (NoDisplay aside).
    bool passesDesktopRules(const DesktopEntry& entry) const;
    // The record of one AppImage candidate; nothing when it is not the
    // user's AppImage (or a link named like one).
    std::optional<InstalledApp> inspectAppImage(const std::string& path) const;
    std::optional<InstalledApp>
    inspectAppImage(const std::string& path,
                    const std::function<std::string(const std::string&)>& resolve) const;

    const AppsEnvironment& environment() const { return environment_; }

  private:
    AppsEnvironment environment_;
};

} // namespace havlorn
