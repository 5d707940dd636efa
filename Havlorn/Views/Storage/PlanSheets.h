// The one presenter of the storage sheets, owned by the main window: the
// cleanup sheet opens window-modal while the storage state holds a plan and
// closes when the plan goes; the uninstall sheet likewise for the apps
// state's plan (a plan of another id replaces it); a request to include Documents, Desktop and
// Downloads asks once (a second request while the box is up asks nothing).
// Thread-safety: GUI thread.
#pragma once

#include <QObject>
#include <QPointer>

class QMessageBox;
class QWidget;

namespace havlorn {

class AppState;
class DiskConfirmSheet;
class FileChooser;
class UninstallConfirmSheet;

class PlanSheets : public QObject {
  public:
    PlanSheets(AppState& state, FileChooser& files, QWidget* window);

    DiskConfirmSheet* sheet() const;
    UninstallConfirmSheet* uninstallSheet() const;
    QMessageBox* folderQuestion() const;

    static constexpr const char* questionTitle = "Include Documents, Desktop and Downloads?";
    static constexpr const char* questionText =
        "Havlorn only reads sizes, never file contents. The next scan "
        "includes them.";
    static constexpr const char* includeButton = "Include them";
    static constexpr const char* notNowButton = "Not now";

  private:
    void followPlan();
    void followAppsPlan();
    void askFolderAccess();

    AppState& state_;
    FileChooser& files_;
    QWidget* window_;
    QPointer<DiskConfirmSheet> sheet_;
    QPointer<UninstallConfirmSheet> appsSheet_;
    QPointer<QMessageBox> question_;
};

} // namespace havlorn
