/*
 * Drives a big-file search from scan to list, confirmation, move to the Trash and undo. Each slow
 * step has three parts: a public call checks its guards and sets the phase or busy flag, a start
 * function runs a job on the pool with copies of what it needs, and a coroutine awaits the job and
 * applies its result to the members. The worker shares just two things with the object, the stop
 * flag and the progress slot, both held by shared pointer. The private setters emit their signal
 * on a real change, so handlers are not woken for nothing.
 */
#include "Havlorn/State/BigFilesState.h"
#include "HavlornLogic/foundation/Text.h"

#include <QMetaObject>
#include <QMimeDatabase>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <mutex>

namespace havlorn {

// The latest report of the running scan, written by the worker and taken
// once per event-loop turn by the GUI thread.
struct BigFilesState::ProgressSlot {
    std::mutex lock;
    std::optional<BigFileScanProgress> latest;
    // True while a queued applyProgress call is still to come; guarded by lock, like latest.
    bool posted = false;
};

namespace {

// The scanner is made once and lives inside the returned function. If making it throws, the
// function gives the exception's text as the block reason for every path.
BigFilesTrashLedger::BlockReason blockReasonOf(const BigFilesState::ScannerFactory& makeScanner) {
    try {
        return [scanner = makeScanner()](const std::string& path) { return scanner.trashBlockReason(path); };
    } catch (const std::exception& e) {
        // No home: nothing can be judged safe to move.
        return [why = std::string(e.what())](const std::string&) { return std::optional<std::string>(why); };
    }
}

std::string countText(std::size_t n, const char* tail) {
    return text::counted(std::int64_t(n), "file") + tail;
}

} // namespace

// The ledger's block reason is built from the member makeScanner_, not from the parameter, which
// has been moved from by then. This relies on makeScanner_ being declared before ledger_ in the
// class.
BigFilesState::BigFilesState(ScannerFactory makeScanner, Timekeeper& time,
                             std::shared_ptr<FileTrashing> trasher, QObject* parent)
    : QObject(parent), makeScanner_(std::move(makeScanner)), time_(time),
      ledger_(std::move(trasher), blockReasonOf(makeScanner_)),
      progressSlot_(std::make_shared<ProgressSlot>()) {
    // One thread runs scans, Trash runs and undos strictly one after another.
    pool_.setMaxThreadCount(1);
}

BigFilesState::~BigFilesState() { shutdown(); }

// The flag goes first so that a running scan ends early; otherwise waitForDone would block until
// the whole walk is over. A Trash run or undo does not look at the flag and is waited for in full.
// The destructor calls this too, while the object is still whole for the worker's posts.
void BigFilesState::shutdown() {
    stopFlag_->store(true);
    pool_.waitForDone();
    scope_.stop();
}

// ---- derived -------------------------------------------------------------------

std::vector<BigFile> BigFilesState::selectedFiles() const {
    // Walks files_, so the result has the list's order, not the order of the paths in selected_.
    std::vector<BigFile> out;
    for (const auto& file : files_)
        if (selected_.contains(file.path)) out.push_back(file);
    return out;
}

std::int64_t BigFilesState::selectedBytes() const {
    std::int64_t sum = 0;
    for (const auto& file : selectedFiles())
        sum += file.size;
    return sum;
}

// Compares counts only, which is enough as long as each selected path is in files_. Code that
// removes files from the list must therefore also drop their paths from selected_, as runTrash
// does.
bool BigFilesState::allSelected() const { return !files_.empty() && selected_.size() == files_.size(); }

QString BigFilesState::iconName(const BigFile& file) {
    if (const auto it = icons_.find(file.path); it != icons_.end()) return it->second;
    // Built on the first lookup and shared by later ones.
    static const QMimeDatabase database;
    const QMimeType type =
        database.mimeTypeForFile(QString::fromStdString(file.path), QMimeDatabase::MatchExtension);
    QString name = type.iconName();
    if (name.isEmpty()) name = type.genericIconName();
    icons_[file.path] = name;
    return name;
}

// ---- scan ----------------------------------------------------------------------

void BigFilesState::setThreshold(BigFileThreshold threshold) {
    if (threshold == threshold_) return;
    threshold_ = threshold;
    Q_EMIT settingsChanged();
}

void BigFilesState::scan() {
    // The phase alone is not enough: newSearch() can set it to idle while a job still runs.
    // scanning_ stays true until that job's result has arrived.
    if (phase_ == Phase::scanning || scanning_ || scope_.stopped()) return;
    // The flag is shared by all scans, so one left set by the last stop would end this scan at
    // once.
    stopFlag_->store(false);
    setMessage(std::nullopt);
    progress_ = BigFileScanProgress{};
    Q_EMIT progressChanged();
    setPhase(Phase::scanning);
    // The scopes and the size are handed over by value, so changing the settings during a scan
    // affects the next one only.
    runScan(scopes_, bytes(threshold_));
}

void BigFilesState::stopScan() { stopFlag_->store(true); }

// Stores the report and queues at most one call to the GUI thread. If three reports come in before
// the event loop turns, the first queues the call, the other two just replace latest, and the call
// applies the third.
void BigFilesState::post(const std::shared_ptr<ProgressSlot>& slot, const QPointer<BigFilesState>& self,
                         const BigFileScanProgress& progress) {
    std::lock_guard guard(slot->lock);
    slot->latest = progress;
    if (slot->posted) return;
    slot->posted = true;
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
            if (self) self->applyProgress();
        },
        Qt::QueuedConnection);
}

void BigFilesState::report(const BigFileScanProgress& progress) { post(progressSlot_, this, progress); }

// The job holds no plain pointer to this object: it has its own factory copy, shares the flag and
// the slot, and reaches the object through a QPointer.
QFuture<BigFileScanResult> BigFilesState::startScan(std::set<BigFileScope> scopes, std::int64_t threshold) {
    QPointer<BigFilesState> self(this);
    auto job = [makeScanner = makeScanner_, scopes = std::move(scopes), threshold, stop = stopFlag_,
                slot = progressSlot_, self] {
        const auto report = [&](const BigFileScanProgress& progress) { post(slot, self, progress); };
        try {
            return makeScanner().scan(
                scopes, threshold, [&] { return stop->load(); }, report);
        } catch (const std::exception&) {
            // No home to search: an empty, finished scan.
            BigFileScanResult empty;
            empty.threshold = threshold;
            // Keeps a stop that was asked for meanwhile, so finishScan still treats it as stopped.
            empty.cancelled = stop->load();
            return empty;
        }
    };
    return QtConcurrent::run(&pool_, std::move(job));
}

Task BigFilesState::runScan(std::set<BigFileScope> scopes, std::int64_t threshold) {
    scanning_ = true;
    const BigFileScanResult result = co_await await(scope_, startScan(std::move(scopes), threshold));
    scanning_ = false;
    finishScan(result);
}

// Runs from the queued call and directly from finishScan; whichever comes second finds the slot
// empty and returns. The signal is emitted after the lock is released, since a handler that called
// report() would otherwise deadlock on the same mutex.
void BigFilesState::applyProgress() {
    std::optional<BigFileScanProgress> latest;
    {
        std::lock_guard guard(progressSlot_->lock);
        latest = std::move(progressSlot_->latest);
        // A moved-from optional still counts as holding a value, so it has to be reset for the
        // next call to see an empty slot.
        progressSlot_->latest.reset();
        progressSlot_->posted = false;
    }
    if (!latest || latest == progress_) return;
    progress_ = std::move(latest);
    Q_EMIT progressChanged();
}

void BigFilesState::finishScan(const BigFileScanResult& result) {
    // Takes a report whose queued call has not run yet, so the last progress is in place before
    // the phase changes.
    applyProgress();
    lastScan_ = time_.now();
    // A stop asked while the result was on its way counts too: the walk may
    // have ended before it looked at the flag, and the earlier list stays.
    if (result.cancelled || stopFlag_->load()) {
        setPhase(Phase::idle);
        setMessage(scanStopped);
        return;
    }
    // result_ keeps the full scan while files_ shrinks as files are moved; runUndo looks restored
    // files up in result_.
    result_ = result;
    files_ = result.files;
    Q_EMIT filesChanged();
    setSelected({});
    icons_.clear();
    if (result.unreadable > 0) {
        const auto n = result.unreadable;
        setMessage("Skipped " + text::counted(std::int64_t(n), "folder") +
                   " Havlorn can't read");
    }
    setPhase(Phase::results);
}

// ---- list and selection --------------------------------------------------------

void BigFilesState::newSearch() {
    // A scan that found nothing still leaves a result_ to clear, so an empty list alone does not
    // mean there is no change.
    const bool hadFiles = !files_.empty() || result_;
    files_.clear();
    result_.reset();
    if (hadFiles) Q_EMIT filesChanged();
    setSelected({});
    setPhase(Phase::idle);
}

void BigFilesState::toggle(const BigFile& file) {
    auto next = selected_;
    // erase returns 0 when the path was not ticked, and only then is it inserted.
    if (!next.erase(file.path)) next.insert(file.path);
    setSelected(std::move(next));
}

void BigFilesState::toggleAll() {
    if (allSelected()) {
        setSelected({});
        return;
    }
    std::set<std::string> all;
    for (const auto& file : files_)
        all.insert(file.path);
    setSelected(std::move(all));
}

// From Downloads and Home, toggling Home leaves Downloads alone; toggling Downloads after that
// changes nothing and emits nothing.
void BigFilesState::toggleScope(BigFileScope scope) {
    if (!scopes_.contains(scope))
        scopes_.insert(scope);
    else if (scopes_.size() >= 2)
        scopes_.erase(scope);
    else
        return; // the search always has a folder
    Q_EMIT settingsChanged();
}

void BigFilesState::confirm(std::vector<BigFile> files) {
    if (files.empty()) return;
    setPending(std::move(files));
    setPhase(Phase::confirm);
}

void BigFilesState::cancelConfirm() {
    setPending({});
    setPhase(Phase::results);
}

void BigFilesState::done() { setPhase(files_.empty() ? Phase::idle : Phase::results); }

// ---- Trash and undo ------------------------------------------------------------

void BigFilesState::trash() {
    // busy_ lets one Trash run or undo go at a time. Two at once would start from the same ledger,
    // and the later result would overwrite the earlier one.
    if (busy_ || pending_.empty() || scope_.stopped()) return;
    setBusy(true);
    QStringList icons;
    for (std::size_t i = 0; i < std::min(flightIcons, pending_.size()); ++i)
        icons << iconName(pending_[i]);
    runTrash(pending_, icons);
}

QFuture<BigFilesState::TrashRun> BigFilesState::startTrash(std::vector<BigFile> files) {
    // The run works on a copy of the ledger, which replaces ours at its end.
    return QtConcurrent::run(&pool_, [ledger = ledger_, files = std::move(files)]() mutable {
        auto outcome = ledger.trash(files);
        return TrashRun{std::move(outcome), std::move(ledger)};
    });
}

// Parameters are taken by value because they must outlive the caller's frame while the coroutine
// is suspended.
Task BigFilesState::runTrash(std::vector<BigFile> files, QStringList icons) {
    const TrashRun run = co_await await(scope_, startTrash(std::move(files)));
    ledger_ = run.ledger;
    setBusy(false);
    setPending({});
    std::set<std::string> moved;
    for (const auto& file : run.outcome.moved)
        moved.insert(file.original);
    if (!moved.empty()) {
        std::erase_if(files_, [&](const BigFile& f) { return moved.contains(f.path); });
        Q_EMIT filesChanged();
        auto next = selected_;
        for (const auto& path : moved)
            next.erase(path);
        setSelected(std::move(next));
    }
    if (!run.outcome.failed.empty())
        setMessage(countText(run.outcome.failed.size(), " stayed put: ") + run.outcome.failed.front().reason);
    else
        setMessage(std::nullopt);
    // With nothing moved there is nothing to celebrate: the list returns with the failure message,
    // and the cleared figures keep their old values.
    if (moved.empty()) {
        setPhase(Phase::results);
        co_return;
    }
    clearedBytes_ = run.outcome.bytes();
    clearedCount_ = static_cast<int>(run.outcome.moved.size());
    phase_ = Phase::cleared; // cleared again with new figures is still a change
    Q_EMIT phaseChanged();
    // No more icons fly than files moved: with 12 pending files and 3 moved, the 8 icons collected
    // are cut to 3.
    icons = icons.mid(0, std::min<qsizetype>(icons.size(), static_cast<qsizetype>(moved.size())));
    if (!icons.isEmpty()) Q_EMIT flight(icons, false);
}

void BigFilesState::undo() {
    if (!ledger_.canUndo() || busy_ || scope_.stopped()) return;
    setBusy(true);
    runUndo(std::min(flightIcons, ledger_.last().size()));
}

QFuture<BigFilesState::UndoRun> BigFilesState::startUndo() {
    return QtConcurrent::run(&pool_, [ledger = ledger_]() mutable {
        auto outcome = ledger.undo();
        return UndoRun{std::move(outcome), std::move(ledger)};
    });
}

Task BigFilesState::runUndo(std::size_t flying) {
    const UndoRun run = co_await await(scope_, startUndo());
    ledger_ = run.ledger;
    setBusy(false);
    const std::set<std::string> restored(run.outcome.restored.begin(), run.outcome.restored.end());
    std::vector<BigFile> back;
    // The outcome names restored files by path, so their entries are taken from the last scan's
    // result. After newSearch() there is no result, and the files go back on disk without
    // returning to the list.
    if (result_)
        for (const auto& file : result_->files)
            if (restored.contains(file.path)) back.push_back(file);
    if (!back.empty()) {
        files_.insert(files_.end(), back.begin(), back.end());
        // Restored files are appended and then sorted in, largest first: 900 and 400 with 700
        // coming back gives 900, 700, 400. Being stable, the sort keeps files already listed ahead
        // of restored ones of equal size.
        std::stable_sort(files_.begin(), files_.end(),
                         [](const BigFile& a, const BigFile& b) { return a.size > b.size; });
        Q_EMIT filesChanged();
        QStringList icons;
        for (std::size_t i = 0; i < std::min(flying, back.size()); ++i)
            icons << iconName(back[i]);
        Q_EMIT flight(icons, true);
    }
    if (!run.outcome.failed.empty())
        setMessage(countText(run.outcome.failed.size(), " couldn't go back: ") +
                   run.outcome.failed.front().reason);
    else
        setMessage(std::nullopt);
    setPhase(files_.empty() ? Phase::idle : Phase::results);
}

// ---- setters -------------------------------------------------------------------

void BigFilesState::setPhase(Phase phase) {
    // Here and in the setters below, the member is assigned before the signal, so a handler reads
    // the new value.
    if (phase == phase_) return;
    phase_ = phase;
    Q_EMIT phaseChanged();
}

void BigFilesState::setMessage(std::optional<std::string> message) {
    if (message == message_) return;
    message_ = std::move(message);
    Q_EMIT messageChanged();
}

void BigFilesState::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

void BigFilesState::setSelected(std::set<std::string> selected) {
    if (selected == selected_) return;
    selected_ = std::move(selected);
    Q_EMIT selectionChanged();
}

void BigFilesState::setPending(std::vector<BigFile> pending) {
    if (pending == pending_) return;
    pending_ = std::move(pending);
    Q_EMIT pendingChanged();
}

} // namespace havlorn
