// The application's side of the widget feed: given the snapshot of each
// refresh pass, rewrites widget-snapshot.json only when WidgetFeed says so
// and asks the widgets to reload (the widget-reload stamp) when the figures
// changed, at most once every 60 s. A byte figure counts as changed only
// when its text on the tiles does (memory moves on every pass). The folder is looked up once per run; a
// lookup that fails leaves the feed off for the run. A failed write keeps
// the last written snapshot as the comparison base; a reload stamp that
// could not be written stays pending for a later call.
// Thread-safety: one caller at a time (the application runs it on its I/O
// pool, one write in flight).
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/widget-feed/WidgetSnapshot.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace havlorn {

class WidgetFeedWriter {
  public:
    // Gives the group folder, creating it; throws when there is none.
    using FolderLookup = std::function<std::filesystem::path()>;

    explicit WidgetFeedWriter(FolderLookup lookup);

    void write(const WidgetSnapshot& snapshot, Timestamp now);

    // None until looked up, and for the whole run when the lookup failed.
    const std::optional<std::filesystem::path>& folder();
    const std::optional<WidgetSnapshot>& last() const { return last_; }
    std::optional<Timestamp> lastReload() const { return lastReload_; }
    bool pendingReload() const { return pendingReload_; }

  private:
    FolderLookup lookup_;
    bool looked_ = false;
    std::optional<std::filesystem::path> folder_;
    std::optional<WidgetSnapshot> last_;
    std::optional<Timestamp> lastReload_;
    bool pendingReload_ = false;
};

} // namespace havlorn
