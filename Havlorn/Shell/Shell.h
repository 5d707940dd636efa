// The application's windows around the one AppState: the popover, the tray
// controller and, when no tray can be had, the popover's content in an
// ordinary window opened at launch. It is the state's ShellPort: the main and
// settings windows do not exist yet, so their asks bring the application's
// own window forward, and their menu entries stay disabled.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Shell/TrayController.h"
#include "Havlorn/State/ShellPort.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class QWidget;

namespace havlorn {

class AppState;
class AppStatePopoverOps;
class PopoverWindow;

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
    // The no-tray window, once no-tray mode began.
    QWidget* noTrayWindow() const { return noTray_.get(); }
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
    void applyLaunchRule(LaunchRule::Start start);
    void showOwnWindow();

    AppState& state_;
    std::unique_ptr<AppStatePopoverOps> ops_;
    std::unique_ptr<PopoverWindow> popover_;
    std::unique_ptr<TrayController> tray_;
    std::unique_ptr<QWidget> noTray_;
    bool loginItem_ = false;
    bool launched_ = false;
    bool reopenPending_ = false;
};

} // namespace havlorn
