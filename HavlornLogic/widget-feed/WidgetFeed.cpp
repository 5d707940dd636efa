/*
 * Turns a snapshot into JSON text and back, keeps that text as one file in a folder, and holds the
 * time rules for rewriting it, asking for a reload and calling it stale. write goes through
 * encode, and read through decode. The rules remember nothing between calls, so the caller has to
 * keep the previous snapshot and the time of the last reload.
 */
#include "HavlornLogic/widget-feed/WidgetFeed.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/shared-files/LockedFile.h"

namespace havlorn::WidgetFeed {

std::filesystem::path containerDirectory() { return folders::widgetGroupDirectory(); }

bool shouldWrite(const WidgetSnapshot& snapshot, const std::optional<WidgetSnapshot>& previous,
                 Timestamp now) {
    if (!previous) return true;
    if (!snapshot.sameContent(*previous)) return true;
    // Counted from the previous snapshot's own takenAt: 599 s is too early, 600 s is due.
    return now - previous->takenAt >= heartbeat;
}

bool shouldReload(bool contentChanged, std::optional<Timestamp> lastReload, Timestamp now) {
    if (!contentChanged) return false;
    if (!lastReload) return true;
    return now - *lastReload >= minimumReloadGap;
}

std::string encode(const WidgetSnapshot& snapshot) {
    return json::write(toJson(snapshot), JsonStyle::CompactSorted, false);
}

std::optional<WidgetSnapshot> decode(std::string_view bytes) {
    const auto value = json::parse(bytes);
    if (!value) return std::nullopt;
    try {
        return widgetSnapshotFromJson(*value);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

void write(const WidgetSnapshot& snapshot, const std::filesystem::path& folder) {
    folders::ensurePrivateDirectory(folder);
    // Encoding comes before the file is replaced, so a figure that cannot be encoded throws while
    // the old file is still there.
    const std::string bytes = encode(snapshot);
    atomicWrite(folder / fileName, bytes);
}

std::optional<WidgetSnapshot> read(const std::filesystem::path& folder) {
    const auto bytes = readStateBytes(folder / fileName);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

void requestReload(const std::filesystem::path& folder, Timestamp now) {
    folders::ensurePrivateDirectory(folder);
    atomicWrite(folder / reloadFileName, now.iso8601() + "\n");
}

bool isStale(const WidgetSnapshot& snapshot, Timestamp now) { return now - snapshot.takenAt > staleAfter; }

} // namespace havlorn::WidgetFeed
