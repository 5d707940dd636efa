#include "HavlornLogic/widget-feed/WidgetFeedWriter.h"

#include "HavlornLogic/widget-feed/WidgetCopy.h"
#include "HavlornLogic/widget-feed/WidgetFeed.h"

namespace havlorn {

namespace {

// The widgets show byte figures only as their texts: memory moving by a few
// pages every pass changes no tile, so for the comparison the new snapshot
// keeps the last written figure wherever the texts agree.
WidgetSnapshot asShownBeside(WidgetSnapshot snapshot, const WidgetSnapshot& last) {
    const auto keep = [](std::uint64_t& figure, std::uint64_t before) {
        if (WidgetCopy::bytes(figure) == WidgetCopy::bytes(before)) figure = before;
    };
    keep(snapshot.ghostBytes, last.ghostBytes);
    keep(snapshot.freedThisWeek, last.freedThisWeek);
    if (WidgetCopy::memoryDetail(snapshot) == WidgetCopy::memoryDetail(last) &&
        WidgetCopy::memoryPercent(snapshot) == WidgetCopy::memoryPercent(last)) {
        snapshot.memoryUsed = last.memoryUsed;
        snapshot.memoryTotal = last.memoryTotal;
    }
    return snapshot;
}

} // namespace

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
    const auto shown = last_ ? asShownBeside(snapshot, *last_) : snapshot;
    if (WidgetFeed::shouldWrite(shown, last_, now)) {
        // A heartbeat rewrite (same figures) asks for no reload.
        pendingReload_ = pendingReload_ || !last_ || !shown.sameContent(*last_);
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
