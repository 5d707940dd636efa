/*
 * Turns changes in the storage and app states into window-modal dialogs and feeds each dialog's
 * outcome back. The constructor subscribes to both states and then runs both plan followers
 * itself; a dialog's `finished` handler drops the plan or, for the folder question, passes on a
 * yes. The guarded pointers tell whether a dialog is up: they turn null once Qt deletes the closed
 * dialog, which lets the next one open.
 */
#include "Havlorn/Views/Storage/PlanSheets.h"

#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/Views/Apps/UninstallConfirmSheet.h"
#include "Havlorn/Views/Storage/DiskConfirmSheet.h"

#include <QMessageBox>
#include <QPushButton>

namespace havlorn {

PlanSheets::PlanSheets(AppState& state, FileChooser& files, QWidget* window)
    : QObject(window), state_(state), files_(files), window_(window) {
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        if (f == DiskField::plan) followPlan();
    });
    connect(&state_.disk(), &DiskState::folderAccessRequested, this, [this] { askFolderAccess(); });
    connect(&state_.apps(), &AppsState::changed, this, [this](AppsField f) {
        if (f == AppsField::plan) followAppsPlan();
    });
    // A plan that was already there would announce nothing to connections made just now, so the
    // current state is checked once.
    followPlan();
    followAppsPlan();
}

DiskConfirmSheet* PlanSheets::sheet() const { return sheet_.data(); }
UninstallConfirmSheet* PlanSheets::uninstallSheet() const { return appsSheet_.data(); }

void PlanSheets::followAppsPlan() {
    const auto& plan = state_.apps().plan();
    // The sheet closes itself when its plan goes or another replaces it.
    if (!plan || (appsSheet_ && appsSheet_->plan().id == plan->id)) return;
    appsSheet_ = new UninstallConfirmSheet(state_, *plan, window_);
    appsSheet_->setAttribute(Qt::WA_DeleteOnClose);
    // The id is copied because the plan may be gone or replaced when the sheet finishes: if plan A
    // gives way to plan B, the closing sheet for A finds B's id and leaves B alone.
    const std::string id = plan->id;
    connect(appsSheet_, &QDialog::finished, this, [this, id] {
        const auto& now = state_.apps().plan();
        if (now && now->id == id) state_.apps().dismissPlan();
    });
    appsSheet_->open();
}
QMessageBox* PlanSheets::folderQuestion() const { return question_.data(); }

void PlanSheets::followPlan() {
    if (!state_.disk().plan()) {
        // The sheet closes itself when the plan goes.
        return;
    }
    // The sheet is given the state, not a plan, so a plan change while it is up opens no second
    // sheet.
    if (sheet_) return;
    sheet_ = new DiskConfirmSheet(state_, files_, window_);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet goes, the plan goes with it (a no-op once it has).
    connect(sheet_, &QDialog::finished, this, [this] {
        if (state_.disk().plan()) state_.disk().dismissPlan();
    });
    sheet_->open();
}

void PlanSheets::askFolderAccess() {
    if (question_) return;
    question_ = new QMessageBox(QMessageBox::Question, QString::fromUtf8(questionTitle),
                                QString::fromUtf8(questionTitle), QMessageBox::NoButton, window_);
    question_->setInformativeText(QString::fromUtf8(questionText));
    QPushButton* include = question_->addButton(QString::fromUtf8(includeButton), QMessageBox::AcceptRole);
    QPushButton* notNow = question_->addButton(QString::fromUtf8(notNowButton), QMessageBox::RejectRole);
    question_->setDefaultButton(include);
    question_->setEscapeButton(notNow);
    question_->setAttribute(Qt::WA_DeleteOnClose);
    connect(question_, &QMessageBox::finished, this, [this, include] {
        if (question_ && question_->clickedButton() == include) state_.includeProtectedFolders();
    });
    question_->open();
}

} // namespace havlorn
