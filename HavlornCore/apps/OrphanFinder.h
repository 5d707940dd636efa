// Files of apps that are gone: entries of the eight user folders named like
// an app ID (three or more dot-separated parts of ASCII letters, digits and
// "-") that no listed, running or still installed app uses, and launchers
// (autostart entries, user units, desktop entries) whose program is an
// absolute path that no longer exists, grouped by their name even when it is
// no app ID (the launchers of deleted AppImages). Nothing touched in the
// last 7 days is offered. Run by the apps state on a background thread.
// Thread-safe: an immutable value; the resolver must accept calls from the
// searching thread.
#pragma once

#include "HavlornCore/apps/AppLeftover.h"
#include "HavlornCore/apps/AppReaders.h"
#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/apps/InstalledApp.h"
#include "HavlornCore/apps/LibraryIndex.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct OrphanGroup {
    std::string bundleID;
    std::vector<AppLeftover> files; // by path

    std::uint64_t bytes() const;
    std::optional<Timestamp> newest() const;
    const std::string& id() const { return bundleID; }
    bool operator==(const OrphanGroup&) const = default;
};

class OrphanFinder {
  public:
    static constexpr double recentWindow = 604'800; // 7 days

    OrphanFinder(AppsEnvironment environment, const BundleIDResolving& resolver, Timestamp now)
        : environment_(std::move(environment)), resolver_(&resolver), now_(now) {}

    // Largest groups first, then by ID. Never fails.
    std::vector<OrphanGroup> find(const AppListing& listing, const std::vector<RunningAppInfo>& running,
                                  bool measure) const;
    std::vector<OrphanGroup> find(const AppListing& listing, const std::vector<RunningAppInfo>& running,
                                  bool measure, const LibraryIndex& index) const;

    static bool looksLikeBundleID(std::string_view text);
    // Something still uses the ID: Havlorn's own prefix, an installed or
    // running ID, one of their components or parents, or (askResolver) an
    // app the system still has.
    bool isClaimed(const std::string& id, const std::set<std::string>& installedIDs,
                   const std::set<std::string>& runningIDs, bool askResolver = true) const;

  private:
    AppsEnvironment environment_;
    const BundleIDResolving* resolver_;
    Timestamp now_;
};

} // namespace havlorn
