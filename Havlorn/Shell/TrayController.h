// The tray icon and its menu. Qt 6.4 decides once per process whether a tray
// icon goes over StatusNotifierItem, so no QSystemTrayIcon exists and
// isSystemTrayAvailable() is not asked until org.kde.StatusNotifierWatcher is
// on the bus with a host registered, or a grace period ends (panels start
// late after a login). Then the icon is made when a tray is available (the
// watcher, or an XEmbed tray's _NET_SYSTEM_TRAY_S0 owner); otherwise the
// controller enters no-tray mode and says so once. Qt itself registers the
// item again with a watcher that restarts.
// The icon follows the ghost count, the disk figure and keep-awake; its pixmap and tooltip are
// set again only when they change, since hosts fetch them over D-Bus each time.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/LaunchRule.h"
#include "Havlorn/Shell/TrayIconPainter.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace havlorn {

class AppState;
class PopoverWindow;

class TrayController : public QObject {
    Q_OBJECT

  public:
    enum class Mode { waiting, tray, noTray };

    static constexpr std::chrono::milliseconds loginGrace{15'000};
    static constexpr std::chrono::milliseconds launchGrace{1'000};
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

    TrayController(AppState& state, PopoverWindow& popover, QDBusConnection bus,
                   std::chrono::milliseconds grace, QObject* parent = nullptr);
    ~TrayController() override;

    Mode mode() const { return mode_; }
    // The tray found or not (not while waiting) and the icon shown by choice.
    LaunchRule::Presence presence() const;
    // No tray at the decision, and a StatusNotifier host since: only a new
    // process can use it.
    bool trayAppearedLater() const { return trayAppearedLater_; }
    QSystemTrayIcon* icon() const { return icon_.get(); }
    QMenu* menu() const { return menu_.get(); }
    QAction* openAction() const { return open_; }
    QAction* settingsAction() const { return settings_; }
    const TrayLabel& shownLabel() const { return shown_; }
    // What the tray shows for the state as it stands.
    static TrayLabel labelOf(const AppState& state);
    // Where the popover opens now: the icon's geometry (XEmbed), the pointer
    // on a panel, or the primary screen's top-right corner.
    QPoint anchor() const;
    // Hides and deletes the icon (at quit, before the state shuts down).
    void removeIcon();

  Q_SIGNALS:
    void modeChanged(havlorn::TrayController::Mode mode);
    // The mode, the shown choice or trayAppearedLater changed.
    void presenceChanged();
    void openMainRequested();
    void settingsRequested();

  private Q_SLOTS:
    void hostRegistered();

  private:
    void watcherRegistered();
    void decide();
    void createIcon();
    void followShown();
    void refresh();
    TrayLabel labelNow() const;

    AppState& state_;
    PopoverWindow& popover_;
    QDBusConnection bus_;
    QTimer grace_;
    Mode mode_ = Mode::waiting;
    std::unique_ptr<QMenu> menu_;
    QAction* open_ = nullptr;
    QAction* settings_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> icon_;
    TrayLabel shown_;
    bool hostSignalConnected_ = false;
    bool trayAppearedLater_ = false;
};

} // namespace havlorn
