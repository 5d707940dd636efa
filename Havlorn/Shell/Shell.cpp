/*
 * Builds the popover and the tray controller at once and the main and settings windows on demand,
 * and routes requests from the tray, the state and later starts to them. The first mode the tray
 * controller reports completes the launch: the launch rule runs once for the start itself, then
 * again for a reopen that came too early. Whatever opens the main or settings window passes
 * through openMain() or openSettings(), which hide the popover first. The mode also decides
 * whether status items start or the main window takes over as the only surface.
 */
#include "Havlorn/Shell/Shell.h"

#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Model/PopoverRoutes.h"
#include "Havlorn/Shell/MenuBarShown.h"
#include "Havlorn/Shell/Restart.h"
#include "Havlorn/Shell/StatusItemsController.h"
#include "Havlorn/Shell/TrayIconFactory.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverWindow.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QWidget>

namespace havlorn {

Shell::Shell(AppState& state, ShellOptions options, QObject* parent)
    : QObject(parent), state_(state), ops_(std::make_unique<AppStatePopoverOps>(state)),
      popover_(std::make_unique<PopoverWindow>(state, *ops_)), loginItem_(options.loginItem) {
    // An explicit grace wins; without one, a start at login gets loginGrace and another start
    // launchGrace.
    const auto grace =
        options.grace.value_or(options.loginItem ? TrayController::loginGrace : TrayController::launchGrace);
    tray_ = std::make_unique<TrayController>(state, *popover_, options.bus, grace);
    ops_->setMainWindowAvailable(true);
    ops_->setSettingsWindowAvailable(true);
    tray_->openAction()->setEnabled(ops_->canOpenMain());
    tray_->settingsAction()->setEnabled(ops_->canOpenSettings());
    connect(tray_.get(), &TrayController::openMainRequested, this, [this] { openMain({}); });
    connect(tray_.get(), &TrayController::settingsRequested, this, [this] { openSettings({}); });
    connect(tray_.get(), &TrayController::presenceChanged, this, &Shell::updateSettingsTrayState);
    // ensureMainWindow() dereferences this, so it has to exist before anything can open the main
    // window.
    files_ = std::make_unique<DialogFileChooser>();
    // An application shortcut: it works from any of Havlorn's windows.
    storage_ = new QAction(QStringLiteral("Havlorn Storage"), this);
    storage_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    storage_->setShortcutContext(Qt::ApplicationShortcut);
    connect(storage_, &QAction::triggered, this, [this] { openMain({}); });
    // A QAction's shortcut works only through a widget that holds the action, and the shell is
    // none. The popover gets it here, the main window when it is made.
    popover_->addAction(storage_);
    connect(tray_.get(), &TrayController::modeChanged, this, [this](TrayController::Mode mode) {
        // This runs before the launch rule, so a window the rule opens already knows that there is
        // no tray.
        if (mode == TrayController::Mode::noTray) enterNoTrayMode();
        if (mode == TrayController::Mode::tray) startStatusItems();
        // A later change of mode stops here: the rule for the start itself applies once.
        if (launched_) return;
        launched_ = true;
        applyLaunchRule(loginItem_ ? LaunchRule::Start::loginLaunch : LaunchRule::Start::launch);
        if (reopenPending_) applyLaunchRule(LaunchRule::Start::reopen);
        reopenPending_ = false;
    });
    // Registered last, so the state finds a shell whose members are all built.
    state_.setShell(this);
}

Shell::~Shell() {
    // Another shell may have registered since, and its registration must stay.
    if (state_.shell() == this) state_.setShell(nullptr);
    prepareToQuit();
    // It reads the state, which may go right after the shell.
    delete settings_.data();
}

// The destructor calls this too, so it has to bear a second run. The main and settings windows may
// never have been made, hence the tests.
void Shell::prepareToQuit() {
    if (statusItems_) statusItems_->stop();
    if (popover_) popover_->hidePopover();
    if (tray_) tray_->removeIcon();
    if (main_) main_->hide();
    if (settings_) settings_->hide();
}

MainWindow& Shell::ensureMainWindow() {
    if (!main_) {
        main_ = std::make_unique<MainWindow>(state_, *ops_, *files_);
        main_->addAction(storage_);
        // No-tray mode may have begun before this window existed.
        main_->setNoTray(noTray_);
    }
    return *main_;
}

void Shell::enterNoTrayMode() {
    // The window is then the application's only surface, prompts included;
    // the launch rule opens it.
    if (noTray_) return;
    // Set before ensureMainWindow(), which hands it to a new window; the setNoTray() call below
    // reaches one made earlier.
    noTray_ = true;
    auto& window = ensureMainWindow();
    window.setNoTray(true);
    // Qt chose its tray backend at the decision: a tray that came since needs a new process.
    auto* restartButton = new QPushButton(QStringLiteral("Restart"));
    restartButton->setObjectName("restartHavlorn");
    connect(restartButton, &QPushButton::clicked, this, &Shell::restart);
    auto* trayNow = new Banner("arrow.clockwise", ColorRole::accent, QStringLiteral("A tray is here now"),
                               QStringLiteral("Restart Havlorn to move into it."), restartButton);
    trayNow->setObjectName("trayAppeared");
    connect(tray_.get(), &TrayController::presenceChanged, trayNow, [this, trayNow, restartButton] {
        // presenceChanged can come again while the banner is visible; returning then avoids
        // pulling the focus to the button a second time.
        if (trayNow->isVisible() || !tray_->trayAppearedLater()) return;
        trayNow->show();
        // Space or Enter restarts at once.
        restartButton->setDefault(true);
        restartButton->setFocus();
    });
    window.addNotice(trayNow);
    // Covers a tray that appeared before the connection above was made.
    trayNow->setVisible(tray_->trayAppearedLater());
}

void Shell::applyLaunchRule(LaunchRule::Start start) {
    switch (LaunchRule::decide(tray_->presence(), start)) {
    case LaunchRule::Action::nothing:
        break;
    case LaunchRule::Action::openMain:
        openMain({});
        break;
    case LaunchRule::Action::openMenuBarSettings:
        openSettings(std::string(LaunchRule::menuBarPane));
        break;
    }
}

void Shell::handleURL(const QString& url) {
    // A URL that maps to no tab does nothing. Unlike reopen(), this does not wait for the tray
    // decision, so the window can open before the launch rule has run.
    if (const auto tab = PopoverRoutes::mainTabForURL(url.toStdString())) openMain(*tab);
}

void Shell::reopen() {
    // Before the tray is decided the launch itself has not been applied yet.
    if (!launched_) {
        // The modeChanged handler applies it right after the launch rule. Several early requests
        // collapse into one.
        reopenPending_ = true;
        return;
    }
    applyLaunchRule(LaunchRule::Start::reopen);
}

void Shell::restart() { Restart::request(); }

// Status items go through the same tray as the icon, so only once there is one.
void Shell::startStatusItems() {
    if (statusItems_) return;
    // The controller takes the factory by reference. statusIconFactory_ is declared before
    // statusItems_, so it is destroyed after it; keep that order.
    statusIconFactory_ = std::make_unique<SystemTrayIconFactory>();
    statusItems_ = std::make_unique<StatusItemsController>(state_, *statusIconFactory_);
}

void Shell::openMain(const std::string& tab) {
    // The tab travels through the preference and is not passed to the window; an empty one leaves
    // the stored choice alone.
    if (!tab.empty()) state_.preferences().setString("mainWindowTab", tab);
    dismissPopover();
    auto& window = ensureMainWindow();
    window.show();
    window.raise();
    window.activateWindow();
}

void Shell::openSettings(const std::string& pane) {
    if (!pane.empty()) state_.setRequestedSettingsTab(pane);
    dismissPopover();
    // The QPointer turns null when the window deletes itself on close, so the next call builds a
    // new one.
    if (!settings_) {
        SettingsContext context;
        context.anchor = [this]() -> std::optional<QRect> {
            // The popover's last anchor is a single point, passed on as a 1 × 1 rectangle; without
            // one the window gets nullopt.
            if (const auto point = popover_->lastAnchor()) return QRect(*point, QSize(1, 1));
            return std::nullopt;
        };
        context.menuBarShown = [this] { return MenuBarShown::readShown(state_.preferences()); };
        context.setMenuBarShown = [this](bool shown) { MenuBarShown::store(state_.preferences(), shown); };
        context.restart = [this] { restart(); };
        settings_ = new SettingsWindow(state_, std::move(context));
        // A new window has missed every earlier presence change, so it is given the current state
        // before it comes to the front.
        updateSettingsTrayState();
    }
    settings_->bringToFront();
}

void Shell::updateSettingsTrayState() {
    if (!settings_) return;
    // This stays when the mode is neither tray nor noTray, that is, while the decision is still
    // open.
    TrayState tray = TrayState::waiting;
    if (tray_->mode() == TrayController::Mode::tray) tray = TrayState::tray;
    if (tray_->mode() == TrayController::Mode::noTray)
        tray = tray_->trayAppearedLater() ? TrayState::appearedLater : TrayState::noTray;
    settings_->setTrayState(tray);
}

// Raises a main window that is already visible. Otherwise it opens one only in no-tray mode; with
// a tray, or before the decision, it does nothing.
void Shell::activate() {
    if (main_ && main_->isVisible()) {
        main_->raise();
        main_->activateWindow();
    } else if (noTray_) {
        openMain({});
    }
}

void Shell::dismissPopover() {
    if (popover_) popover_->hidePopover();
}

void Shell::clipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

} // namespace havlorn
