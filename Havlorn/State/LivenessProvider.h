// What runs now, for the storage area's scans, plans, dry runs and cleanup
// steps: a process snapshot with details, Havlorn's own programs left out,
// and the running desktop apps (by app unit), as one LivenessInput.
// fresh() asks the sampler for a new snapshot through the GUI thread (the
// sampler port is called there only) and waits for it, so it must never be
// called on the GUI thread; it gives up when the stop token fires, and
// answers none when the snapshot fails or the call is dropped. The GUI
// context must outlive every worker that calls fresh() (the application
// joins its pools first).
// Thread-safety: input() and fresh() from any worker thread.
#pragma once

#ifndef Q_MOC_RUN
#include "HavlornCore/disk/LivenessInput.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/protection/HavlornPrograms.h"
#endif

#include <QFuture>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

class QObject;

namespace havlorn {

class DesktopIndex;
class ProcFsProcessTable;

class LivenessProvider {
  public:
    // Called on the GUI thread: the sampler's freshSnapshot().
    using SnapshotSource = std::function<QFuture<ProcessSnapshot>()>;
    // Running apps of a snapshot; the default reads each process's app unit
    // through the table (none: the running apps are unknown).
    using AppsReader = std::function<std::optional<std::set<std::string>>(const ProcessSnapshot&)>;

    struct Fresh {
        ProcessSnapshot snapshot;
        LivenessInput input;
    };

    LivenessProvider(QObject* guiContext, SnapshotSource source, HavlornPrograms own, std::uint32_t uid,
                     std::stop_token stop, std::shared_ptr<const ProcFsProcessTable> table,
                     AppsReader apps = {});
    ~LivenessProvider();

    // The snapshot without Havlorn's own processes, and its LivenessInput.
    Fresh input(ProcessSnapshot snapshot) const;
    // A new snapshot from the sampler; none once the stop token fired or the
    // sampler stopped. Off the GUI thread only.
    std::optional<Fresh> fresh() const;

  private:
    std::optional<std::set<std::string>> runningApps(const ProcessSnapshot& snapshot) const;

    QObject* context_; // the GUI thread's; outlives every worker that calls fresh()
    SnapshotSource source_;
    HavlornPrograms own_;
    std::uint32_t uid_;
    std::stop_token stop_;
    std::shared_ptr<const ProcFsProcessTable> table_;
    AppsReader apps_;
    mutable std::mutex indexMutex_;
    mutable std::unique_ptr<DesktopIndex> index_;
};

} // namespace havlorn
