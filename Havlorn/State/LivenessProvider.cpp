#include "Havlorn/State/LivenessProvider.h"

#include "HavlornCore/desktop/DesktopIndex.h"
#include "HavlornCore/disk/RunningApps.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>

namespace havlorn {

namespace {

// One snapshot handed from the GUI thread's future to the waiting worker.
struct Handover {
    std::mutex mutex;
    std::condition_variable_any ready;
    std::optional<ProcessSnapshot> snapshot;
    bool done = false;

    void finish(std::optional<ProcessSnapshot> value) {
        {
            const std::lock_guard lock(mutex);
            snapshot = std::move(value);
            done = true;
        }
        ready.notify_all();
    }
};

} // namespace

LivenessProvider::LivenessProvider(QObject* guiContext, SnapshotSource source, HavlornPrograms own,
                                   std::uint32_t uid, std::stop_token stop,
                                   std::shared_ptr<const ProcFsProcessTable> table, AppsReader apps)
    : context_(guiContext), source_(std::move(source)), own_(std::move(own)), uid_(uid),
      stop_(std::move(stop)), table_(std::move(table)), apps_(std::move(apps)) {}

LivenessProvider::~LivenessProvider() = default;

std::optional<std::set<std::string>> LivenessProvider::runningApps(const ProcessSnapshot& snapshot) const {
    if (apps_) return apps_(snapshot);
    if (!table_) return std::nullopt;
    const std::lock_guard lock(indexMutex_);
    // The desktop entries are read once, on the first worker that needs them.
    if (!index_)
        index_ = std::make_unique<DesktopIndex>(DesktopIndex::build(DesktopIndex::standardFolders()));
    return havlorn::runningApps(snapshot, uid_, own_, appUnitDesktopIDs(*table_, *index_));
}

LivenessProvider::Fresh LivenessProvider::input(ProcessSnapshot snapshot) const {
    std::erase_if(snapshot.processes, [&](const auto& entry) { return own_.contains(entry.second.path); });
    auto apps = runningApps(snapshot);
    LivenessInput input(snapshot, std::move(apps), uid_);
    return {std::move(snapshot), std::move(input)};
}

std::optional<LivenessProvider::Fresh> LivenessProvider::fresh() const {
    if (stop_.stop_requested() || !context_) return std::nullopt;
    auto handover = std::make_shared<Handover>();
    const bool posted = QMetaObject::invokeMethod(
        context_.data(),
        [source = source_, handover] {
            QFuture<ProcessSnapshot> future = source();
            future
                .then(QtFuture::Launch::Sync,
                      [handover](ProcessSnapshot snapshot) { handover->finish(std::move(snapshot)); })
                .onCanceled([handover] { handover->finish(std::nullopt); });
        },
        Qt::QueuedConnection);
    if (!posted) return std::nullopt;
    std::unique_lock lock(handover->mutex);
    if (!handover->ready.wait(lock, stop_, [&] { return handover->done; })) return std::nullopt;
    if (!handover->snapshot) return std::nullopt;
    ProcessSnapshot snapshot = std::move(*handover->snapshot);
    lock.unlock();
    return input(std::move(snapshot));
}

} // namespace havlorn
