// The big-file finder's model: the search settings, a scan with its
// progress and stop, what it found with the user's ticks, the confirmation
// step, and moving files to the Trash with one undo. Scans and Trash runs go
// to the model's own one-thread pool; a scan stops at its flag, which the
// scanner reads once per entry. Progress reports (one per hundred entries)
// are coalesced: the latest waiting report is applied once per event-loop
// turn. Nothing is saved: every launch starts at 300 MB over Downloads and
// Home with nothing to undo.
// The application state owns the one instance; both big-file sections (the
// popover's Disk tab and the Storage tab) show it, so a scan started in one
// is seen in the other.
// Thread-safety: a QObject of the GUI thread.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/State/Task.h"
#include "Havlorn/State/Timekeeper.h"

#include "HavlornCore/cleanup/BigFileScanner.h"
#include "HavlornCore/cleanup/BigFilesTrashLedger.h"
#endif

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn {

class BigFilesState final : public QObject {
    Q_OBJECT

  public:
    enum class Phase { idle, scanning, results, confirm, cleared };
    static constexpr std::size_t flightIcons = 8;
    static constexpr const char* scanStopped = "Scan stopped";

    // Makes the scanner of each scan (and, once, the one whose refusals the
    // Trash ledger uses). The application's reads the real homes.
    using ScannerFactory = std::function<BigFileScanner()>;

    explicit BigFilesState(ScannerFactory makeScanner, Timekeeper& time,
                           std::shared_ptr<FileTrashing> trasher = std::make_shared<BigFilesSystemTrash>(),
                           QObject* parent = nullptr);
    ~BigFilesState() override;

    TaskScope& taskScope() { return scope_; }

    // ---- state
    Phase phase() const { return phase_; }
    // For `cleared`: what the last move to the Trash moved.
    std::int64_t clearedBytes() const { return clearedBytes_; }
    int clearedCount() const { return clearedCount_; }
    BigFileThreshold threshold() const { return threshold_; }
    const std::set<BigFileScope>& scopes() const { return scopes_; }
    const std::optional<BigFileScanProgress>& progress() const { return progress_; }
    const std::optional<BigFileScanResult>& result() const { return result_; }
    const std::vector<BigFile>& files() const { return files_; }
    const std::set<std::string>& selected() const { return selected_; }
    const std::vector<BigFile>& pending() const { return pending_; }
    std::optional<Timestamp> lastScan() const { return lastScan_; }
    const std::optional<std::string>& message() const { return message_; }
    bool busy() const { return busy_; }
    bool canUndo() const { return ledger_.canUndo(); }

    // ---- derived
    std::vector<BigFile> selectedFiles() const;
    std::int64_t selectedBytes() const;
    bool allSelected() const;
    // The freedesktop icon name of the file's type, by its extension only
    // (no content is read); cached by path until the next finished scan.
    QString iconName(const BigFile& file);

    // ---- operations
    void setThreshold(BigFileThreshold threshold);
    void scan();
    void stopScan();
    void newSearch();
    void toggle(const BigFile& file);
    void toggleAll();
    void toggleScope(BigFileScope scope);
    void confirm(std::vector<BigFile> files);
    void cancelConfirm();
    void done();
    void trash();
    void undo();

    // Hands in a progress report from any thread, as the scan does: the
    // latest waiting report is applied on the next event-loop turn.
    void report(const BigFileScanProgress& progress);

    // Sets the stop flag, waits for the pool's job and ends every await.
    void shutdown();

  Q_SIGNALS:
    void phaseChanged();
    void settingsChanged(); // threshold or scopes
    void progressChanged();
    void filesChanged(); // files or result
    void selectionChanged();
    void pendingChanged();
    void messageChanged();
    void busyChanged();
    // Icons to fly into the Trash (backwards: out of it) after a run.
    void flight(const QStringList& iconNames, bool backwards);

  private:
    struct ProgressSlot;
    struct TrashRun {
        TrashOutcome outcome;
        BigFilesTrashLedger ledger;
    };
    struct UndoRun {
        RestoreOutcome outcome;
        BigFilesTrashLedger ledger;
    };

    // Pool jobs, made outside the coroutines so they capture copies only.
    QFuture<BigFileScanResult> startScan(std::set<BigFileScope> scopes, std::int64_t threshold);
    QFuture<TrashRun> startTrash(std::vector<BigFile> files);
    QFuture<UndoRun> startUndo();
    Task runScan(std::set<BigFileScope> scopes, std::int64_t threshold);
    Task runTrash(std::vector<BigFile> files, QStringList icons);
    Task runUndo(std::size_t flying);
    void finishScan(const BigFileScanResult& result);
    void applyProgress();
    static void post(const std::shared_ptr<ProgressSlot>& slot, const QPointer<BigFilesState>& self,
                     const BigFileScanProgress& progress);
    void setPhase(Phase phase);
    void setMessage(std::optional<std::string> message);
    void setBusy(bool busy);
    void setSelected(std::set<std::string> selected);
    void setPending(std::vector<BigFile> pending);

    ScannerFactory makeScanner_;
    Timekeeper& time_;
    Phase phase_ = Phase::idle;
    std::int64_t clearedBytes_ = 0;
    int clearedCount_ = 0;
    BigFileThreshold threshold_ = BigFileThreshold::mb300;
    std::set<BigFileScope> scopes_{BigFileScope::downloads, BigFileScope::home};
    std::optional<BigFileScanProgress> progress_;
    std::optional<BigFileScanResult> result_;
    std::vector<BigFile> files_;
    std::set<std::string> selected_;
    std::vector<BigFile> pending_;
    std::optional<Timestamp> lastScan_;
    std::optional<std::string> message_;
    bool busy_ = false;
    bool scanning_ = false;
    BigFilesTrashLedger ledger_;
    std::map<std::string, QString> icons_;
    std::shared_ptr<std::atomic<bool>> stopFlag_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ProgressSlot> progressSlot_;
    QThreadPool pool_;
    TaskScope scope_;
};

} // namespace havlorn
