// The kill log as a table with "Clear history" and "Export CSV". Entries are
// read on the I/O pool each time the view shows and whenever the log's file
// changes (an append, rotation or clear, the command-line tool's too).
// Clearing forgets the kill log and the recorded ancestry, nothing else.
// Thread-safety: GUI thread.
#pragma once

#include <QWidget>

#include <memory>

class QPushButton;
class QTableView;

namespace havlorn {

class AppState;
class FileChooser;
class KillLogModel;

class LogSettings : public QWidget {
  public:
    // `files` may be null: a file dialog of its own then.
    LogSettings(AppState& state, FileChooser* files, QWidget* parent = nullptr);
    ~LogSettings() override;

    KillLogModel& model() const { return *model_; }
    // Reads the log again (also on show).
    void reload();
    // The clear question's action (the box is "clearKillLogConfirm").
    void clearHistory();
    void exportCSV();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    AppState& state_;
    std::unique_ptr<FileChooser> ownFiles_;
    FileChooser* files_;
    KillLogModel* model_;
    QTableView* table_;
    QPushButton* clear_;
    QPushButton* export_;
    // Loads answered out of order never replace a newer one.
    std::uint64_t generation_ = 0;
};

} // namespace havlorn
