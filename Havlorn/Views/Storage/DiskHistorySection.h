// The settings window's History section of the Disk pane: a line per saved
// scan (newest first), Export CSV (through the file chooser, on the file
// pool; a failed write says so and leaves no file), Clear history after a
// question, the privacy line, and the newest 30 items in the Trash that can
// still be put back.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/Storage/DiskHistoryLists.h"

class QMessageBox;
class QVBoxLayout;

namespace havlorn {

class FileChooser;

class DiskHistorySection : public DiskHistoryLists {
  public:
    DiskHistorySection(AppState& state, FileChooser& files, QWidget* parent = nullptr);

    QPushButton* exportButton() const { return export_; }
    QPushButton* clearButton() const { return clear_; }
    // The clear question while it is up.
    QMessageBox* clearQuestion() const { return question_; }

    static constexpr std::size_t trashLimit = 30;

  protected:
    void rebuild() override;

  private:
    void exportCSV();
    void askToClear();

    FileChooser& files_;
    QVBoxLayout* scanRows_;
    QVBoxLayout* trashRows_;
    QPushButton* export_;
    QPushButton* clear_;
    QMessageBox* question_ = nullptr;
};

} // namespace havlorn
