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

    // The first answer counts.
    void finish(std::optional<ProcessSnapshot> value) {
        {
            const std::lock_guard lock(mutex);
            if (done) return;
            snapshot = std::move(value);
            done = true;
        }
        ready.notify_all();
    }
};

// Held by the posted call and the future's continuations: when the last of
// them goes without an answer (a call dropped with its receiver, a
// continuation Qt never ran), the waiting worker hears "none".
struct Answer {
    explicit Answer(std::shared_ptr<Handover> h) : handover(std::move(h)) {}
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() { handover->finish(std::nullopt); }
    std::shared_ptr<Handover> handover;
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
    if (stop_.stop_requested()) return std::nullopt;
    auto handover = std::make_shared<Handover>();
    auto answer = std::make_shared<Answer>(handover);
    const bool posted = QMetaObject::invokeMethod(
        context_,
        [source = source_, answer] {
            QFuture<ProcessSnapshot> future;
            try {
                future = source();
            } catch (const std::exception&) {
                return;
            }
            // A failed snapshot runs neither the value's continuation nor
            // the cancel's.
            future
                .then(QtFuture::Launch::Sync,
                      [answer](ProcessSnapshot snapshot) { answer->handover->finish(std::move(snapshot)); })
                .onFailed([answer] { answer->handover->finish(std::nullopt); })
                .onCanceled([answer] { answer->handover->finish(std::nullopt); });
        },
        Qt::QueuedConnection);
    answer.reset();
    if (!posted) return std::nullopt;
    std::unique_lock lock(handover->mutex);
    if (!handover->ready.wait(lock, stop_, [&] { return handover->done; })) return std::nullopt;
    if (!handover->snapshot) return std::nullopt;
    ProcessSnapshot snapshot = std::move(*handover->snapshot);
    lock.unlock();
    return input(std::move(snapshot));
}

} // namespace havlorn
