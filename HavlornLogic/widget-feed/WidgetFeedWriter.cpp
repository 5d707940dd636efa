#include "HavlornLogic/widget-feed/WidgetFeedWriter.h"

#include "HavlornLogic/widget-feed/WidgetFeed.h"

namespace havlorn {

WidgetFeedWriter::WidgetFeedWriter(FolderLookup lookup) : lookup_(std::move(lookup)) {}

const std::optional<std::filesystem::path>& WidgetFeedWriter::folder() {
    if (looked_) return folder_;
    looked_ = true;
    try {
        if (lookup_) folder_ = lookup_();
    } catch (const std::exception&) {
        folder_.reset();
    }
    return folder_;
}

void WidgetFeedWriter::write(const WidgetSnapshot& snapshot, Timestamp now) {
    const auto& dir = folder();
    if (!dir) return;
    if (WidgetFeed::shouldWrite(snapshot, last_, now)) {
        // A heartbeat rewrite (same figures) asks for no reload.
        pendingReload_ = pendingReload_ || !last_ || !snapshot.sameContent(*last_);
        try {
            WidgetFeed::write(snapshot, *dir);
            last_ = snapshot;
        } catch (const std::exception&) {
            return;
        }
    }
    if (!pendingReload_) return;
    if (lastReload_ && now - *lastReload_ < WidgetFeed::minimumReloadGap) return;
    try {
        WidgetFeed::requestReload(*dir, now);
    } catch (const std::exception&) {
        return; // stays pending
    }
    lastReload_ = now;
    pendingReload_ = false;
}

} // namespace havlorn
