/*
 * Finds out whether there is a tray, then keeps one icon in line with the state or goes without.
 * The constructor starts the grace timer and listens for the watcher on the bus; a registered host
 * or the timer's end leads to decide(), which leaves Mode::waiting once and for good. Afterwards
 * state changes go through refresh() and the shown preference through followShown(), and both go
 * by icon_, which is null while no icon shows. A click on the icon or the menu's first entry
 * toggles the popover at anchor().
 */
#include "Havlorn/Shell/TrayController.h"

#include "Havlorn/Model/PopoverPlacement.h"
#include "Havlorn/Shell/MenuBarShown.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/PopoverWindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

namespace havlorn {

namespace {
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
} // namespace

TrayController::TrayController(AppState& state, PopoverWindow& popover, QDBusConnection bus,
                               std::chrono::milliseconds grace, QObject* parent)
    : QObject(parent), state_(state), popover_(popover), bus_(std::move(bus)) {
    menu_ = std::make_unique<QMenu>();
    // Hosts that only show the menu never send Activate, so the menu opens the popover too.
    connect(menu_->addAction(QStringLiteral("Show Havlorn")), &QAction::triggered, this,
            [this] { popover_.toggleAt(anchor()); });
    open_ = menu_->addAction(QStringLiteral("Open Havlorn"));
    connect(open_, &QAction::triggered, this, &TrayController::openMainRequested);
    settings_ = menu_->addAction(QStringLiteral("Settings…"));
    connect(settings_, &QAction::triggered, this, &TrayController::settingsRequested);
    menu_->addSeparator();
    // Queued, so quit() runs from the event loop after the menu has finished handling the click.
    connect(menu_->addAction(QStringLiteral("Quit")), &QAction::triggered, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);

    // Without a bus, or with no host on it, this timer is the only way out of Mode::waiting.
    grace_.setSingleShot(true);
    grace_.setInterval(grace);
    connect(&grace_, &QTimer::timeout, this, &TrayController::decide);
    grace_.start();

    if (bus_.isConnected()) {
        // Listening starts before the check below, so a watcher that registers in between is not
        // missed. Should both fire, the second call only asks the host question again.
        auto* services =
            new QDBusServiceWatcher(watcherService, bus_, QDBusServiceWatcher::WatchForRegistration, this);
        connect(services, &QDBusServiceWatcher::serviceRegistered, this, &TrayController::watcherRegistered);
        if (bus_.interface() && bus_.interface()->isServiceRegistered(watcherService)) watcherRegistered();
    }

    // The disk figure follows the scan's result and the panel setting.
    watch(state_, {StateField::ghosts, StateField::keepAwakeStatus, StateField::settings}, this,
          [this] { refresh(); });
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField field) {
        if (field == DiskField::result) refresh();
    });
    connect(&state_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String(MenuBarShown::shownKey)) followShown();
    });
}

TrayController::~TrayController() { removeIcon(); }

void TrayController::watcherRegistered() {
    // Mode::noTray goes on from here, since a host found now still has to set trayAppearedLater_.
    if (mode_ == Mode::tray) return;
    // The flag stays false when the connect fails, so the watcher's next registration tries again.
    if (!hostSignalConnected_) {
        hostSignalConnected_ =
            bus_.connect(watcherService, watcherPath, watcherInterface,
                         QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    }
    // A host may have registered before the signal was connected, so the property is read as well,
    // after connecting, which leaves no gap between the two. The call is asynchronous to keep the
    // GUI thread from waiting on the bus.
    auto get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"));
    get << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // An error or a false answer decides nothing: the host's signal or the grace timer still
        // can.
        if (!reply.isError() && reply.value().variant().toBool()) hostRegistered();
    });
}

void TrayController::hostRegistered() {
    if (mode_ == Mode::noTray) {
        // Qt chose its tray backend already; this process stays without one.
        if (trayAppearedLater_) return;
        trayAppearedLater_ = true;
        Q_EMIT presenceChanged();
        return;
    }
    decide();
}

void TrayController::decide() {
    // The timer, the host signal and the property reply can each arrive here; the first one
    // decides and the rest return.
    if (mode_ != Mode::waiting) return;
    grace_.stop();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        mode_ = Mode::tray;
        if (MenuBarShown::readShown(state_.preferences())) createIcon();
    } else {
        mode_ = Mode::noTray;
    }
    // Sent after the icon is made, so a listener already finds the final mode and icon.
    Q_EMIT modeChanged(mode_);
    Q_EMIT presenceChanged();
}

LaunchRule::Presence TrayController::presence() const {
    return {mode_ == Mode::tray, MenuBarShown::readShown(state_.preferences())};
}

void TrayController::followShown() {
    if (mode_ == Mode::tray) {
        const bool shown = MenuBarShown::readShown(state_.preferences());
        // Acts only when the choice and icon_ disagree, so a repeated change neither makes a
        // second icon nor removes one twice.
        if (shown && !icon_) {
            createIcon();
        } else if (!shown && icon_) {
            popover_.hidePopover();
            removeIcon();
        }
    }
    // Sent in every mode, because presence() reports the stored choice even while there is no
    // tray.
    Q_EMIT presenceChanged();
}

void TrayController::createIcon() {
    icon_ = std::make_unique<QSystemTrayIcon>();
    // QSystemTrayIcon does not take ownership of the menu, so menu_ outlives a removed icon and
    // serves the next one.
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) popover_.toggleAt(anchor());
    });
    // shown_ has to hold what the icon was given, since refresh() compares against it. Icon and
    // tooltip are set before show(), so the icon never appears blank.
    shown_ = labelNow();
    icon_->setIcon(TrayIconPainter::icon(shown_));
    icon_->setToolTip(TrayIconPainter::toolTip(shown_));
    icon_->show();
}

void TrayController::refresh() {
    // Changes missed while no icon shows are not lost: createIcon() reads the label afresh.
    if (!icon_) return;
    const TrayLabel now = labelNow();
    if (now == shown_) return;
    // Hosts fetch both again on every change: only what changed is set.
    if (now.badge != shown_.badge || now.cup != shown_.cup) icon_->setIcon(TrayIconPainter::icon(now));
    if (now.title != shown_.title || now.value != shown_.value)
        icon_->setToolTip(TrayIconPainter::toolTip(now));
    shown_ = now;
}

TrayLabel TrayController::labelOf(const AppState& state) {
    return TrayLabel::make(static_cast<long long>(state.ghosts().size()), state.diskMenuBarFigure(),
                           state.keepAwakeStatus().isHolding());
}

TrayLabel TrayController::labelNow() const { return labelOf(state_); }

QPoint TrayController::anchor() const {
    std::optional<QRect> trayGeometry;
    // An empty geometry means the platform does not tell where the icon is; the pointer and the
    // screens then have to do.
    if (icon_ && !icon_->geometry().isEmpty()) trayGeometry = icon_->geometry();
    std::vector<PopoverPlacement::Screen> screens;
    std::size_t primary = 0;
    for (auto* screen : QGuiApplication::screens()) {
        // Taken before the push_back, so the size is the index this screen is about to get: 1 for
        // the second screen. It stays 0 if none matches.
        if (screen == QGuiApplication::primaryScreen()) primary = screens.size();
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    return PopoverPlacement::anchor(trayGeometry, QCursor::pos(), screens, primary);
}

void TrayController::removeIcon() {
    // Makes a second call harmless, as when the icon is removed at quit and the destructor
    // follows.
    if (!icon_) return;
    icon_->hide();
    icon_.reset();
}

} // namespace havlorn
