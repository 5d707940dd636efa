// The widgets' source of figures. currentEntry makes one entry: the time,
// taken before reading, and WidgetFeed::read of the group folder (nothing
// when there is no folder or no readable snapshot). SnapshotFeed makes an
// entry at start, after each change in the folder (the snapshot and the
// widget-reload stamp arrive by rename, so the folder is watched, not the
// files) and 900 s after the last entry; it hands each one on through
// entryChanged. Nothing else runs while the figures stay put.
// Thread-safety: currentEntry anywhere; SnapshotFeed on the GUI thread.
#pragma once

#ifndef Q_MOC_RUN // moc cannot parse the standard library's C++20 headers
#include "HavlornWidgets/WidgetTiles.h"
#endif

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>

namespace havlorn {

inline constexpr int snapshotRefreshSeconds = 900;

SnapshotEntry currentEntry(const std::optional<std::filesystem::path>& folder,
                           const std::function<Timestamp()>& clock = &Timestamp::now);

class SnapshotFeed : public QObject {
    Q_OBJECT

  public:
    // `folder` none: no group folder could be had, so every entry is empty.
    explicit SnapshotFeed(std::optional<std::filesystem::path> folder, QObject* parent = nullptr);

    const SnapshotEntry& entry() const { return entry_; }
    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    // Reads now (also what the watcher and the timer call).
    void reload();
    // The group folder, created when missing; none when that fails.
    static std::optional<std::filesystem::path> defaultFolder();

  Q_SIGNALS:
    void entryChanged(const havlorn::SnapshotEntry& entry);

  private:
    void watchFolder();

    std::optional<std::filesystem::path> folder_;
    SnapshotEntry entry_;
    QFileSystemWatcher watcher_;
    QTimer refresh_;
    QTimer settle_;
};

} // namespace havlorn
