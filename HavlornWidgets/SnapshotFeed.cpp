#include "HavlornWidgets/SnapshotFeed.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/widget-feed/WidgetFeed.h"

namespace havlorn {

SnapshotEntry currentEntry(const std::optional<std::filesystem::path>& folder,
                           const std::function<Timestamp()>& clock) {
    SnapshotEntry entry{clock(), std::nullopt};
    if (folder) entry.snapshot = WidgetFeed::read(*folder);
    return entry;
}

std::optional<std::filesystem::path> SnapshotFeed::defaultFolder() {
    try {
        return folders::ensureWidgetGroupDirectory();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SnapshotFeed::SnapshotFeed(std::optional<std::filesystem::path> folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {
    refresh_.setSingleShot(true);
    refresh_.setInterval(snapshotRefreshSeconds * 1000);
    connect(&refresh_, &QTimer::timeout, this, &SnapshotFeed::reload);
    // A write is a temporary file and a rename, a reload request another
    // rename: read once when the folder has settled.
    settle_.setSingleShot(true);
    settle_.setInterval(50);
    connect(&settle_, &QTimer::timeout, this, &SnapshotFeed::reload);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
    watchFolder();
    entry_ = currentEntry(folder_);
    refresh_.start();
}

void SnapshotFeed::watchFolder() {
    if (!folder_) return;
    const QString path = QString::fromStdString(folder_->string());
    // A folder removed and made again is no longer watched: take it up again.
    if (!watcher_.directories().contains(path) && std::filesystem::is_directory(*folder_))
        watcher_.addPath(path);
}

void SnapshotFeed::reload() {
    watchFolder();
    entry_ = currentEntry(folder_);
    refresh_.start();
    Q_EMIT entryChanged(entry_);
}

} // namespace havlorn
