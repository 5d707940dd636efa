// The storage workspace's toolbar: Scan / Scan Again or Stop, the View
// segment (overview with a result), Scan Options with the include toggle,
// Select Safe, Clean Up… and Inspector, each enabled and worded from the
// storage state. Ctrl+R is the scan action's own shortcut, scoped to the
// workspace, and only while it scans (Stop has none). In the apps and
// orphans sections the same action is Refresh (it lists the apps again),
// beside "Uninstall…" and Inspector, or "Move to Trash…".
// Thread-safety: GUI thread.
#pragma once

#include <QToolBar>

#include <functional>

class QAction;
class QActionGroup;
class QLineEdit;
class QToolButton;

namespace havlorn {

class AppState;
class KitButton;

class StorageToolbar : public QToolBar {
  public:
    // `inspectorShown` reads the workspace's flag; `toggleInspector` flips it.
    StorageToolbar(AppState& state, std::function<bool()> inspectorShown,
                   std::function<void()> toggleInspector, QWidget* parent = nullptr);

    QAction* scanAction() const { return scan_; }
    QAction* categoryView() const { return category_; }
    QAction* cleanupView() const { return cleanup_; }
    QAction* viewSeparator() const { return viewSeparator_; }
    QAction* includeToggle() const { return include_; }
    QToolButton* optionsButton() const { return options_; }
    QAction* selectSafe() const { return selectSafe_; }
    KitButton* cleanUpButton() const { return cleanUp_; }
    QAction* cleanUpAction() const { return cleanUpAction_; }
    QAction* inspector() const { return inspector_; }
    // The apps sections' buttons: "Uninstall…" (apps) and "Move to Trash…" (orphans).
    KitButton* uninstallButton() const { return uninstall_; }
    KitButton* moveOrphansButton() const { return moveOrphans_; }
    bool showsApps() const;
    QLineEdit* search() const { return search_; }

    void refresh();

    // The search field never gets less than this.
    static constexpr int searchMinimumWidth = 120;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitLabels();

    AppState& state_;
    std::function<bool()> inspectorShown_;
    QAction* scan_;
    QAction* category_;
    QAction* cleanup_;
    QAction* viewSeparator_;
    QActionGroup* viewGroup_;
    QToolButton* options_;
    QAction* include_;
    QAction* selectSafe_;
    KitButton* cleanUp_;
    QAction* cleanUpAction_;
    QAction* inspector_;
    QLineEdit* search_;
    KitButton* uninstall_;
    QAction* uninstallAction_;
    KitButton* moveOrphans_;
    QAction* moveOrphansAction_;
    QAction* optionsAction_;
};

} // namespace havlorn
