// The cleanup sheet: the plan under review in five cards (or its dry run),
// then the run's lines and the free space before and after. Window-modal,
// 660 wide, as tall as its content (the list between 240 and 460), opened
// with open(). No review button is the default, so Return does nothing
// there; Done is the default after a run. While a run goes, Escape stops it
// and the title bar's close is refused; otherwise closing dismisses the
// plan. It closes itself when the plan goes.
// The sheet is built once: a change of the storage state redraws only what
// it feeds (the cards only for a new plan, a run line in place), so the list
// keeps its scroll position and no button is made anew under the pointer.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Storage/CleanupSheetModel.h"
#include "Havlorn/State/DiskStateData.h"

#include <QDialog>
#include <QScrollArea>

#include <map>

class QCheckBox;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace havlorn {

class AppState;
class FileChooser;
class Label;
class Spinner;

// One row of a card: its label, the exact path or command (selectable, never
// cut off), an optional note, and the size on the label's line. A row of a
// label alone is a plain sentence. Read as one element.
class ConfirmRow : public QWidget {
  public:
    ConfirmRow(const ConfirmRowModel& model, QWidget* parent = nullptr);
};

// A card of the sheet (the uninstall sheet shows the same): the header
// (symbol, title, count badge, size) over the framed rows, then the footer
// caption. The header is read as one element. Rows of another kind go into
// rows() after the model's own.
class ConfirmGroup : public QWidget {
  public:
    ConfirmGroup(const ConfirmGroupModel& model, QWidget* parent = nullptr);
    QWidget* header() const { return header_; }
    QWidget* card() const { return card_; }
    QVBoxLayout* rows() const { return rows_; }

  private:
    QWidget* header_;
    QWidget* card_;
    QVBoxLayout* rows_;
};

// A sheet's body: as tall as its content, between the two bounds; `width`
// is the content's width before the sheet is first laid out.
class ConfirmScroll : public QScrollArea {
  public:
    ConfirmScroll(int minimum, int maximum, int width, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    int minimum_;
    int maximum_;
    int width_;
};

// A sheet `width` wide made as tall as its layout asks, its body within the
// body's bounds.
void fitSheetHeight(QDialog& sheet, QScrollArea& body, int width);

class DiskConfirmSheet : public QDialog {
  public:
    static constexpr int sheetWidth = 660;
    static constexpr int bodyMinimum = 240;
    static constexpr int bodyMaximum = 460;

    DiskConfirmSheet(AppState& state, FileChooser& files, QWidget* parent = nullptr);
    const CleanupSheetModel& model() const { return model_; }
    // The shown button with this label (else a hidden one), or null.
    QPushButton* button(const QString& label) const;
    QScrollArea* body() const { return scroll_; }
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    class RunRow;

    void follow(DiskField field);
    void refresh();
    void buildCards();
    void buildDryRun();
    void refreshRun();
    void fitHeight();
    void chooseArchive(bool on);
    void copyScript();
    QPushButton* footerButton(const QString& label, bool prominent);

    AppState& state_;
    FileChooser& files_;
    CleanupSheetModel model_;
    // The plan the cards show.
    std::optional<CleanupPlan> shownPlan_;
    std::optional<std::vector<CleanupDryRun::Line>> shownDryRun_;
    Label* title_;
    QScrollArea* scroll_;
    QWidget* cards_;
    QWidget* dryRun_;
    QWidget* run_;
    QVBoxLayout* runRows_;
    std::map<std::string, RunRow*> runRowsByID_;
    QWidget* summaryRow_;
    Label* frees_;
    Label* runSummary_;
    QWidget* archiveRow_;
    QCheckBox* archive_;
    Label* archivePath_;
    QWidget* messageRow_;
    Label* message_;
    Spinner* spinner_;
    QPushButton* copy_;
    QPushButton* dryRunButton_;
    QPushButton* cancel_;
    QPushButton* terminal_;
    QPushButton* cleanUp_;
    QPushButton* stop_;
    QPushButton* rescan_;
    QPushButton* done_;
    bool linesPending_ = false;
};

} // namespace havlorn
