// The cleanup sheet: the plan under review in five cards (or its dry run),
// then the run's lines and the free space before and after. Window-modal,
// 660 wide, opened with open(). No review button is the default, so Return
// does nothing there; Done is the default after a run. While a run goes,
// Escape stops it and the title bar's close is refused; otherwise closing
// dismisses the plan. It closes itself when the plan goes.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Storage/CleanupSheetModel.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QCheckBox;
class QVBoxLayout;

namespace havlorn {

class AppState;
class FileChooser;

// A card of the sheet (the uninstall sheet shows the same): title, symbol,
// count and size in its header, then one row per entry.
class ConfirmGroup : public QWidget {
  public:
    ConfirmGroup(const ConfirmGroupModel& model, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class DiskConfirmSheet : public QDialog {
  public:
    static constexpr int sheetWidth = 660;

    DiskConfirmSheet(AppState& state, FileChooser& files, QWidget* parent = nullptr);
    const CleanupSheetModel& model() const { return model_; }
    QPushButton* button(const QString& label) const;
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void rebuild();
    void chooseArchive(bool on);

    AppState& state_;
    FileChooser& files_;
    CleanupSheetModel model_;
    QLabel* title_;
    QLabel* summary_;
    QLabel* message_;
    QCheckBox* archive_;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyColumn_;
    QWidget* footer_ = nullptr;
    QVBoxLayout* column_;
    bool linesPending_ = false;
};

} // namespace havlorn
