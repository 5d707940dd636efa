// The application's windows around the one AppState: the popover, the tray
// controller and the main window, which opens at launch when no tray can be
// had, and the settings window. It is the state's ShellPort. The windows are
// held by pointer, never looked up by name.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Shell/TrayController.h"
#include "Havlorn/State/ShellPort.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class QAction;
class QWidget;

namespace havlorn {

class AppState;
class AppStatePopoverOps;
class FileChooser;
class MainWindow;
class PopoverWindow;
class SettingsWindow;
class StatusItemsController;
class TrayIconFactory;

struct ShellOptions {
    // Started by the login item: panels may appear late.
    bool loginItem = false;
    // How long to wait for a tray before no-tray mode (default by loginItem).
    std::optional<std::chrono::milliseconds> grace;
    QDBusConnection bus = QDBusConnection::sessionBus();
};

class Shell : public QObject, public ShellPort {
    Q_OBJECT

  public:
    Shell(AppState& state, ShellOptions options, QObject* parent = nullptr);
    ~Shell() override;

    PopoverWindow& popover() { return *popover_; }
    TrayController& tray() { return *tray_; }
    // The main window once made (at the first open or at no-tray mode).
    MainWindow* mainWindow() const { return main_.get(); }
    // The settings window while open (it deletes itself on close).
    SettingsWindow* settingsWindow() const { return settings_; }
    // "Havlorn Storage" (Ctrl+Shift+D): the main window on the tab it shows.
    QAction* storageAction() const { return storage_; }
    // The metric status items, once a tray was found.
    StatusItemsController* statusItems() const { return statusItems_.get(); }
    // At quit, before the state shuts down: the popover hides and the icon goes.
    void prepareToQuit();

    // A havlorn:// URL (another scheme is ignored): stores its tab and opens the main window.
    void handleURL(const QString& url);
    // Havlorn started again without a URL.
    void reopen();
    // Quits, and main() starts a fresh copy.
    void restart();

    void openMain(const std::string& tab) override;
    void openSettings(const std::string& pane) override;
    void activate() override;
    void dismissPopover() override;
    void clipboard(const std::string& text) override;

  private:
    void enterNoTrayMode();
    MainWindow& ensureMainWindow();
    void startStatusItems();
    void updateSettingsTrayState();
    void applyLaunchRule(LaunchRule::Start start);

    AppState& state_;
    std::unique_ptr<AppStatePopoverOps> ops_;
    std::unique_ptr<PopoverWindow> popover_;
    std::unique_ptr<TrayController> tray_;
    std::unique_ptr<FileChooser> files_;
    std::unique_ptr<MainWindow> main_;
    QPointer<SettingsWindow> settings_;
    QAction* storage_;
    bool noTray_ = false;
    std::unique_ptr<TrayIconFactory> statusIconFactory_;
    std::unique_ptr<StatusItemsController> statusItems_;
    bool loginItem_ = false;
    bool launched_ = false;
    bool reopenPending_ = false;
};

} // namespace havlorn
